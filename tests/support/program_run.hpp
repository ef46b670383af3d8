// Test helpers: run a program of the build as a user does (in a folder of
// its own, no arguments), or a piece of code in a child process, and
// collect its standard output and exit status; so that code which ends the
// process can be checked line by line.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zirp::test_support {

struct Outcome {
  int status = -1;  // exit status; -1 when the child did not exit normally
  std::vector<std::string> lines;
};

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

// Runs child() in a forked process whose standard output is collected; a
// child that returns ends with status 0.
template <class Child>
Outcome run_forked(Child&& child) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    child();
    std::fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int wst = 0;
  waitpid(pid, &wst, 0);
  Outcome o;
  o.status = WIFEXITED(wst) ? WEXITSTATUS(wst) : -1;
  o.lines = split_lines(out);
  return o;
}

// Starts `exe` (a full path) in `folder` with no arguments.
inline Outcome run_program(const std::string& exe, const std::filesystem::path& folder) {
  return run_forked([&] {
    if (chdir(folder.c_str()) != 0) _exit(127);
    char* const argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    execv(exe.c_str(), argv);
    _exit(127);
  });
}

}  // namespace zirp::test_support
