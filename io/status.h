// How a step of a run ended: fine, or with the first failure, which the run
// sequence turns into its message (app/messages.h) and exit status 1.
#ifndef VARLOOM_IO_STATUS_H_
#define VARLOOM_IO_STATUS_H_

#include <cstdint>

namespace varloom {

class Status {
 public:
  enum Code : uint8_t {
    kOk,
    kOpenMap,            // the map cannot be opened, or is a directory
    kOpenList,           // the list cannot be created
    kSameMapFile,        // the list is the map
    kSameSettingsFile,   // the list is varloom.def
    kSameExclusionFile,  // the list is remove.def
    kReadSettings,
    kSettingsFormat,  // line() of varloom.def is wrong or missing
    kReadExclusions,
    kReadMap,
    kTooManyLines,
    kBadElf,
    kWriteList,
    kOutOfMemory,
  };

  Status() = default;
  explicit Status(Code code, int line = 0) : code_(code), line_(line) {}

  bool ok() const { return code_ == kOk; }
  Code code() const { return code_; }
  // The line of varloom.def that kSettingsFormat names, counted from 1.
  int line() const { return line_; }

 private:
  Code code_ = kOk;
  int line_ = 0;
};

}  // namespace varloom

#endif  // VARLOOM_IO_STATUS_H_
