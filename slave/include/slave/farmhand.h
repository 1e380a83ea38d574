// Farmhand, the render node's console program: it sets the control port,
// starts the renderer core, loads the renderer plug-in libraries from the
// "LumoPlugins" folder beside the program, starts the core's server with the
// slave's callbacks and waits until the console asks it to stop.
//
// Console events are signals here: SIGINT is Ctrl-C, SIGQUIT Ctrl-Break,
// SIGHUP the closing of the console, and SIGTERM stops the program like
// Ctrl-C. Each sets the quit flag; the program then tears down in order.
//
// Arguments: at most one, the control port (decimal digits, 1 to 65535);
// "--help" or "-h" prints the usage. Anything else is refused with the usage.
//
// Exit codes: 0 after a console event or the usage; 2 for refused
// arguments; -2 (254) when the renderer core does not start, -3 (253) when
// no plug-in library could be loaded, -4 (252) when the core's server did
// not start (its one line says why), -1 (255) when start-up fails otherwise
// (the reason goes to the standard error).
#pragma once
#include <atomic>
#include <ostream>
#include <string>

namespace Farmhand {

// Console events.
enum ConsoleEvent { kCtrlC = 0, kCtrlBreak = 1, kClose = 2 };

constexpr int kDefaultControlPort = 20211;
constexpr int kExitCoreFailed = -2;
constexpr int kExitNoPlugins = -3;
constexpr int kExitStartFailed = -1;
constexpr int kExitServerFailed = -4;
constexpr int kExitUsage = 2;

// The usage text.
extern const char *const kUsage;

// Set by the console handler, never reset; read by the main loop.
extern std::atomic<bool> quitRequested;

// The program (argv as wide texts); messages go to `out`.
int wmain(int argc, wchar_t **argv, std::ostream &out);
// Ctrl-C, Ctrl-Break and close set the quit flag and answer true; any other
// event answers false (the system's default handling applies).
bool consoleCtrlHandler(unsigned long event);
// Sets the control port from argument 1, which must be decimal digits of a
// number from 1 to 65535. 20204 and 20205 (the core's own ports): a message
// to `out` and 20211. Anything else is refused: one line to `out`, the
// variable untouched, false.
bool parsePortArgument(wchar_t **argv, std::ostream &out);
// No argument: 20211. One: parsePortArgument. More: refused (one line to
// `out`, false).
bool setControlPortFromArguments(int argc, wchar_t **argv, std::ostream &out);
// The folder of the running program's real path (/proc/self/exe, links
// resolved) followed by "/LumoPlugins"; empty when the path is unknown.
std::wstring pluginFolder();

}  // namespace Farmhand
