// Files compared as files (see same_file.hpp).
#include "lib/same_file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace zirp {

FileIdentity file_identity(const std::string& name) {
  FileIdentity id;
  if (name.empty()) return id;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) p = name;
  fs::path normal = fs::weakly_canonical(p, ec);
  id.path = (ec ? p.lexically_normal() : normal.lexically_normal()).string();
  return id;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  return file_identity(a) == file_identity(b);
}

size_t FileIdentityHash::operator()(const FileIdentity& f) const {
  if (!f.exists) return std::hash<std::string>{}(f.path);
  return std::hash<unsigned long long>{}(static_cast<unsigned long long>(f.device) * 1000003ULL ^
                                         static_cast<unsigned long long>(f.inode));
}

}  // namespace zirp
