// The image files a tool reads, kept as file identities, so that an output
// that would replace one of them is refused before anything is written.
// Each input counts under its name as given and, when that does not exist,
// as the compressed form that the image lookup would read instead. Names
// are compared as files: other spellings, symbolic and hard links of one
// file are that file.
#pragma once

#include <string>
#include <unordered_set>

#include "lib/same_file.hpp"

namespace zirp {

class InputFiles {
 public:
  // Adds image `name` (a blank name adds nothing).
  void add(const std::string& name);
  // True when `name` denotes one of the inputs.
  bool holds(const std::string& name) const;

 private:
  std::unordered_set<FileIdentity, FileIdentityHash> files_;
};

// Ends the process with " !!! ERROR !!! NAME CLASH FOR FILE <output>" when
// `output` denotes one of `inputs`.
void refuse_output_over_input(const InputFiles& inputs, const std::string& output);

}  // namespace zirp
