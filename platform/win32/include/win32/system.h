// System information and debugger output.
#pragma once

namespace Win32 {

// Number of logical processors the calling thread may run on (its affinity
// mask, which a process inherits from whoever started it), at least 1; the
// machine's count when the mask cannot be read. Every count of processors
// that sizes a render (the render threads, a render node's advertised
// processors) comes from here.
int getProcessorCount();

// The debugger-output call: the text goes to stderr when ORVANE_DEBUG is set
// in the environment, and nowhere otherwise.
void outputDebugString(const char *text);

// True when debugger output is switched on.
bool debugOutputEnabled();

}  // namespace Win32
