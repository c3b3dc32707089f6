// What a run asks of its process beyond files: its standard streams, the
// signals that writes can raise, a random seed. Each platform's half is in
// process_posix.cc or process_win32.cc.
#ifndef VARLOOM_IO_PROCESS_H_
#define VARLOOM_IO_PROCESS_H_

#include <cstdint>

namespace varloom {

// Opens the null device as each of standard input, output and error that
// the process was started without, so that no file the run opens takes its
// place (and a message written there goes to the null device, not into that
// file). Does nothing where it cannot, and on Windows, whose files never
// take a standard handle's place.
void open_missing_standard_streams();

// Ignores SIGPIPE and SIGXFSZ for the rest of the run, so that a reader that
// went away, or a file past the size limit, makes a write fail instead of
// ending the process; a message that cannot be written is lost, and the exit
// status still tells. Nothing to do on Windows.
void ignore_write_signals();

// A seed that differs from run to run, from the system's random source;
// should that fail, from the clock and the process.
uint64_t random_seed();

}  // namespace varloom

#endif  // VARLOOM_IO_PROCESS_H_
