// Parameters completed after the image set (see derived_parameters.hpp).
#include "driver/derived_parameters.hpp"

#include <algorithm>
#include <cmath>

#include "driver/keyword_table.hpp"
#include "lib/attenuation.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/edit_format.hpp"
#include "worker/parameter_ranges.hpp"

namespace zirp {
namespace {

constexpr std::string_view kUndefinedOverload =
    " !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"OVERLOAD=\"";
constexpr std::string_view kInvalidRange = " !!! ERROR !!! INVALID SEGMENT PIXEL RANGE";
constexpr std::string_view kOverlap = " !!! Pixel address overlap for detector segments";
constexpr std::string_view kUndefinedWavelength =
    " !!! ERROR !!! UNSPECIFIED VALUE for X-RAY_WAVELENGTH=";

constexpr float kRotationStep = 0.0001f;
constexpr float kShortVector = 0.0001f;
constexpr float kSmallestPowderStep = 0.001f;
constexpr int32_t kMostBackgroundImages = 100;
constexpr int32_t kSmallestBox = 2;
constexpr int32_t kDefaultBox = 3;
constexpr float kSmallestMinpk = 1.0f;
constexpr std::string_view kDefaultWord = " DEFAULT";

float length(const std::array<float, 3>& v) { return std::sqrt(dot(v, v)); }

// The range error of `value` unless its range holds it.
template <class T>
ParseStatus inside(std::string_view name, T value, const ValueRange& range) {
  if (range.holds(static_cast<double>(value))) return {};
  return error_line(outside_range_line(name, range, value));
}

// Both ends belong to their range: 1..100 and 100..200 overlap because max(1, 100) <= min(100,
// 200), while 1..100 and 101..200 do not.
bool overlap(int32_t first_a, int32_t last_a, int32_t first_b, int32_t last_b) {
  return std::max(first_a, first_b) <= std::min(last_a, last_b);
}

// The segments: one over the whole detector when none was given, else each
// frame completed; then each pixel range inside the detector and no two
// ranges sharing a pixel.
ParseStatus complete_segments(InputParameters& par) {
  if (par.NSEG == 0) {
    // Must come before the assignments below, which write element 0 of the per-segment arrays.
    add_segment(par);
    par.SEGMENT[0] = {1, par.NX, 1, par.NY};
    par.REFINE_SEGMENT[0].clear();
    par.ORGXS[0] = par.ORGYS[0] = par.FS[0] = 0.0f;
    par.EDS[0] = identity3<float>();
  } else {
    for (Mat3& eds : par.EDS)
      if (!complete_frame(eds)) return parse_error({kBadSegments.text});
  }
  // Ranges are first and last X, then first and last Y, counted from 1 with both ends included.
  // The default segment is tested here too.
  for (const std::array<int32_t, 4>& s : par.SEGMENT) {
    const bool inside = s[0] >= 1 && s[0] <= s[1] && s[1] <= par.NX && s[2] >= 1 &&
                        s[2] <= s[3] && s[3] <= par.NY;
    if (!inside) return parse_error({kInvalidRange});
  }
  // Each pair is visited once, with i below j, so the earlier segment is named first; the search
  // stops at the first clash.
  for (size_t j = 1; j < par.SEGMENT.size(); ++j) {
    for (size_t i = 0; i < j; ++i) {
      const std::array<int32_t, 4>& a = par.SEGMENT[i];
      const std::array<int32_t, 4>& b = par.SEGMENT[j];
      // Two rectangles share a pixel only if they overlap in X and in Y; segments side by side may
      // have the same Y range. The numbers reported count from 1.
      if (overlap(a[0], a[1], b[0], b[1]) && overlap(a[2], a[3], b[2], b[3])) {
        ParseStatus st;
        st.lines.push_back(fmt::list(kOverlap, static_cast<int32_t>(i + 1),
                                     static_cast<int32_t>(j + 1)));
        st.lines.push_back(fmt::list(kInvalidRange));
        return st;
      }
    }
  }
  return {};
}

}  // namespace

// Works on a separate matrix so that a failure leaves the caller's frame as it was. The third
// column of the input is not read, only replaced.
bool complete_frame(Mat3& frame) {
  Mat3 u{};
  if (detector_frame(column(frame, 0), column(frame, 1), u) != 0) return false;
  frame = u;
  return true;
}

void derive_rotation(float& OSCILLATION_RANGE, std::array<float, 3>& ROTATION_AXIS) {
  // Rounded as a float and never converted to an integer type, so no
  // range can overflow; beyond 2^24 steps a float is already whole.
  const float steps = std::round(OSCILLATION_RANGE / kRotationStep);
  const float len = length(ROTATION_AXIS);
  // The negated comparisons also send NaN here. A range of 0.00004 gives 0.4 steps, rounded to 0,
  // and a negative range gives no positive step count, so both mean no rotation.
  if (!(steps >= 1.0f) || !(len > kShortVector)) {
    OSCILLATION_RANGE = 0.0f;
    ROTATION_AXIS = {0.0f, 0.0f, 0.0f};
    return;
  }
  const float whole = steps * kRotationStep;
  // A range of 0.50004 gives 5000 steps and becomes 0.5. For a huge range such as 1E35 the
  // division by 0.0001 overflows to infinity; the given value is then kept.
  if (std::isfinite(whole)) OSCILLATION_RANGE = whole;
  if (std::isfinite(len)) {
    for (float& a : ROTATION_AXIS) a /= len;
    return;
  }
  // Components whose squares overflow single precision: measured in double,
  // so that the axis does not collapse to zero.
  const double big = std::sqrt(static_cast<double>(ROTATION_AXIS[0]) * ROTATION_AXIS[0] +
                               static_cast<double>(ROTATION_AXIS[1]) * ROTATION_AXIS[1] +
                               static_cast<double>(ROTATION_AXIS[2]) * ROTATION_AXIS[2]);
  // For an axis of (3E20, 4E20, 0) the squares sum to 2.5E41, too large for a float but not for a
  // double; the length is 5E20 and the axis becomes (0.6, 0.8, 0).
  for (float& a : ROTATION_AXIS) a = static_cast<float>(a / big);
}

void derive_polarization(float& FRACTION_OF_POLARIZATION,
                         std::array<float, 3>& POLARIZATION_PLANE_NORMAL) {
  const float len = length(POLARIZATION_PLANE_NORMAL);
  // Either condition resets both values, so a fraction other than 0.5 is never left with a zero
  // normal, nor a normal with a fraction of 0.5.
  if (std::fabs(FRACTION_OF_POLARIZATION - 0.5f) <= kShortVector || !(len > kShortVector)) {
    FRACTION_OF_POLARIZATION = 0.5f;
    POLARIZATION_PLANE_NORMAL = {0.0f, 0.0f, 0.0f};
    return;
  }
  for (float& c : POLARIZATION_PLANE_NORMAL) c /= len;
}

// Stops at the first failed test; values completed before it stay changed in `par`, so after an
// error `par` is only partly completed.
ParseStatus derive_parameters(InputParameters& par, const KeywordMarks& marks) {
  // The detector as the image header may have given it.
  for (const ParseStatus& st :
       {inside("NX=", par.NX, ranges::NX), inside("NY=", par.NY, ranges::NY),
        inside("QX=", par.QX, ranges::QX), inside("QY=", par.QY, ranges::QY)})
    if (!st.ok()) return st;
  if (par.OVERLOAD < 1) return parse_error({kUndefinedOverload});
  if (!complete_frame(par.ED)) return parse_error({kBadSegments.text});
  if (ParseStatus st = complete_segments(par); !st.ok()) return st;

  // Tested before luft and silicon, which both compute from the wavelength. The negated form
  // refuses NaN as well as zero and negative values.
  if (!(par.X_RAY_WAVELENGTH > 0.0f)) return parse_error({kUndefinedWavelength});
  // A negative coefficient asks for the computed value; an explicit zero is kept. SILICON below
  // follows the same rule.
  if (par.AIR < 0.0f) par.AIR = luft(par.X_RAY_WAVELENGTH);
  if (par.POWDER_CENTER_CORRECTION[2] <= 0.0f) par.POWDER_CENTER_CORRECTION[2] = kSmallestPowderStep;
  if (par.SILICON < 0.0f) par.SILICON = silicon(par.X_RAY_WAVELENGTH);

  derive_rotation(par.OSCILLATION_RANGE, par.ROTATION_AXIS);

  // This asks whether the keywords were used, not what they hold: an unpolarized beam passes if
  // both were given, and is then put in its standard form by derive_polarization.
  if (marks.uses_of("FRACTION_OF_POLARIZATION=") < 1 ||
      marks.uses_of("POLARIZATION_PLANE_NORMAL=") < 1)
    return parse_error({kBadPolarization.text});
  derive_polarization(par.FRACTION_OF_POLARIZATION, par.POLARIZATION_PLANE_NORMAL);

  std::array<int32_t, 2>& bkg = par.BACKGROUND_RANGE;
  // An unusable range is replaced as a whole, not clipped: with 500 images, 450..600 becomes
  // 1..100, and with 50 images, 1..80 becomes 1..50.
  if (bkg[0] < 1 || bkg[1] < bkg[0] || bkg[1] > par.NIMG)
    bkg = {1, std::min(par.NIMG, kMostBackgroundImages)};
  // Sizes below 2 become 3, not 2; a given size of 2 is kept.
  if (par.NBX < kSmallestBox) par.NBX = kDefaultBox;
  if (par.NBY < kSmallestBox) par.NBY = kDefaultBox;
  if (par.MINPK < kSmallestMinpk) par.MINPK = kSmallestMinpk;
  if (par.JOB.empty()) par.JOB = kAllSteps;
  if (par.SECONDS > 0) {
    par.MAXIMUM_NUMBER_OF_PROCESSORS = 1;
    par.MAXIMUM_NUMBER_OF_JOBS = 1;
  }
  if (par.SPACE_GROUP_NUMBER < 1) par.UNIT_CELL_CONSTANTS.fill(0.0f);
  // With a single segment both the default and its own words are emptied, so the loop below has
  // nothing to replace. It therefore has to run before that loop.
  if (par.NSEG == 1) {
    par.DEFAULT_REFINE_SEGMENT.clear();
    par.REFINE_SEGMENT[0].clear();
  }
  // The default replaces the segment's whole word list, so other words given beside DEFAULT are
  // dropped. The search text begins with a blank, so DEFAULT must follow a blank to be found.
  for (std::string& refine : par.REFINE_SEGMENT)
    if (refine.find(kDefaultWord) != std::string::npos) refine = par.DEFAULT_REFINE_SEGMENT;
  return {};
}

}  // namespace zirp
