// Test helper: runs a program as a user does, in a folder of its own with
// no arguments, its standard input read from a given text (empty: at its
// end at once), and collects its standard output and exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace zirp::test_support {

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // standard output
  std::vector<std::string> lines;  // the same, line by line
};

inline ProgramRun run_program(const std::string& exe, const std::filesystem::path& folder,
                              const std::string& input = {}) {
  ProgramRun run;
  char in_path[] = "/tmp/zirp_program_inXXXXXX";
  const int in_fd = mkstemp(in_path);
  if (in_fd < 0) return run;
  const bool written =
      ::write(in_fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  int fds[2];
  if (!written || pipe(fds) != 0) {
    close(in_fd);
    unlink(in_path);
    return run;
  }
  lseek(in_fd, 0, SEEK_SET);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(fds[1], 1);
    close(in_fd);
    close(fds[0]);
    close(fds[1]);
    if (chdir(folder.c_str()) != 0) _exit(127);
    char* const argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    execv(exe.c_str(), argv);
    _exit(127);
  }
  close(in_fd);
  unlink(in_path);
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int wst = 0;
  waitpid(pid, &wst, 0);
  run.status = WIFEXITED(wst) ? WEXITSTATUS(wst) : -1;
  std::istringstream lines(run.out);
  for (std::string l; std::getline(lines, l);) run.lines.push_back(l);
  return run;
}

}  // namespace zirp::test_support
