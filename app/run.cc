#include "app/run.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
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
const char kSameSettingsFile[] = "dst varfile and varloom.def are the same file.\n";
const char kSameExclusionFile[] = "dst varfile and remove.def are the same file.\n";
const char kOutOfMemory[] = "Out of memory.\n";

void print(const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

int fail(const std::string& message) {
  print(message);
  return 1;
}

std::string fail_to(const char* what, const NativePath& path) {
  return std::string("Fail to ") + what + " " + display_path(path) + ".\n";
}

// Opening the list cuts it to zero length: it must not be one of the files
// that the run reads. Returns the message when it is.
const char* same_file_as_input(const InputFile& map, const NativePath& list_path) {
  FileIdentity list;
  if (!identity_of(list_path, &list)) return nullptr;  // not there yet
  FileIdentity input;
  if (map.identity(&input) && same_file(input, list)) return kSameFile;
  if (identity_of(native_path(kSettingsFileName), &input) && same_file(input, list)) {
    return kSameSettingsFile;
  }
  if (identity_of(native_path(kExclusionFileName), &input) && same_file(input, list)) {
    return kSameExclusionFile;
  }
  return nullptr;
}

int convert(const NativePath& map_path, const NativePath& list_path) {
  InputFile map;
  if (!map.open(map_path)) return fail(fail_to("open", map_path));
  if (const char* same = same_file_as_input(map, list_path)) return fail(same);
  OutputFile list;
  if (!list.open(list_path)) return fail(fail_to("open", list_path));

  std::string error;
  ConversionSettings settings;
  Bytes settings_bytes;
  const NativePath settings_path = native_path(kSettingsFileName);
  switch (read_optional_file(settings_path, &settings_bytes)) {
    case ReadStatus::kReadError: return fail(fail_to("read", settings_path));
    case ReadStatus::kRead:
      if (!read_settings(std::move(settings_bytes), &settings, &error)) return fail(error);
      break;
    case ReadStatus::kAbsent: break;
  }

  ExclusionList exclusions;
  Bytes exclusion_bytes;
  const NativePath exclusion_path = native_path(kExclusionFileName);
  switch (read_optional_file(exclusion_path, &exclusion_bytes)) {
    case ReadStatus::kReadError: return fail(fail_to("read", exclusion_path));
    case ReadStatus::kRead: exclusions.read(std::move(exclusion_bytes)); break;
    case ReadStatus::kAbsent: break;
  }

  Bytes map_bytes;
  if (!read_all(&map, &map_bytes)) return fail(fail_to("read", map_path));
  LineTable table;
  if (!table.read(std::move(map_bytes), &error)) return fail(error);

  extract_and_select(&table, settings, exclusions);
  Bytes out;
  format_variable_list(table, &out);
  if (!list.write(view_of(out)) || !list.close()) {
    // A list cut off mid-line must not be taken for a whole one.
    list.discard();
    return fail(fail_to("write", list_path));
  }
  return 0;
}

}  // namespace

int run(int argc, const NativeChar* const* argv) {
  const int arguments = argc - 1;
  if (arguments == 1) {
    const NativePath argument = argv[1];
    if (argument == native_path("-V") || argument == native_path("-v")) {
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
  } catch (const std::length_error&) {
    // A size beyond what a container can hold, as a 32-bit build meets with
    // files of 2 GiB.
    return fail(kOutOfMemory);
  }
}

}  // namespace varloom
