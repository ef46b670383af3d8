// Test helpers shared by all test programs: a file read or written whole,
// byte for byte, and a file replaced by its gzip copy.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zirp::test {

// The file's bytes ("" when it cannot be read).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates or replaces the file with `bytes`.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Replaces `path` by `path`.gz, made by the system's gzip (no shell; no
// name or time in the gzip header). False when gzip fails.
inline bool gzip_file(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("gzip", "gzip", "-f", "-n", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace zirp::test
