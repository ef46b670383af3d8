// Result files replaced only once complete (see replaced_file.hpp).
#include "lib/replaced_file.hpp"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zirp {

// A finished temporary file is either renamed at once by its ReplacedFile or handed to a set that
// renames it later with others. A non-empty temporary_ means the object still owns a file on disk,
// and commit, complete and abandon all test it first. Whatever is still owned at destruction is
// removed.
std::string replacement_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    // A rename would replace the link itself, so the link is followed to its final file first.
    const fs::path resolved = fs::canonical(path, ec);
    if (!ec) return resolved.string();
  }
  return path;
}

std::string replacement_temporary(const std::string& target) { return target + ".new"; }

bool ReplacedFile::open(const std::string& path, int unit) {
  // An earlier unfinished file must go before its name is overwritten.
  abandon();
  target_ = replacement_target(path);
  std::error_code ec;
  if (std::filesystem::is_directory(target_, ec)) return false;
  temporary_ = replacement_temporary(target_);
  if (out_.open(temporary_, unit)) return true;
  temporary_.clear();
  return false;
}

bool ReplacedFile::commit() {
  if (temporary_.empty()) return false;
  // Buffered data may fail to reach the disk only at the close, so its result decides whether to
  // rename.
  const bool written = out_.close();
  if (written && std::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    return true;
  }
  abandon();
  return false;
}

bool ReplacedFile::complete(ReplacedFileSet& set) {
  if (temporary_.empty()) return false;
  if (!out_.close()) {
    abandon();
    return false;
  }
  set.add(std::move(temporary_), std::move(target_));
  // A moved-from string has no guaranteed value; clearing it keeps abandon from deleting the file
  // the set now owns.
  temporary_.clear();
  return true;
}

void ReplacedFile::abandon() {
  if (temporary_.empty()) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
  temporary_.clear();
}

ReplacedFileSet& ReplacedFileSet::operator=(ReplacedFileSet&& o) noexcept {
  if (this != &o) {
    abandon();
    pending_ = std::move(o.pending_);
    o.pending_.clear();
  }
  return *this;
}

bool ReplacedFileSet::commit(std::string& failed) {
  failed.clear();
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (std::rename(pending_[i].temporary.c_str(), pending_[i].target.c_str()) == 0) continue;
    failed = pending_[i].target;
    // Entries already renamed are dropped, the failed one stays for removal. If the second of
    // three fails, i is 1: the first target remains replaced and the last two temporaries are
    // deleted.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
    abandon();
    return false;
  }
  pending_.clear();
  return true;
}

void ReplacedFileSet::add(std::string temporary, std::string target) {
  pending_.push_back({std::move(temporary), std::move(target)});
}

void ReplacedFileSet::abandon() {
  std::error_code ec;
  for (const Pending& p : pending_) std::filesystem::remove(p.temporary, ec);
  pending_.clear();
}

}  // namespace zirp
