// Input files of an image tool (see input_files.hpp).
#include "tools/input_files.hpp"

#include <utility>

#include "image/expand_image.hpp"
#include "lib/fatal.hpp"

namespace zirp {

void InputFiles::add(const std::string& name) {
  if (name.empty()) return;
  FileIdentity id = file_identity(name);
  const bool exists = id.exists;
  files_.insert(std::move(id));
  if (exists) return;  // the lookup takes the name itself
  const std::string found = image_file_of(name);
  if (!found.empty() && found != name) files_.insert(file_identity(found));
}

bool InputFiles::holds(const std::string& name) const {
  return !name.empty() && files_.contains(file_identity(name));
}

void refuse_output_over_input(const InputFiles& inputs, const std::string& output) {
  if (inputs.holds(output)) fatal_error("NAME CLASH FOR FILE " + output);
}

}  // namespace zirp
