// Files compared as files (see same_file.hpp).
#include "lib/same_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace zirp {
namespace {

bool stat_of(const std::string& name, dev_t& device, ino_t& inode) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  device = st.st_dev;
  inode = st.st_ino;
  return true;
}

}  // namespace

FileIdentity file_identity(const std::string& name) {
  FileIdentity id;
  if (name.empty()) return id;
  if (stat_of(name, id.device, id.inode)) {
    id.exists = true;
    return id;
  }
  // A name not yet created: its folder (links followed) and its last part,
  // one stat for the folder; the whole path made canonical only when the
  // folder is missing too.
  namespace fs = std::filesystem;
  // The folder as given (the system resolves its links and "..") or, when
  // that is missing, with "." and ".." removed from the text.
  const fs::path given(name);
  for (const fs::path& p : {given, given.lexically_normal()}) {
    const fs::path leaf = p.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") continue;
    const fs::path folder = p.parent_path();
    if (stat_of(folder.empty() ? std::string(".") : folder.string(), id.device, id.inode)) {
      id.path = leaf.string();
      return id;
    }
  }
  id.device = 0;
  id.inode = 0;
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) p = name;
  const fs::path canonical = fs::weakly_canonical(p, ec);
  id.path = (ec ? p.lexically_normal() : canonical.lexically_normal()).string();
  return id;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  return file_identity(a) == file_identity(b);
}

size_t FileIdentityHash::operator()(const FileIdentity& f) const {
  const size_t h = std::hash<unsigned long long>{}(static_cast<unsigned long long>(f.device) * 1000003ULL ^
                                                   static_cast<unsigned long long>(f.inode));
  return f.exists ? h : h ^ std::hash<std::string>{}(f.path);
}

}  // namespace zirp
