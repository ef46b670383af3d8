// Test helper shared by all test programs: runs a test body in a forked
// child (for code that ends the process, or loads what a process cannot
// unload) and collects the child's standard output and exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace zirp::test {

struct Child {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // its standard output
};

// Runs `body` in a forked child whose standard output goes to a file;
// the child ends with status 3 when an expectation failed in it.
inline Child in_child(const std::function<void()>& body) {
  std::fflush(stdout);
  char path[] = "/tmp/zirp_child_outXXXXXX";
  int fd = mkstemp(path);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    body();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 3 : 0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  close(fd);
  Child c;
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  c.out = ss.str();
  std::remove(path);
  return c;
}

}  // namespace zirp::test
