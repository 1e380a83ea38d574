// System information and debugger output.
#pragma once

namespace Win32 {

// Number of logical processors the operating system reports (at least 1).
int getProcessorCount();

// The debugger-output call: the text goes to stderr when ORVANE_DEBUG is set
// in the environment, and nowhere otherwise.
void outputDebugString(const char *text);

// True when debugger output is switched on.
bool debugOutputEnabled();

}  // namespace Win32
