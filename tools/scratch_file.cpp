// Process-unique scratch file (see scratch_file.hpp). The name is kept in
// a fixed buffer as well, so that the fatal-end action and the signal
// handler can remove the file without allocating.
#include "tools/scratch_file.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "lib/fatal.hpp"

namespace zirp {
namespace {

constexpr std::string_view kEnding = ".tmp";
constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// The registered name ("" when none); written only outside the handlers.
char registered[4096];

void remove_registered() {
  if (registered[0] != '\0') ::unlink(registered);
  registered[0] = '\0';
}

void remove_and_reraise(int sig) {
  if (registered[0] != '\0') ::unlink(registered);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void register_name(const std::string& name) {
  std::memcpy(registered, name.c_str(), name.size() + 1);
  add_fatal_cleanup(&remove_registered);
  struct sigaction act {};
  act.sa_handler = &remove_and_reraise;
  sigemptyset(&act.sa_mask);
  for (int sig : kEndingSignals) ::sigaction(sig, &act, nullptr);
}

}  // namespace

ScratchFile::ScratchFile(std::string_view stem) {
  std::string pattern(stem);
  pattern.append("XXXXXX");
  pattern.append(kEnding);
  if (pattern.size() >= sizeof registered) return;
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(kEnding.size()));
  if (fd < 0) return;
  ::close(fd);
  name_ = pattern;
  register_name(name_);
}

void ScratchFile::remove() {
  if (name_.empty()) return;
  registered[0] = '\0';
  ::unlink(name_.c_str());
  name_.clear();
}

}  // namespace zirp
