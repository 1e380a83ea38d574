// Processor count and debugger output.
#pragma once

namespace LmUtils {

// Logical processors, read once when the module is loaded.
int getNumProcessors();

}  // namespace LmUtils

// printf-style line to the debugger output (stderr when ORVANE_DEBUG is set);
// at most 511 characters, no line end added.
void debugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
