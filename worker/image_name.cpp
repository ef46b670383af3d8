// Image file names of the worker steps (see image_name.hpp).
#include "worker/image_name.hpp"

#include <cstdint>

#include "lib/free_read.hpp"
#include "lib/text_fields.hpp"
#include "worker/name_template.hpp"

namespace zirp {

std::string image_file_name(std::string_view directory_or_template, std::string_view entry) {
  if (directory_or_template.find('?') != std::string_view::npos) {
    int32_t number = 0;
    // An entry that is no number ends here with the empty name, before the template is touched.
    if (read_list(entry, number) != ReadStatus::Ok) return {};
    return getnam(number, directory_or_template);
  }
  // No separator is put between the parts: "/data/" and "a.cbf" give "/data/a.cbf".
  std::string name(trim_right(directory_or_template));
  name.append(trim_right(entry));
  return name;
}

}  // namespace zirp
