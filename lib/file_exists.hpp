// Whether a name exists in the file system, as the image lookup, the stop
// file and the image set test it before they use a file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace zirp {

// True when `path` names an existing file, folder or other entry; a link
// is followed, so a link to nothing does not exist.
inline bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zirp
