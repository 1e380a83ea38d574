// Processor count and debugger output.
#pragma once

namespace LmUtils {

// Logical processors the process may run on (its affinity mask when the
// module is loaded, Win32::getProcessorCount), read once.
int getNumProcessors();

}  // namespace LmUtils

// printf-style line to the debugger output (stderr when ORVANE_DEBUG is set);
// at most 511 characters, no line end added.
void debugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
