// Outside programs started with posix_spawnp and an argument vector; the
// redirections are file actions of the spawn, so no shell sees a name.
#include "image/outside_command.hpp"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace zirp {

int outside_command_status(std::span<const std::string> argv, const std::string& input,
                           const std::string& output) {
  if (argv.empty()) return kCommandNotStarted;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return kCommandNotStarted;
  bool ok = true;
  if (!input.empty()) {
    ok = posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0) == 0;
  }
  if (ok && !output.empty()) {
    ok = posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0666) == 0;
  }
  pid_t pid = -1;
  if (ok) ok = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return kCommandNotStarted;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kCommandNotStarted;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? kCommandSignalBase + WTERMSIG(status) : kCommandNotStarted;
}

std::string file_argument(std::string_view name) {
  std::string arg = name.starts_with('-') ? "./" : "";
  arg.append(name);
  return arg;
}

}  // namespace zirp
