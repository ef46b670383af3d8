// The integrated reflection file INTEGRATE.HKL, which the integration join
// writes and the scaling engine reads:
//
//   a run header of 15 lines beginning with "!" (date, version, image
//   directory, image and reflection counts, space group, rotation,
//   polarisation, detector, its size, mean frame and origin), 4 lines per
//   detector segment (range, mean X-axis and Y-axis, mean origin and
//   distance), three blocks with one line per accepted image (names,
//   diffraction parameters, image control), the 4-line record legend, one
//   line per reflection and the end line "!END_OF_DATA".
//
// A reflection line holds H, K, L, ISEG, MAXC, IOBS, SIGMA, POBS, XOBS,
// YOBS, XCAL, YCAL, Q and Image# laid out as 3I7,I6,I10,2ES11.3,F10.4,
// 4F10.1,ES11.3,I8, its blanks then squeezed: the line begins with one
// blank, every run of blanks becomes one blank, and it ends with one
// blank. The items follow the rule of readable_fields.hpp, so a value that
// fills or overflows its field stays an item of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/readable_fields.hpp"
#include "lib/small_linalg.hpp"
#include "worker/integration_records.hpp"

namespace zirp {

class TextWriter;

inline constexpr const char* kIntegrateFileName = "INTEGRATE.HKL";
inline constexpr std::string_view kEndOfData = "!END_OF_DATA";

// The run's values and the mean detector geometry over the accepted images.
struct HklRun {
  std::string_view date;  // 11 characters
  std::string_view version;
  std::string_view IMAGE_DIRECTORY;
  int32_t images = 0;       // accepted images
  int64_t reflections = 0;  // reflection lines
  int32_t SPACE_GROUP_NUMBER = 0;
  float OSCILLATION_RANGE = 0.0f;
  Vec3 ROTATION_AXIS{};
  float FRACTION_OF_POLARIZATION = 0.0f;
  Vec3 POLARIZATION_PLANE_NORMAL{};
  std::string_view DETECTOR;
  int32_t NX = 0, NY = 0;
  float QX = 0.0f, QY = 0.0f;
  int32_t NSEG = 0;
  Vec3 x_axis{}, y_axis{};
  float ORGX = 0.0f, ORGY = 0.0f, F = 0.0f;
};

struct HklSegment {
  std::array<int32_t, 4> range{};  // first x, last x, first y, last y
  Vec3 x_axis{}, y_axis{};
  float ORGX = 0.0f, ORGY = 0.0f, F = 0.0f;
};

// One accepted image; its Image# is its position in the list plus 1.
struct HklImage {
  std::string name;
  float wavelength = 0.0f;
  Vec3 beam{};
  Mat3 basis{};  // columns a, b, c
  float ORGX = 0.0f, ORGY = 0.0f, F = 0.0f;
  std::array<int32_t, 6> control{};  // reflections, background and spot pixels,
                                     // strong spots, spot profiles, overloads
  std::array<float, 6> profile{};
};

// Writes everything up to and including "!END_OF_HEADER".
void write_hkl_header(TextWriter& out, const HklRun& run, std::span<const HklSegment> segments,
                      std::span<const HklImage> images);

// Builds reflection lines into a buffer reused from line to line.
class HklReflectionLine {
 public:
  HklReflectionLine();
  // The line for `r` on image `image`, without a newline.
  const std::string& operator()(const IntegratedReflection& r, int32_t image);

 private:
  NumberField index_, segment_, maxc_, intensity_, fraction_, position_, image_;
  std::string fields_;
  std::string line_;
};

}  // namespace zirp
