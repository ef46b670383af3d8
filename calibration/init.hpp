// INIT step: the dark-current, gain and initial background tables.
//
// Runs inside the driver and writes INIT.LP, BLANK.cbf, GAIN.cbf and
// BKGINIT.cbf in the working directory; every report line goes to INIT.LP
// and to standard output. The three tables replace their earlier versions
// together, once all three are complete, so they always come from one run.
// Nothing is returned; errors end the process, and then no table is
// replaced. images.IMAGE_DIRECTORY is the directory or the name template,
// images.IMAGE_LIST the image list file. Order of work: the echo, the
// background range, the trusted-pixel mask (goodpix), the dark-current
// table (init_dark.hpp), the name list (init_images.hpp), the gain table
// (init_gain.hpp), the background table (init_background.hpp, with
// init_markspot.hpp, init_regions.hpp and init_fsmooth.hpp), the three
// files, the times. The images of the gain and background tables are read
// and prepared on `threads` threads; the tables are the same for any
// thread count.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "calibration/goodpix.hpp"
#include "worker/field_list.hpp"
#include "worker/image_source.hpp"

namespace zirp {

struct InitInput {
  std::string_view version;  // banner version
  int32_t MINIMUM_VALID_PIXEL_VALUE = 0;
  std::string_view DARK_CURRENT_IMAGE;
  ImageSource images;  // the images and their list (NIMG unused)
  std::array<int32_t, 2> BACKGROUND_RANGE{};  // first, last
  int32_t SECONDS = 0;
  float GAIN = 0.0f;
  float OFFSET = 0.0f;
  int32_t TEST = 0;
  float MINIMUM_FRACTION_OF_BACKGROUND_REGION = 0.0f;
  GoodpixInput mask;  // the trusted-pixel mask's inputs
  // Threads of the image loops (init_threads.hpp); 1 while the image
  // readers print their diagnostics (TEST > 1), so that these come in
  // image order.
  int32_t threads = 1;
};

// The field list of InitInput (worker/field_list.hpp).
template <class Fields>
void fields(Fields& f, InitInput& in) {
  f.field(derived(in.version));
  f.field(ZIRP_KEYWORD(in, MINIMUM_VALID_PIXEL_VALUE));
  f.field(ZIRP_KEYWORD(in, DARK_CURRENT_IMAGE));
  fields(f, in.images);
  f.field(ZIRP_KEYWORD(in, BACKGROUND_RANGE));
  f.field(ZIRP_KEYWORD(in, SECONDS));
  f.field(ZIRP_KEYWORD(in, GAIN));
  f.field(ZIRP_KEYWORD(in, OFFSET));
  f.field(ZIRP_KEYWORD(in, TEST));
  f.field(ZIRP_KEYWORD(in, MINIMUM_FRACTION_OF_BACKGROUND_REGION));
  fields(f, in.mask);  // the trusted-pixel mask's inputs
  f.field(derived(in.threads));
}

void init(const InitInput& in);

}  // namespace zirp
