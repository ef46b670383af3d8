// Result files that replace their previous version only once complete.
//
// A result file is written under a temporary name beside its target (the
// target's name with ".new" appended) and renamed over the target once every
// write and the close have succeeded, so that a failure at any point leaves
// the previous version as it was. When the target is a symbolic link, the
// file it points to is replaced and the link stays. A target that is a
// directory is refused when the temporary file is created, so that the
// rename cannot fail for it later.
//
// The result files of one run that belong together (files that refer to
// each other, or the outputs of one job) go through a ReplacedFileSet:
// each is written complete under its temporary name, and only then are
// they all renamed, so that they are replaced together or not at all.
#pragma once

#include <string>
#include <vector>

#include "lib/text_file.hpp"

namespace zirp {

// The file a result written to `path` replaces: `path` itself, or what it
// points to when it is a symbolic link.
std::string replacement_target(const std::string& path);

// The temporary name under which a result for `target` is written.
std::string replacement_temporary(const std::string& target);

class ReplacedFileSet;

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
  // Closes the temporary file and hands it to `set`, which renames it
  // together with the others; false when a write or the close failed (the
  // temporary file is then removed).
  bool complete(ReplacedFileSet& set);
  // Closes and removes the temporary file.
  void abandon();

 private:
  TextWriter out_;
  std::string target_;
  std::string temporary_;
};

// Complete temporary files that replace their targets together.
class ReplacedFileSet {
 public:
  ReplacedFileSet() = default;
  ~ReplacedFileSet() { abandon(); }
  ReplacedFileSet(const ReplacedFileSet&) = delete;
  ReplacedFileSet& operator=(const ReplacedFileSet&) = delete;
  ReplacedFileSet(ReplacedFileSet&& o) noexcept : pending_(std::move(o.pending_)) {
    o.pending_.clear();
  }
  ReplacedFileSet& operator=(ReplacedFileSet&& o) noexcept;

  // Renames every temporary file over its target, in the order they were
  // handed over, and empties the set. False when a rename failed: `failed`
  // then names that target, the files before it are replaced and the
  // temporary files after it are removed.
  bool commit(std::string& failed);
  // Removes every temporary file: no target is replaced.
  void abandon();
  // Takes a complete temporary file written by other means (an image, for
  // example), which then replaces `target` with the others.
  void add(std::string temporary, std::string target);
  bool empty() const { return pending_.empty(); }

 private:
  struct Pending {
    std::string temporary, target;
  };
  std::vector<Pending> pending_;
};

}  // namespace zirp
