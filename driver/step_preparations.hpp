// What the driver prepares and checks itself around the jobs of a worker
// step: the minimum good-pixel count (FILTER), the pixel-to-laboratory
// matrices (COLSPOT), the image blocks and spots of SPOT.ZIRP, the origin
// corrected for the powder centre and the rotation vector (ZODUVA), the
// header of KPARM.ZIRP (INTEGRATE), and the background range once FILTER
// has changed the image count.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/input_parameters.hpp"
#include "lib/kparm_file.hpp"
#include "worker/integrate_hkl.hpp"

namespace zirp {

// GFRACT / ((2 NBX + 1)(2 NBY + 1)) x trusted pixels in single precision,
// the quotient first, truncated toward zero.
int32_t minimum_good_pixels(float GFRACT, int32_t NBX, int32_t NBY, int64_t trusted_pixels);

// Per segment the 3x3 matrix taking the pixel position (x, y, 1) to its
// laboratory vector in mm. False when the detector geometry is illegal
// (the angle of a pixel is not positive).
bool pixel_to_lab_matrices(const InputParameters& p, std::vector<std::array<float, 9>>& QEDSL);

// The image blocks of SPOT.ZIRP and the sum of their spot counts.
struct SpotListScan {
  enum class Status { Ok, CannotRead, WrongDirectory, NoSpots };
  Status status = Status::CannotRead;
  int32_t NIMG = 0;
  int32_t total_spots = 0;
};
// Reads `path` on file handle `unit`; line 1 must be the image directory.
SpotListScan scan_spot_list(const std::string& path, int unit, std::string_view IMAGE_DIRECTORY);

// ORGX, ORGY moved by the powder-centre correction of the beam direction
// (worker/run_detector.hpp), for the run's values.
std::array<float, 2> corrected_origin(const InputParameters& p);

// The steps that place pixels in the laboratory (COLSPOT, POWDER, ZODUVA
// and the sensor parallax of XYCORR) need the detector origin, and all but
// XYCORR the beam direction. These give the fatal message for such a
// keyword left out (ORGX=, ORGY= at kOriginNotGiven of
// worker/run_detector.hpp; INCIDENT_BEAM_DIRECTION= at
// 0, 0, 0), naming it; empty when it was given.
std::string missing_origin_message(const InputParameters& p);
std::string missing_beam_message(const InputParameters& p);

// ROTATION_AXIS times OSCILLATION_RANGE.
std::array<float, 3> rotation_vector(const InputParameters& p);

enum class KparmStatus { Ok, CannotRead, Inconsistent, IllegalSpaceGroup, Damaged, CutShort };
// Reads the header of the geometry file `path` on handle `unit`: line 1
// must begin with the image directory; lines 2 to 4 replace NIMG, NSEG, NX,
// NY, QX, QY, SPACE_GROUP_NUMBER, OSCILLATION_RANGE and ROTATION_AXIS (a
// file that ends early leaves the rest as it was). The segment count must
// be the run's own and NX, NY at least 1; nothing is replaced unless the
// whole header passes.
KparmStatus read_kparm_header(const std::string& path, int unit, InputParameters& p);

// The geometry file read whole, in one pass, as INTEGRATE takes it: the
// header as read_kparm_header reads it (its values replace those of p once
// it passes) with a space group the symmetry tables hold
// (IllegalSpaceGroup), then, when NIMG > 0, the NSEG segment lines and
// NIMG image blocks as the jobs read their shares of them, each line
// holding exactly its values, then nothing but blank lines. Damaged gives
// the first line that does not fit; CutShort the first line missing when
// the file ends before the last block.
struct KparmReading {
  KparmStatus status = KparmStatus::Ok;
  int64_t line = 0;
};
KparmReading read_kparm_file(const std::string& path, int unit, InputParameters& p);

// The header of KPARM.ZIRP (lib/kparm_file.hpp) of the run's values: the
// image directory, NIMG, NSEG, NX, NY, QX, QY, SPACE_GROUP_NUMBER,
// OSCILLATION_RANGE and ROTATION_AXIS.
KparmHeader kparm_header_of(const InputParameters& p);

// The run values of INTEGRATE.HKL's header (worker/integrate_hkl.hpp) of
// the run's keywords and the banner version; the date, the counts and the
// mean detector are left to the integration join.
HklRun hkl_run_of(const InputParameters& p, std::string_view version);

// BACKGROUND_RANGE = (1, min(NIMG, 100)) unless 1 <= first <= second <= NIMG.
void clamp_background_range(InputParameters& p);

}  // namespace zirp
