// Worker-step preparations (see step_preparations.hpp).
#include "driver/step_preparations.hpp"

#include <algorithm>
#include <limits>

#include "lib/beam_frame.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/text_fields.hpp"
#include "lib/free_read.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr size_t kLineWidth = 512;

std::string_view first_columns(std::string_view s) { return s.substr(0, std::min(s.size(), kLineWidth)); }

}  // namespace

int32_t minimum_good_pixels(float GFRACT, int32_t NBX, int32_t NBY, int64_t trusted_pixels) {
  const float box = static_cast<float>((2 * int64_t{NBX} + 1) * (2 * int64_t{NBY} + 1));
  const float count = GFRACT / box * static_cast<float>(trusted_pixels);
  if (!(count > -2147483648.0f)) return count < 0.0f ? std::numeric_limits<int32_t>::min() : 0;
  if (count >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(count);
}

bool pixel_to_lab_matrices(const InputParameters& p, std::vector<std::array<float, 9>>& QEDSL) {
  const size_t nseg = std::min({static_cast<size_t>(std::max(p.NSEG, 0)), p.EDS.size(),
                                p.ORGXS.size(), p.ORGYS.size(), p.FS.size()});
  std::vector<DetectorSegment> seg(nseg);
  for (size_t i = 0; i < nseg; ++i) seg[i] = {p.EDS[i], p.ORGXS[i], p.ORGYS[i], p.FS[i]};
  std::vector<SegmentLab> lab(nseg);
  const float pixang =
      det2lab(p.QX, p.QY, p.ORGX, p.ORGY, p.DETECTOR_DISTANCE, p.ED, seg, lab);
  if (!(pixang > 0.0f) || nseg == 0) return false;
  QEDSL.resize(nseg);
  for (size_t i = 0; i < nseg; ++i) QEDSL[i] = lab[i].qedsl;
  return true;
}

SpotListScan scan_spot_list(const std::string& path, int unit, std::string_view IMAGE_DIRECTORY) {
  using Status = SpotListScan::Status;
  SpotListScan scan;
  TextReader file;
  std::string line;
  if (!file.open(path, unit) || file.getline(line) != TextReader::Status::Ok) return scan;
  if (trim_right(first_columns(line)) != trim_right(first_columns(IMAGE_DIRECTORY))) {
    scan.status = Status::WrongDirectory;
    return scan;
  }
  int64_t total = 0;
  while (file.getline(line) == TextReader::Status::Ok) {
    ++scan.NIMG;
    int32_t nbkg = 0, nstrong = 0, nspot = 0;
    if (read_list(file, nbkg, nstrong, nspot) != ReadStatus::Ok) return scan;
    for (int32_t i = 0; i < nspot; ++i) {
      if (file.getline(line) != TextReader::Status::Ok) return scan;
    }
    // Only the spot lines that are there count; the join sizes its arrays
    // by this total.
    total += std::max(nspot, 0);
    if (total > std::numeric_limits<int32_t>::max()) return scan;
  }
  scan.total_spots = static_cast<int32_t>(total);
  scan.status = scan.NIMG == 0 ? Status::NoSpots : Status::Ok;
  return scan;
}

std::array<float, 2> corrected_origin(const InputParameters& p) {
  return corrected_origin(p.INCIDENT_BEAM_DIRECTION, p.POWDER_CENTER_CORRECTION, p.QX, p.QY,
                          p.ORGX, p.ORGY, p.DETECTOR_DISTANCE, p.ED);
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
  return {p.ROTATION_AXIS[0] * p.OSCILLATION_RANGE, p.ROTATION_AXIS[1] * p.OSCILLATION_RANGE,
          p.ROTATION_AXIS[2] * p.OSCILLATION_RANGE};
}

KparmStatus read_kparm_header(const std::string& path, int unit, InputParameters& p) {
  TextReader file;
  if (!file.open(path, unit)) return KparmStatus::CannotRead;
  std::string line;
  switch (file.getline(line)) {
    case TextReader::Status::Ok:
      break;
    case TextReader::Status::End:
      return KparmStatus::Inconsistent;  // no first line: nothing to compare
    case TextReader::Status::Error:
      return KparmStatus::CannotRead;
  }
  const std::string_view word = first_word(first_columns(line));
  if (word.empty()) return KparmStatus::Inconsistent;
  if (word != trim_right(first_columns(p.IMAGE_DIRECTORY))) return KparmStatus::Inconsistent;

  int32_t NIMG = p.NIMG, NSEG = p.NSEG, NX = p.NX, NY = p.NY;
  float QX = p.QX, QY = p.QY;
  int32_t SPACE_GROUP_NUMBER = p.SPACE_GROUP_NUMBER;
  float OSCILLATION_RANGE = p.OSCILLATION_RANGE;
  std::array<float, 3> ROTATION_AXIS = p.ROTATION_AXIS;
  // The end of the file is no error here: what was not read stays.
  if (read_list(file, NIMG, NSEG, NX, NY, QX, QY) == ReadStatus::Error ||
      read_list(file, SPACE_GROUP_NUMBER) == ReadStatus::Error ||
      read_list(file, OSCILLATION_RANGE, ROTATION_AXIS[0], ROTATION_AXIS[1], ROTATION_AXIS[2]) ==
          ReadStatus::Error) {
    return KparmStatus::CannotRead;
  }
  if (NSEG != p.NSEG || NX < 1 || NY < 1) return KparmStatus::Inconsistent;
  p.NIMG = NIMG;
  p.NX = NX;
  p.NY = NY;
  p.QX = QX;
  p.QY = QY;
  p.SPACE_GROUP_NUMBER = SPACE_GROUP_NUMBER;
  p.OSCILLATION_RANGE = OSCILLATION_RANGE;
  p.ROTATION_AXIS = ROTATION_AXIS;
  return KparmStatus::Ok;
}

void clamp_background_range(InputParameters& p) {
  auto& r = p.BACKGROUND_RANGE;
  if (r[0] < 1 || r[1] < r[0] || r[1] > p.NIMG) r = {1, std::min(p.NIMG, 100)};
}

}  // namespace zirp
