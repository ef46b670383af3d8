// The file name of one image of a worker step: with a "?" in the image
// directory or name template, the image's entry (a list line or a name
// kept in KPARM.ZIRP) read as an image number in free format and put into
// the template (getnam); otherwise the directory without its trailing
// blanks followed directly by the entry without its trailing blanks.
#pragma once

#include <string>
#include <string_view>

namespace zirp {

// Empty when no name can be made (an entry that is not a number, or a
// number the template cannot hold).
std::string image_file_name(std::string_view directory_or_template, std::string_view entry);

}  // namespace zirp
