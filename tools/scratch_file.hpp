// The scratch file of an image tool: a file unique to the process, made
// with mkstemps in the working directory as "<stem>XXXXXX.tmp", into which
// a compressed image is decompressed before it is read. Only this file is
// ever removed: when the object ends, at a fatal end of the process, and
// when SIGINT, SIGTERM or SIGHUP end it. One scratch file per process.
#pragma once

#include <string>
#include <string_view>

namespace zirp {

class ScratchFile {
 public:
  // Creates the file; name() is empty when it could not be created.
  explicit ScratchFile(std::string_view stem);
  ~ScratchFile() { remove(); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& name() const { return name_; }
  bool created() const { return !name_.empty(); }

  // Removes the file now and forgets its name, so that no later clean-up
  // can touch a file that another process has since made under it.
  void remove();

 private:
  std::string name_;
};

}  // namespace zirp
