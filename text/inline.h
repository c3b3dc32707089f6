// Inlining that the scans' loops rely on.
#ifndef VARLOOM_TEXT_INLINE_H_
#define VARLOOM_TEXT_INLINE_H_

// Marks a lambda that a scan calls for each line or entry to be inlined at
// every call: one called from more than one place in a loop (its blocks and
// its tail) would otherwise become a call for each line, which costs more
// than the line.
#define VARLOOM_INLINE_LAMBDA __attribute__((always_inline))

#endif  // VARLOOM_TEXT_INLINE_H_
