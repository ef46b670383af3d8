// The run's images as the steps that read them through the image list take
// them (FILTER, INIT, COLSPOT and the joins of FILTER and COLSPOT), each
// member named after its keyword: the format word IMGFORMAT (10
// characters, blank-padded, as the image reader takes it), the directory
// (ending in "/") or name template IMAGE_DIRECTORY (worker/image_name.hpp),
// the image list file IMAGE_LIST (worker/image_list.hpp), its number of
// entries NIMG and their width NAMLEN. The texts are views of the driver's parameter set or of a worker
// parameter file as read.
#pragma once

#include <cstdint>
#include <string_view>

#include "worker/field_list.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {

struct ImageSource {
  std::string_view IMGFORMAT;
  std::string_view IMAGE_DIRECTORY;
  std::string_view IMAGE_LIST;
  int32_t NAMLEN = 0;
  int32_t NIMG = 0;
};

// The field list of ImageSource (worker/field_list.hpp): items of the
// step's parameter record.
template <class Fields>
void fields(Fields& f, ImageSource& in) {
  f.text(ZIRP_KEYWORD(in, IMGFORMAT), kImageFormatWidth, Blanks::Kept);
  f.text(ZIRP_KEYWORD(in, IMAGE_DIRECTORY), kPathWidth);
  f.text(ZIRP_KEYWORD(in, IMAGE_LIST), kPathWidth);
  f.value(ZIRP_KEYWORD(in, NAMLEN));
  f.value(ZIRP_KEYWORD(in, NIMG));
}

}  // namespace zirp
