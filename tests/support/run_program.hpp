// Test helper: runs a program of the build as its users run it, in a given
// working folder, with a given text on standard input, and collects its
// standard output and exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text_lines.hpp"

namespace zirp::test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // standard output
  std::vector<std::string> lines() const { return lines_of(out); }
};

// Starts `exe` with `args` in `folder`; `input` is its standard input.
inline ProgramRun run_program(const std::string& exe, const std::filesystem::path& folder,
                              const std::string& input = "",
                              const std::vector<std::string>& args = {}) {
  char in_path[] = "/tmp/zirp_program_inXXXXXX";
  char out_path[] = "/tmp/zirp_program_outXXXXXX";
  const int in_fd = mkstemp(in_path);
  const int out_fd = mkstemp(out_path);
  ProgramRun run;
  if (in_fd >= 0 && out_fd >= 0 &&
      write(in_fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()) &&
      lseek(in_fd, 0, SEEK_SET) == 0) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      if (chdir(folder.c_str()) != 0) _exit(127);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    int wst = 0;
    if (pid > 0 && waitpid(pid, &wst, 0) == pid && WIFEXITED(wst)) run.status = WEXITSTATUS(wst);
    std::ifstream out(out_path, std::ios::binary);
    std::ostringstream s;
    s << out.rdbuf();
    run.out = s.str();
  }
  if (in_fd >= 0) close(in_fd);
  if (out_fd >= 0) close(out_fd);
  std::remove(in_path);
  std::remove(out_path);
  return run;
}

}  // namespace zirp::test
