// A Farmhand program of the build's fixtures in a child process: its output
// goes to a file that the test reads, waits are bounded, and the child is
// always reaped (the destructor kills what still runs).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace farmhandtest {

using Clock = std::chrono::steady_clock;

// The program of fixture folder `kind` ("render", "empty", "nocore").
inline std::string fixtureProgram(const std::string &kind) {
  return std::string(FARMHAND_FIXTURE_DIR) + "/" + kind + "/Farmhand";
}

// A port that is free on each of the loopback addresses now.
inline int freePort(const std::vector<std::string> &addresses) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int port = 0;
    bool ok = true;
    for (const std::string &address : addresses) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      inet_pton(AF_INET, address.c_str(), &a.sin_addr);
      socklen_t len = sizeof a;
      ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
           ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
      if (ok) port = ntohs(a.sin_port);
      if (fd >= 0) ::close(fd);
      if (!ok) break;
    }
    if (ok && port > 0) return port;
  }
  return 0;
}

class FarmhandProcess {
 public:
  FarmhandProcess() = default;
  FarmhandProcess(const FarmhandProcess &) = delete;
  FarmhandProcess &operator=(const FarmhandProcess &) = delete;
  ~FarmhandProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!output_.empty()) ::unlink(output_.c_str());
  }

  // Starts `program` with the arguments and the extra environment (name,
  // value; LUMO_DR_* of this process and the variables named here are left
  // out), in the folder `cwd` when one is given; standard output and error
  // go to a file of its own.
  bool start(const std::string &program, const std::vector<std::string> &args,
             const std::vector<std::pair<std::string, std::string>> &settings = {}, const std::string &cwd = "") {
    char pattern[] = "/tmp/farmhand_outXXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return false;
    output_ = pattern;
    // Everything the child needs is made here: after fork only exec runs.
    std::vector<std::string> env;
    auto overridden = [&settings](const char *e) {
      for (const auto &s : settings)
        if (std::strncmp(e, s.first.c_str(), s.first.size()) == 0 && e[s.first.size()] == '=') return true;
      return false;
    };
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "LUMO_DR_", 8) != 0 && !overridden(*e)) env.push_back(*e);
    for (const auto &s : settings) env.push_back(s.first + "=" + s.second);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argStore) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (cpu >= 0) CPU_SET(cpu, &mask);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(devnull, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
      if (cpu >= 0) ::sched_setaffinity(0, sizeof mask, &mask);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fd);
    if (devnull >= 0) ::close(devnull);
    return pid_ > 0;
  }

  // What the program wrote so far.
  std::string output() const {
    std::ifstream in(output_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits until the output holds `text` (false on timeout or when the
  // program ended first).
  bool waitForOutput(const std::string &text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      if (exited()) return output().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Waits for the end; the exit code, or -1 (the program killed) when it
  // did not end in time or ended by a signal.
  int waitForExit(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!exited() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!exited()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      pid_ = 0;
      return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // The one processor the next start runs the program on (-1: any): a
  // node so pinned renders with one thread and holds one bucket at a time.
  int cpu = -1;

 private:
  bool exited() {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
      pid_ = 0;
      return true;
    }
    return false;
  }

  pid_t pid_ = 0;
  int status_ = 0;
  std::string output_;
};

}  // namespace farmhandtest
