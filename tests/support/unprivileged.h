// Running a part of a test without root's rights, so that file permissions
// hold when the tests run as root (as they do in CI).
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace LumoTest {

// The user and group that unprivileged parts run as when the tests run as root.
constexpr uid_t kUnprivilegedId = 65534;

// Makes `path` belong to the unprivileged user when running as root (nothing
// otherwise: it already belongs to the user running the tests).
inline bool giveToUnprivileged(const std::string &path) {
  return ::geteuid() != 0 || ::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) == 0;
}

// Runs `body` in a child process: as the unprivileged user when this process
// is root, as the current user otherwise. `out` gets what `body` answered.
// False when the child could not drop its rights or did not finish; `body`
// must not use test assertions (they would fail in the child only).
inline bool runUnprivileged(const std::function<std::string()> &body, std::string &out) {
  out.clear();
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
          ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 || ::geteuid() == 0)
        ::_exit(3);
    }
    const std::string answer = body();
    size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = ::write(fds[1], answer.data() + done, answer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(4);
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace LumoTest
