// Whether two names denote one file, compared as files rather than as
// spellings: "./a.hkl", "dir/../a.hkl", a symbolic link to a.hkl and a hard
// link to it all denote a.hkl.
//
// A name that exists is identified by the device and inode it resolves to
// (links followed). A name that does not exist yet (an output about to be
// created) is identified by the device and inode of its folder and its last
// part, or, when the folder is missing too, by its absolute path with "."
// and ".." removed and the links of its existing leading folders resolved.
#pragma once

#include <sys/types.h>

#include <string>

namespace zirp {

struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // only when the name does not exist: its last part, or
                     // its whole path when its folder is missing

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `name` denotes (an empty name has an empty one).
FileIdentity file_identity(const std::string& name);

// True when both names are non-empty and denote the same file.
bool same_file(const std::string& a, const std::string& b);

// A hash of an identity, for sets of files.
struct FileIdentityHash {
  size_t operator()(const FileIdentity& f) const;
};

}  // namespace zirp
