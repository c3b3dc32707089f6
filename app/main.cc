#include "app/run.h"

#ifdef _WIN32
// The C runtime of MinGW would expand wildcards in the arguments; paths are
// used as given.
int _dowildcard = 0;

// Wide arguments, so that a path in any script reaches the file functions
// as typed. Standard error stays in text mode, as in every console program:
// each message line ends in CR LF there.
int wmain(int argc, wchar_t** argv) { return varloom::run(argc, argv); }
#else
int main(int argc, char** argv) { return varloom::run(argc, argv); }
#endif
