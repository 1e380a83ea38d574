// The render-node process of the distributed-rendering tests: a node
// program in a child process on a loopback address, the client's callbacks
// that hand the nodes a scene file, and scratch folders for the two. The
// core's tests (drfixture.h) and the engine's node tests share it.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lumo/distributed.h"
#include "sdk/pstream.h"

namespace DRTest {

using namespace LmUtils;

// A render-node program in a child process (the fixture's own unless
// startProgram names another), its port picked by
// the system. The child is always reaped: stop() ends it through its
// standard input, kill() with SIGKILL, the destructor kills what still runs.
class NodeProcess {
 public:
  // Starts the node listening at `listen` (an address of 127/8) with the
  // given settings (LUMO_DR_* name and value pairs) and its scene file in
  // `folder`; true once it reported its port.
  bool start(const std::string &folder, const char *listen = "127.0.0.1",
             const std::vector<std::pair<std::string, std::string>> &settings = {}) {
    return startProgram(std::string(LUMO_BUILD_DIR) + "/fixtures/lumo/dr/lumo_drnode", folder, listen, settings);
  }
  // The same for another node program (its folder as its only argument,
  // its port printed as "port N" on its standard output).
  bool startProgram(const std::string &program, const std::string &folder, const char *listen,
                    const std::vector<std::pair<std::string, std::string>> &settings = {}) {
    // The child's environment is built here: after fork only exec runs.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "LUMO_DR_", 8) != 0) env.push_back(*e);
    env.push_back("LUMO_DR_CONTROLPORT=0");
    env.push_back(std::string("LUMO_DR_LISTEN=") + listen);
    for (const auto &s : settings) env.push_back(s.first + "=" + s.second);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(folder.c_str()), nullptr};
    // Close-on-exec: a node started later must not hold this node's pipes.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (pid_ < 0) {
      ::close(out[0]);
      return false;
    }
    FILE *f = fdopen(out[0], "r");
    if (!f) return false;
    const bool ok = std::fscanf(f, "port %d", &port) == 1;
    std::fclose(f);
    return ok && port > 0;
  }
  // Ends the node through its standard input; its exit code (-1 when it
  // had to be killed after 10 s).
  int stop() {
    if (pid_ <= 0) return -1;
    ::close(stdin_);
    stdin_ = -1;
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status = -1;
    }
    pid_ = 0;
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // SIGKILL (safe to call from any thread while the node runs).
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  ~NodeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdin_ >= 0) ::close(stdin_);
  }
  int port = 0;

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
};

// The client's distributed-render callbacks when all a render needs is
// the scene file at `path` for the nodes; every other callback answers
// "nothing" or success.
class SceneFileCallbacks : public LumoDistributedRenderer {
 public:
  explicit SceneFileCallbacks(std::string path) : path_(std::move(path)) {}
  PStream *newSceneStream(int client) override {
    if (!client) return nullptr;
    auto *s = new PFileStream();
    s->setFileName(path_.c_str(), Win32::kGenericRead, 1, PFileStream::kOpenExisting);
    return s;
  }
  void deleteSceneStream(PStream *stream, int, int) override { delete stream; }
  void setScene(PStream *) override {}
  void doneScene() override {}
  LumoSequenceData *getSequenceData(int, int) override { return nullptr; }
  LumoFrameData *getFrameData(int *, int) override { return nullptr; }
  void *getImageData() override { return nullptr; }
  int getStatusValue(int *value, int) override { return value ? (*value = 1, kDRStatusOk) : kDRStatusInvalidArgument; }
  int checkStatusValue(int *value, int) override { return value ? kDRStatusOk : kDRStatusInvalidArgument; }
  void statusHook() override {}

 private:
  std::string path_;
};

// A new folder under /tmp named from `prefix` ("" when none could be made),
// and its removal with the files the tests and nodes leave in it (a folder
// of files only).
inline std::string makeScratchFolder(const std::string &prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  const char *made = mkdtemp(&pattern[0]);
  return made ? made : "";
}
inline void removeScratchFolder(const std::string &folder) {
  if (folder.empty()) return;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        std::remove((folder + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(folder.c_str());
}

}  // namespace DRTest
