// Worker-step preparations (see step_preparations.hpp).
#include "driver/step_preparations.hpp"

#include <algorithm>
#include <limits>

#include "driver/keyword_copy.hpp"
#include "lib/text_fields.hpp"
#include "lib/free_read.hpp"
#include "lib/symmetry.hpp"
#include "lib/text_file.hpp"
#include "worker/run_detector.hpp"
#include "worker/spot_file.hpp"

namespace zirp {
namespace {

// Turns the run's parameter set into the values a worker step needs and checks the files that step
// depends on. Most functions compute from InputParameters alone, while the scan of the spot list
// and the two geometry readers open a file on the caller's handle and report failure as a status,
// leaving the fatal message to the step. Both geometry readers share read_header, which fills a
// local KparmHeader and copies it into the run only after its checks pass.
constexpr size_t kLineWidth = 512;

// Both sides of a directory comparison are cut here, so names that differ only after column 512
// count as equal.
std::string_view first_columns(std::string_view s) { return s.substr(0, std::min(s.size(), kLineWidth)); }

// The run values that KPARM.ZIRP's header holds, from one to the other of
// the header and the run's parameter set (both name them after the
// keywords).
template <class To, class From>
void copy_kparm_values(To& to, const From& from) {
  // Used in both directions, run to header and header to run; the directory is left out because it
  // is compared, never replaced.
  to.NIMG = from.NIMG;
  to.NSEG = from.NSEG;
  to.NX = from.NX;
  to.NY = from.NY;
  to.QX = from.QX;
  to.QY = from.QY;
  to.SPACE_GROUP_NUMBER = from.SPACE_GROUP_NUMBER;
  to.OSCILLATION_RANGE = from.OSCILLATION_RANGE;
  to.ROTATION_AXIS = from.ROTATION_AXIS;
}

}  // namespace

int32_t minimum_good_pixels(float GFRACT, int32_t NBX, int32_t NBY, int64_t trusted_pixels) {
  // The product is formed in 64 bits so that large box half-widths do not overflow int32_t. With
  // GFRACT 0.75, NBX 1 and NBY 0 the box is 3, the quotient 0.25, and 1002 trusted pixels give
  // 250.5, returned as 250.
  const float box = static_cast<float>((2 * int64_t{NBX} + 1) * (2 * int64_t{NBY} + 1));
  const float count = GFRACT / box * static_cast<float>(trusted_pixels);
  // Written as a negated comparison so that a NaN lands here too and gives 0; converting it, or a
  // value out of range, to int32_t would be undefined.
  if (!(count > -2147483648.0f)) return count < 0.0f ? std::numeric_limits<int32_t>::min() : 0;
  // The largest int32_t has no exact float, so the test is against 2 to the 31st, the first value
  // that no longer fits.
  if (count >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(count);
}

bool pixel_to_lab_matrices(const InputParameters& p, std::vector<std::array<float, 9>>& QEDSL) {
  return segment_matrices(input_from_keywords<RunDetector>(p), QEDSL);
}

SpotListScan scan_spot_list(const std::string& path, int unit, std::string_view IMAGE_DIRECTORY) {
  using Status = SpotListScan::Status;
  // The status starts as CannotRead, so each early return below reports that unless it sets
  // another.
  SpotListScan scan;
  SpotFileReader file;
  std::string line;
  if (!file.open(path, unit) || file.line(line) != TextReader::Status::Ok) return scan;
  if (trim_right(first_columns(line)) != trim_right(first_columns(IMAGE_DIRECTORY))) {
    scan.status = Status::WrongDirectory;
    return scan;
  }
  int64_t total = 0;
  // The line read here opens an image block; its counts and spot lines are consumed in the body,
  // which keeps the next pass aligned. Blocks of 120 and 80 spots give NIMG 2 and a total of 200.
  while (file.line(line) == TextReader::Status::Ok) {
    ++scan.NIMG;
    SpotCounts c;
    if (file.counts(c) != ReadStatus::Ok || !file.skip_lines(c.NSPOT)) return scan;
    // Only the spot lines that are there count; the join sizes its arrays
    // by this total.
    total += std::max(c.NSPOT, 0);
    // Checked per block in 64 bits, so the narrowing after the loop cannot overflow.
    if (total > std::numeric_limits<int32_t>::max()) return scan;
  }
  scan.total_spots = static_cast<int32_t>(total);
  scan.status = scan.NIMG == 0 ? Status::NoSpots : Status::Ok;
  return scan;
}

std::array<float, 2> corrected_origin(const InputParameters& p) {
  return corrected_origin(input_from_keywords<RunDetector>(p), p.INCIDENT_BEAM_DIRECTION,
                          p.POWDER_CENTER_CORRECTION);
}

std::string missing_origin_message(const InputParameters& p) {
  const bool x = p.ORGX == kOriginNotGiven, y = p.ORGY == kOriginNotGiven;
  if (!x && !y) return {};
  const std::string names = x && y ? "\"ORGX=\" AND \"ORGY=\"" : x ? "\"ORGX=\"" : "\"ORGY=\"";
  return "UNDEFINED VALUE OF PARAMETER " + names;
}

std::string missing_beam_message(const InputParameters& p) {
  const auto& s = p.INCIDENT_BEAM_DIRECTION;
  if (s[0] != 0.0f || s[1] != 0.0f || s[2] != 0.0f) return {};
  return "UNDEFINED VALUE OF PARAMETER \"INCIDENT_BEAM_DIRECTION=\"";
}

std::array<float, 3> rotation_vector(const InputParameters& p) {
  // The axis is not normalised here: (0, 0, 2) with a range of 0.5 gives (0, 0, 1).
  return {p.ROTATION_AXIS[0] * p.OSCILLATION_RANGE, p.ROTATION_AXIS[1] * p.OSCILLATION_RANGE,
          p.ROTATION_AXIS[2] * p.OSCILLATION_RANGE};
}

namespace {

// The header of an open geometry file into p (see read_kparm_header).
KparmStatus read_header(KparmReader& file, InputParameters& p) {
  std::string line;
  switch (file.directory(line)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::End:
      return KparmStatus::Inconsistent;  // no first line: nothing to compare
    case ReadStatus::Error:
      return KparmStatus::CannotRead;
  }
  const std::string_view word = first_word(first_columns(line));
  // Without this test a blank first line would match an empty IMAGE_DIRECTORY.
  if (word.empty()) return KparmStatus::Inconsistent;
  if (word != trim_right(first_columns(p.IMAGE_DIRECTORY))) return KparmStatus::Inconsistent;

  // Seeded with the run's own values, so fields the file does not reach pass the checks and are
  // copied back unchanged.
  KparmHeader h = kparm_header_of(p);
  // The end of the file is no error here: what was not read stays (after
  // an end every later read ends too).
  ReadStatus st = file.sizes(h);
  if (st == ReadStatus::Ok) st = file.crystal(h);
  if (st == ReadStatus::Error) return KparmStatus::CannotRead;
  if (h.NSEG != p.NSEG || h.NX < 1 || h.NY < 1) return KparmStatus::Inconsistent;
  copy_kparm_values(p, h);
  return KparmStatus::Ok;
}

}  // namespace

KparmStatus read_kparm_header(const std::string& path, int unit, InputParameters& p) {
  KparmReader file;
  if (!file.open(path, unit)) return KparmStatus::CannotRead;
  return read_header(file, p);
}

KparmReading read_kparm_file(const std::string& path, int unit, InputParameters& p) {
  KparmReader file;
  if (!file.open(path, unit)) return {KparmStatus::CannotRead};
  const KparmStatus header = read_header(file, p);
  if (header != KparmStatus::Ok) return {header};
  // p already holds the file's number here, which integrate_step prints in its message.
  if (p.SPACE_GROUP_NUMBER > kLastSpaceGroup) return {KparmStatus::IllegalSpaceGroup};
  if (p.NIMG <= 0) return {KparmStatus::Ok};
  // After an end of the header every later read ends too.
  ReadStatus st = ReadStatus::Ok;
  KparmSegment segment;
  // Each loop stops at the first status other than Ok, so lines_read still points at the failing
  // place when the result is built.
  for (int32_t s = 0; s < p.NSEG && st == ReadStatus::Ok; ++s) st = file.segment(segment);
  KparmImage image;
  for (int32_t i = 0; i < p.NIMG && st == ReadStatus::Ok; ++i) st = file.image(image, 0);
  if (st == ReadStatus::Ok) st = file.rest_blank();
  switch (st) {
    case ReadStatus::Ok:
      return {KparmStatus::Ok};
    case ReadStatus::End:
      // After 40 lines read, the missing one is reported as 41.
      return {KparmStatus::CutShort, file.lines_read() + 1};
    case ReadStatus::Error:
      break;
  }
  return {KparmStatus::Damaged, file.lines_read()};
}

KparmHeader kparm_header_of(const InputParameters& p) {
  KparmHeader h;
  h.directory = p.IMAGE_DIRECTORY;
  copy_kparm_values(h, p);
  return h;
}

HklRun hkl_run_of(const InputParameters& p, std::string_view version) {
  HklRun r;
  r.version = version;
  r.IMAGE_DIRECTORY = p.IMAGE_DIRECTORY;
  r.SPACE_GROUP_NUMBER = p.SPACE_GROUP_NUMBER;
  r.OSCILLATION_RANGE = p.OSCILLATION_RANGE;
  r.ROTATION_AXIS = p.ROTATION_AXIS;
  r.FRACTION_OF_POLARIZATION = p.FRACTION_OF_POLARIZATION;
  r.POLARIZATION_PLANE_NORMAL = p.POLARIZATION_PLANE_NORMAL;
  r.DETECTOR = p.DETECTOR;
  r.NX = p.NX;
  r.NY = p.NY;
  r.QX = p.QX;
  r.QY = p.QY;
  r.NSEG = p.NSEG;
  return r;
}

void clamp_background_range(InputParameters& p) {
  auto& r = p.BACKGROUND_RANGE;
  // If FILTER leaves 30 images, a range of 1 to 50 becomes 1 to 30.
  if (r[0] < 1 || r[1] < r[0] || r[1] > p.NIMG) r = {1, std::min(p.NIMG, 100)};
}

}  // namespace zirp
