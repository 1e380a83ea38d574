// Runs a program of the build (the host stand-in, a tool) from a test and
// captures its exit code, standard output and standard error.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hostrun {

struct Outcome {
  int status = -1;  // the exit code; -1 when the program did not exit normally
  std::string out, err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `program` with `args`; the output goes through files in `scratch`.
// `launcher`, when given, is put in front of the command as it stands (for
// example "timeout -k 5 60 env -u DISPLAY").
inline Outcome Run(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& scratch, const std::string& launcher = std::string()) {
  std::string cmd = launcher.empty() ? Quote(program) : launcher + " " + Quote(program);
  for (const auto& a : args) cmd += " " + Quote(a);
  const std::filesystem::path out = scratch / "run_out.txt", err = scratch / "run_err.txt";
  cmd += " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string());
  Outcome r;
  const int s = std::system(cmd.c_str());
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// The lines of `text` that contain `part`, in order.
inline std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.find(part) != std::string::npos) lines.push_back(l);
  return lines;
}

}  // namespace hostrun
