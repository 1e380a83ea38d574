// A fresh temporary folder per test, removed with everything in it.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace ImageTest {

// Copying is deleted because two owners would both remove the same folder.
class TempDir {
 public:
  TempDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lmimgtest.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp rewrites the X characters in place, so it needs a writable buffer that ends in a
    // zero byte.
    buf.push_back(0);
    // If the folder cannot be created, path_ stays empty, and removeTree returns at once for an
    // empty path.
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

  // The names in the folder, sorted.
  std::vector<std::string> list() const {
    std::vector<std::string> names;
    if (DIR *d = ::opendir(path_.c_str())) {
      while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    // readdir promises no order; sorting lets tests compare the result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void removeTree(const std::string &path) {
    if (path.empty()) return;
    if (DIR *d = ::opendir(path.c_str())) {
      while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string child = path + "/" + n;
        struct stat st;
        // lstat does not follow links, so a symbolic link to a folder is unlinked and the folder
        // it points to keeps its contents.
        if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          ::chmod(child.c_str(), 0700);
          // The mode was set to 0700 first because a folder without read, write or search
          // permission could not be listed and emptied.
          removeTree(child);
        } else {
          ::unlink(child.c_str());
        }
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  }

  std::string path_;
};

// While it lives, files of this process cannot grow beyond `bytes`: writes
// past the limit fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    if (ok_) {
      rlimit lower = old_;
      // Only the soft limit is lowered; the hard limit stays, so the destructor may raise the soft
      // one again without privileges.
      lower.rlim_cur = bytes;
      ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
  }
  ~FileSizeLimit() {
    if (ok_) ::setrlimit(RLIMIT_FSIZE, &old_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

}  // namespace ImageTest
