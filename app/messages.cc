#include "app/messages.h"

#include "varloom_version.h"

namespace varloom {

namespace {

#define VARLOOM_PROGRAM "QBX_varloom_NOVRA.exe"

const char kUsage[] = "usage: >>" VARLOOM_PROGRAM " <src mapfile> <dst varfile>\n";

// The message of each failure, indexed by its code. "%m" stands for the
// map's path, "%l" for the list's, "%n" for the line of varloom.def.
const char* const kFailures[] = {
    /* kOk */ "",
    /* kOpenMap */ "Fail to open %m.\n",
    /* kOpenList */ "Fail to open %l.\n",
    /* kSameMapFile */ "src mapfile and dst varfile are the same file.\n",
    /* kSameSettingsFile */ "dst varfile and varloom.def are the same file.\n",
    /* kSameExclusionFile */ "dst varfile and remove.def are the same file.\n",
    /* kReadSettings */ "Fail to read varloom.def.\n",
    /* kSettingsFormat */ "varloom.def line %n format error.\n",
    /* kReadExclusions */ "Fail to read remove.def.\n",
    /* kReadMap */ "Fail to read %m.\n",
    /* kTooManyLines */ "Too many lines in mapfile.\n",
    /* kBadElf */ "Bad ELF file %m.\n",
    /* kWriteList */ "Fail to write %l.\n",
    /* kOutOfMemory */ "Out of memory.\n",
};
static_assert(sizeof(kFailures) / sizeof(kFailures[0]) == Status::kOutOfMemory + 1,
              "a message for every failure");

}  // namespace

std::string banner() {
  return "Varloom Project  " VARLOOM_PROGRAM " Version " VARLOOM_VERSION "\n";
}

std::string usage() { return std::string(kUsage) + "or\nusage: >>" VARLOOM_PROGRAM " -V\n"; }

std::string invalid_parameters() { return std::string("invalid paramters.\n") + kUsage; }

std::string failure_message(const Status& status, const NativePath& map_path,
                            const NativePath& list_path) {
  std::string out;
  for (const char* p = kFailures[status.code()]; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'm') {
      out += display_path(map_path);
    } else if (p[0] == '%' && p[1] == 'l') {
      out += display_path(list_path);
    } else if (p[0] == '%' && p[1] == 'n') {
      out += std::to_string(status.line());
    } else {
      out += *p;
      continue;
    }
    ++p;
  }
  return out;
}

}  // namespace varloom
