// The render node's program: start-up, the wait for a console event and the
// orderly teardown.
#include "slave/farmhand.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <exception>
#include <memory>

#include "core/alloptions.h"
#include "core/dr/drclient.h"
#include "core/textutils.h"
#include "lumo/lumo.h"
#include "slave/drslave.h"

namespace Farmhand {

std::atomic<bool> quitRequested{false};

namespace {

constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

void onSignal(int signal) {
  switch (signal) {
    case SIGINT:
    case SIGTERM: consoleCtrlHandler(kCtrlC); break;
    case SIGQUIT: consoleCtrlHandler(kCtrlBreak); break;
    case SIGHUP: consoleCtrlHandler(kClose); break;
    default: break;
  }
}

// The console handler from start-up to the end. The signals stay blocked
// while the program starts, so every thread the core starts inherits them
// blocked; the main thread alone takes them while it waits, which ends its
// sleep at once. A signal that came during start-up waits until then.
class ConsoleHandler {
 public:
  ConsoleHandler() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &oldMask_);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &action, &old_[i]);
  }
  ConsoleHandler(const ConsoleHandler &) = delete;
  ConsoleHandler &operator=(const ConsoleHandler &) = delete;
  // Removes the handler: the thread's signal mask back (a pending signal
  // still reaches this handler), then the former actions.
  ~ConsoleHandler() {
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  // Sleeps in steps of 1000 ms until the quit flag is set.
  void waitForQuit() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    while (!quitRequested.load()) {
      timespec step{1, 0};
      ::nanosleep(&step, nullptr);  // a signal ends it early
    }
  }

 private:
  sigset_t oldMask_;
  struct sigaction old_[sizeof kSignals / sizeof kSignals[0]];
};

// lumoDone for a core that started, after everything that uses it.
struct CoreRun {
  bool running = false;
  ~CoreRun() {
    if (running) LmUtils::lumoDone();
  }
};

}  // namespace

bool consoleCtrlHandler(unsigned long event) {
  switch (event) {
    case kCtrlC:
    case kCtrlBreak:
    case kClose: quitRequested.store(true); return true;
    default: return false;
  }
}

const char *const kUsage =
    "usage: Farmhand [port]\n"
    "  port        the distributed-rendering control port, 1 to 65535 (default 20211)\n"
    "  -h, --help  this text\n"
    "Settings (environment): LUMO_DR_LISTEN (default 127.0.0.1), LUMO_DR_ALLOW, LUMO_DR_KEYFILE,\n"
    "LUMO_DR_TIMEOUT, LUMO_DR_HANDSHAKE_TIMEOUT.\n";

bool parsePortArgument(wchar_t **argv, std::ostream &out) {
  const wchar_t *text = argv && argv[0] ? argv[1] : nullptr;
  if (!text) text = L"";
  // Digits only: a node never starts on a port other than the one meant.
  uint64_t value = 0;
  const wchar_t *p = text;
  for (; *p >= L'0' && *p <= L'9'; ++p)
    if (value <= 65535) value = value * 10 + uint64_t(*p - L'0');
  if (p == text || *p != 0 || value < 1 || value > 65535) {
    out << "Farmhand: \"" << TavLumoCore::wideToUtf8(text) << "\" is not a port number (1 to 65535)" << std::endl;
    return false;
  }
  if (value == 20204 || value == 20205) {
    out << "Port number " << value << " is reserved for Quillon Group use - setting port to " << kDefaultControlPort
        << std::endl;
    TavLumoCore::setDRControlPort(kDefaultControlPort);
  } else {
    TavLumoCore::setDRControlPort(int(value));
  }
  return true;
}

bool setControlPortFromArguments(int argc, wchar_t **argv, std::ostream &out) {
  if (argc == 2) return parsePortArgument(argv, out);
  if (argc > 2) {
    out << "Farmhand: takes at most one argument, the port" << std::endl;
    return false;
  }
  TavLumoCore::setDRControlPort(kDefaultControlPort);
  return true;
}

std::wstring pluginFolder() {
  char path[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return std::wstring();
  std::string folder(path, size_t(n));
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return std::wstring();
  folder.resize(slash);
  return TavLumoCore::utf8ToWide(folder + "/LumoPlugins");
}

int wmain(int argc, wchar_t **argv, std::ostream &out) {
  if (argc == 2 && argv && argv[1] && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0)) {
    out << kUsage << std::flush;
    return 0;
  }
  if (!setControlPortFromArguments(argc, argv, out)) {
    out << kUsage << std::flush;
    return kExitUsage;
  }
  ConsoleHandler handler;
  CoreRun core;
  if (!LmUtils::lumoInit(1)) {
    out << "failed to initialize Lumo module" << std::endl;
    return kExitCoreFailed;
  }
  core.running = true;
  try {
    // Deleted in the opposite order: the slave (which stops the server
    // first), the renderer, the options; then the core stops.
    std::unique_ptr<TavLumoCore::AllOptions> options(new TavLumoCore::AllOptions());
    std::unique_ptr<SlaveRenderer> renderer(new SlaveRenderer(options.get()));
    // The libraries are loaded before the server starts: a scene never meets
    // a renderer without them, and the server's threads start after the
    // renderer is complete.
    if (!renderer->loadPlugins(pluginFolder())) {
      out << "failed to initialize slave renderer" << std::endl;
      return kExitNoPlugins;
    }
    // Folders of nodes that were killed are removed before this one makes its own.
    OrvaneDRSlave::removeStaleFolders();
    std::unique_ptr<SlaveDistributedRenderer> slave(
        new SlaveDistributedRenderer(options.get(), renderer.get(), kServerPort, out));
    // The core's server wrote why it did not start (one line).
    if (!slave->serving()) return kExitServerFailed;
    out << "Successfully loaded the Orvane distributed rendering slave...Hit Ctrl-C to exit" << std::endl;
    handler.waitForQuit();
    // No server thread uses the slave once its deletion begins.
    slave->stopServer();
  } catch (const std::exception &e) {
    std::cerr << "Farmhand: start-up failed: " << e.what() << std::endl;
    return kExitStartFailed;
  }
  return 0;
}

}  // namespace Farmhand
