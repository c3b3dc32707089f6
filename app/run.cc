#include "app/run.h"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/messages.h"
#include "conversion/elf/reader.h"
#include "conversion/map_scan.h"
#include "conversion/selection.h"
#include "conversion/variable_list.h"
#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "io/file.h"
#include "io/line_reader.h"
#include "io/process.h"
#include "io/status.h"
#include "io/text_mode.h"

namespace varloom {

namespace {

void print(const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

// Runs |step|; memory running out, or a size beyond what a container can
// hold (as a 32-bit build meets with files of 2 GiB), is a failure like any
// other rather than an abort.
template <typename Step>
Status guarded(Step step) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return Status(Status::kOutOfMemory);
  } catch (const std::length_error&) {
    return Status(Status::kOutOfMemory);
  }
}

// Opens the definition file |name| of the working directory. One that is
// absent, cannot be opened or is a directory counts as absent; opening
// cannot block.
bool open_definition_file(const char* name, InputFile* file) {
  return file->open(native_path(name), /*no_wait=*/true);
}

// The definition files, and what a list that is one of them is refused as.
const std::pair<const char*, Status::Code> kDefinitionFiles[] = {
    {kSettingsFileName, Status::kSameSettingsFile},
    {kExclusionFileName, Status::kSameExclusionFile},
};

// Opening the list cuts it to zero length, and creates it where it is not:
// it must not be one of the files that the run reads, nor become one. A
// stream of the map (Windows) is written into the map.
Status check_list_is_no_input(const InputFile& map, const NativePath& list_path) {
  FileIdentity list;
  const bool list_exists = identity_of(list_path, &list);
  FileIdentity written;
  FileIdentity input;
  if (identity_of_written_file(list_path, &written) && map.identity(&input) &&
      same_file(input, written)) {
    return Status(Status::kSameMapFile);
  }
  for (const auto& file : kDefinitionFiles) {
    if (names_working_directory_file(list_path, file.first) ||
        (list_exists && identity_of(native_path(file.first), &input) && same_file(input, list))) {
      return Status(file.second);
    }
  }
  return Status();
}

// A list that opening created may have become a definition file after all:
// through a link that no check before could follow (as the system's own
// links on Windows), or a definition file that is a dangling link to the
// list. Then the list is removed again, and only the list: the definition
// file, a link to it, is kept.
Status check_created_list(OutputFile* list) {
  FileIdentity created;
  FileIdentity input;
  if (!list->identity(&created)) return Status();
  for (const auto& file : kDefinitionFiles) {
    if (identity_of(native_path(file.first), &input) && same_file(input, created)) {
      list->remove_created();
      return Status(file.second);
    }
  }
  return Status();
}

// Adds the variables of the ELF file |map| to |list|. A file that cannot be
// read at its offsets, such as a pipe, is read whole first; its first
// bytes, the ELF magic, have been read already.
Status convert_elf(InputFile* map, const ConversionSettings& settings, const Selection& selection,
                   VariableList* list) {
  if (map->seekable()) return scan_elf(map, map->size(), settings, selection, list);
  Bytes bytes(kElfMagic.begin(), kElfMagic.end());
  for (;;) {
    const size_t used = bytes.size();
    bytes.resize(used + size_t{64} * 1024);
    size_t got = 0;
    if (!map->read(bytes.data() + used, bytes.size() - used, &got)) return Status(Status::kReadMap);
    bytes.resize(used + got);
    if (got == 0) break;
  }
  MemorySource memory(view_of(bytes));
  return scan_elf(&memory, bytes.size(), settings, selection, list);
}

// The run's phases from the definition files on, with the list open.
Status convert_into(InputFile* map, OutputFile* list_file) {
  // One buffer reads varloom.def and then the map.
  LineReader reader;
  ConversionSettings settings;
  InputFile file;
  if (open_definition_file(kSettingsFileName, &file)) {
    const Status status = read_settings(&file, &reader, &settings);
    if (!status.ok()) return status;
  }
  ExclusionList exclusions;
  TextFile exclusion_text;
  if (open_definition_file(kExclusionFileName, &file)) {
    if (!exclusion_text.load(&file)) return Status(Status::kReadExclusions);
    exclusions.read(exclusion_text.text(), random_seed());
  }
  file.close();

  const Selection selection(settings, exclusions);
  VariableList list(list_file);
  // The first bytes tell a linked ELF file from a map.
  PeekedSource source;
  if (!source.peek(map, kElfMagic.size())) return Status(Status::kReadMap);
  const Status status = is_elf(source.head())
                            ? convert_elf(map, settings, selection, &list)
                            : scan_map(&source, &reader, settings.line_limit, selection, &list);
  if (!status.ok()) return status;
  // A page of remove.def that could not be read may have hidden an entry.
  if (exclusion_text.failed()) return Status(Status::kReadExclusions);
  return list.finish() ? Status() : Status(Status::kWriteList);
}

Status convert(const NativePath& map_path, const NativePath& list_path) {
  InputFile map;
  if (!map.open(map_path)) return Status(Status::kOpenMap);
  const Status checked = check_list_is_no_input(map, list_path);
  if (!checked.ok()) return checked;
  OutputFile list;
  bool created = false;
  if (!list.open(list_path, &created)) return Status(Status::kOpenList);
  if (created) {
    const Status refused = check_created_list(&list);
    if (!refused.ok()) return refused;
  }
  const Status status = guarded([&] { return convert_into(&map, &list); });
  if (!status.ok() || !list.close()) {
    // What was written of the list before the failure must not be taken for
    // a whole list.
    list.discard();
    return status.ok() ? Status(Status::kWriteList) : status;
  }
  return Status();
}

}  // namespace

int run(int argc, const NativeChar* const* argv) {
  open_missing_standard_streams();
  ignore_write_signals();
  const int arguments = argc - 1;
  if (arguments == 1) {
    const NativePath argument = argv[1];
    if (argument == native_path("-V") || argument == native_path("-v")) {
      print(banner());
      return 0;
    }
    print(usage());
    return 1;
  }
  if (arguments != 2) {
    print(invalid_parameters());
    return 1;
  }
  const Status status = guarded([&] { return convert(argv[1], argv[2]); });
  if (status.ok()) return 0;
  print(failure_message(status, argv[1], argv[2]));
  return 1;
}

}  // namespace varloom
