// Result files that replace their previous version only once complete.
//
// A result file is written under a temporary name beside its target (the
// target's name with ".new" appended) and renamed over the target once every
// write and the close have succeeded, so that a failure at any point leaves
// the previous version as it was. When the target is a symbolic link, the
// file it points to is replaced and the link stays.
#pragma once

#include <string>

#include "lib/text_file.hpp"

namespace zirp {

// The file a result written to `path` replaces: `path` itself, or what it
// points to when it is a symbolic link.
std::string replacement_target(const std::string& path);

// The temporary name under which a result for `target` is written.
std::string replacement_temporary(const std::string& target);

// A text result file.
class ReplacedFile {
 public:
  ReplacedFile() = default;
  ~ReplacedFile() { abandon(); }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Creates the temporary file on handle `unit` (0: the lowest free one).
  bool open(const std::string& path, int unit);
  TextWriter& out() { return out_; }
  // Closes the temporary file and renames it; false when a write, the
  // close or the rename failed (the temporary file is then removed).
  bool commit();
  // Closes and removes the temporary file.
  void abandon();

 private:
  TextWriter out_;
  std::string target_;
  std::string temporary_;
};

}  // namespace zirp
