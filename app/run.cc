#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "conversion/line_table.h"
#include "conversion/variable_list.h"
#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "io/file.h"
#include "varloom_version.h"

namespace varloom {

namespace {

#define VARLOOM_PROGRAM "QBX_varloom_NOVRA.exe"

const char kBanner[] = "Varloom Project  " VARLOOM_PROGRAM " Version " VARLOOM_VERSION "\n";
const char kUsage[] = "usage: >>" VARLOOM_PROGRAM " <src mapfile> <dst varfile>\n";
const char kUsageOr[] = "or\n";
const char kUsageVersion[] = "usage: >>" VARLOOM_PROGRAM " -V\n";
const char kInvalidParameters[] = "invalid paramters.\n";
const char kSameFile[] = "src mapfile and dst varfile are the same file.\n";
const char kOutOfMemory[] = "Out of memory.\n";

void print(const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

int fail(const std::string& message) {
  print(message);
  return 1;
}

std::string fail_to(const char* what, const std::string& path) {
  return std::string("Fail to ") + what + " " + path + ".\n";
}

int convert(const std::string& map_path, const std::string& list_path) {
  InputFile map;
  if (!map.open(map_path)) return fail(fail_to("open", map_path));
  // Opening the list would cut the map file before it is read.
  if (map.is_same_file(list_path)) return fail(kSameFile);
  OutputFile list;
  if (!list.open(list_path)) return fail(fail_to("open", list_path));

  std::string error;
  ConversionSettings settings;
  Bytes settings_bytes;
  switch (read_optional_file(kSettingsFileName, &settings_bytes)) {
    case ReadStatus::kReadError: return fail(fail_to("read", kSettingsFileName));
    case ReadStatus::kRead:
      if (!read_settings(std::move(settings_bytes), &settings, &error)) return fail(error);
      break;
    case ReadStatus::kAbsent: break;
  }

  ExclusionList exclusions;
  Bytes exclusion_bytes;
  switch (read_optional_file(kExclusionFileName, &exclusion_bytes)) {
    case ReadStatus::kReadError: return fail(fail_to("read", kExclusionFileName));
    case ReadStatus::kRead: exclusions.read(std::move(exclusion_bytes)); break;
    case ReadStatus::kAbsent: break;
  }

  Bytes map_bytes;
  if (!map.read_all(&map_bytes)) return fail(fail_to("read", map_path));
  LineTable table;
  if (!table.read(std::move(map_bytes), &error)) return fail(error);

  extract_and_select(&table, settings, exclusions);
  Bytes out;
  format_variable_list(table, &out);
  if (!list.write(view_of(out)) || !list.close()) return fail(fail_to("write", list_path));
  return 0;
}

}  // namespace

int run(int argc, const char* const* argv) {
  const int arguments = argc - 1;
  if (arguments == 1) {
    if (std::strcmp(argv[1], "-V") == 0 || std::strcmp(argv[1], "-v") == 0) {
      print(kBanner);
      return 0;
    }
    return fail(std::string(kUsage) + kUsageOr + kUsageVersion);
  }
  if (arguments != 2) return fail(std::string(kInvalidParameters) + kUsage);
  try {
    return convert(argv[1], argv[2]);
  } catch (const std::bad_alloc&) {
    // A file too large to hold: say so rather than abort.
    return fail(kOutOfMemory);
  }
}

}  // namespace varloom
