// Result files replaced only once complete (see replaced_file.hpp).
#include "lib/replaced_file.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zirp {

std::string replacement_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) return resolved.string();
  }
  return path;
}

std::string replacement_temporary(const std::string& target) { return target + ".new"; }

bool ReplacedFile::open(const std::string& path, int unit) {
  abandon();
  target_ = replacement_target(path);
  temporary_ = replacement_temporary(target_);
  if (out_.open(temporary_, unit)) return true;
  temporary_.clear();
  return false;
}

bool ReplacedFile::commit() {
  if (temporary_.empty()) return false;
  const bool written = out_.close();
  if (written && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    return true;
  }
  abandon();
  return false;
}

void ReplacedFile::abandon() {
  if (temporary_.empty()) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
  temporary_.clear();
}

}  // namespace zirp
