#include "app/run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "conversion/elf_reader.h"
#include "conversion/map_scan.h"
#include "conversion/variable_list.h"
#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "io/file.h"
#include "io/line_reader.h"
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
const char kTooManyLines[] = "Too many lines in mapfile.\n";

// The most that the list reserves before it knows its size.
constexpr uint64_t kMaxListReserve = 64 << 20;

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

// Adds the variables of the ELF file |map| to |variables|. A file that
// cannot be read at its offsets, such as a pipe, is read whole first; its
// first bytes, the ELF magic, have been read already.
ElfResult convert_elf(InputFile* map, VariableList* variables) {
  if (map->seekable()) return scan_elf(map, map->size(), variables);
  Bytes bytes(kElfMagic.begin(), kElfMagic.end());
  Bytes rest;
  if (!read_all(map, &rest)) return ElfResult::kReadError;
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  MemorySource memory(view_of(bytes));
  return scan_elf(&memory, bytes.size(), variables);
}

int convert(const NativePath& map_path, const NativePath& list_path) {
  InputFile map;
  if (!map.open(map_path)) return fail(fail_to("open", map_path));
  if (const char* same = same_file_as_input(map, list_path)) return fail(same);
  OutputFile list;
  if (!list.open(list_path)) return fail(fail_to("open", list_path));

  // One buffer reads varloom.def and then the map.
  LineReader reader;
  std::string error;
  ConversionSettings settings;
  InputFile settings_file;
  if (settings_file.open(native_path(kSettingsFileName), /*no_wait=*/true)) {
    if (!read_settings(&settings_file, &reader, &settings, &error)) return fail(error);
    settings_file.close();
  }

  ExclusionList exclusions;
  Bytes exclusion_bytes;
  const NativePath exclusion_path = native_path(kExclusionFileName);
  switch (read_optional_file(exclusion_path, &exclusion_bytes)) {
    case ReadStatus::kReadError: return fail(fail_to("read", exclusion_path));
    case ReadStatus::kRead: exclusions.read(std::move(exclusion_bytes)); break;
    case ReadStatus::kAbsent: break;
  }

  VariableList variables(settings, exclusions);
  // A list line takes some 35 bytes for a name line and a data line of some
  // 100: room for that at once, in pages that stay untouched until used.
  variables.reserve(static_cast<size_t>(std::min<uint64_t>(map.size() / 4, kMaxListReserve)));
  // The first bytes tell a linked ELF file from a map.
  PeekedSource source;
  if (!source.peek(&map, kElfMagic.size())) return fail(fail_to("read", map_path));
  if (is_elf(source.head())) {
    switch (convert_elf(&map, &variables)) {
      case ElfResult::kBadFile: return fail("Bad ELF file " + display_path(map_path) + ".\n");
      case ElfResult::kReadError: return fail(fail_to("read", map_path));
      case ElfResult::kConverted: break;
    }
  } else {
    switch (scan_map(&source, &reader, settings.line_limit, &variables)) {
      case MapResult::kTooManyLines: return fail(kTooManyLines);
      case MapResult::kReadError: return fail(fail_to("read", map_path));
      case MapResult::kConverted: break;
    }
  }
  map.close();

  if (!list.write(variables.text()) || !list.close()) {
    // A list cut off mid-line must not be taken for a whole one.
    list.discard();
    return fail(fail_to("write", list_path));
  }
  return 0;
}

}  // namespace

int run(int argc, const NativeChar* const* argv) {
  open_missing_standard_streams();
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
