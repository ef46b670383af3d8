// The records that an INTEGRATE job writes and the driver's join reads
// (framed records, lib/record_file.hpp), defined once for both sides:
//
//   IntegratedReflection, 52 bytes (bin_nnkk.tmp, bin2_nn.tmp): int32 H, K,
//     L, ISEG (1-based), MAXC; float32 IOBS, SIGMA, POBS, XOBS, YOBS, XCAL,
//     YCAL, Q.
//   ImageResult, NAMLEN + 148 + 48 NSEG bytes (bin1_nn.tmp): the image name
//     (NAMLEN characters, blank-padded); float32 wavelength, incident beam
//     (3), basis a, b, c (9), ORGX, ORGY, F, detector frame (9, columns
//     X-axis, Y-axis, normal), per segment ORGX (NSEG), ORGY (NSEG),
//     distance (NSEG) and frame (9 per segment, segment by segment); int32
//     IMAGE_CONTROL counts (6); float32 profile parameters (6).
//
// IMAGE_CONTROL: reflection records written for the image (negative: the
// image failed: -1 unreadable, -2 geometry or crystal set-up, -3
// refinement, -4 prediction set-up), background pixels, spot pixels,
// strong spots, spot profiles, overloaded records. Profile parameters:
// profile range (degrees), two profile widths (degrees), profile
// correlation, MOS1 (1/Angstrom), MOS2 (radians).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/image_geometry.hpp"
#include "lib/record_file.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

// The job's reflection file bin2_nn.tmp and its tasks' pieces bin_nnkk.tmp;
// its image results go to bin1_nn.tmp (kStepResultPrefix of
// worker/job_files.hpp).
inline constexpr std::string_view kReflectionJobPrefix = "bin2_";
inline constexpr std::string_view kReflectionTaskPrefix = "bin_";

struct IntegratedReflection {
  int32_t H = 0, K = 0, L = 0;
  int32_t ISEG = 0;  // detector segment, 1-based
  int32_t MAXC = 0;  // largest pixel value
  float IOBS = 0.0f, SIGMA = 0.0f, POBS = 0.0f;
  float XOBS = 0.0f, YOBS = 0.0f, XCAL = 0.0f, YCAL = 0.0f;
  float Q = 0.0f;
};
inline constexpr size_t kIntegratedReflectionBytes = 5 * 4 + 8 * 4;

void put_reflection(RecordBuilder& b, const IntegratedReflection& r);
// False unless `record` is exactly one reflection.
bool get_reflection(std::span<const std::byte> record, IntegratedReflection& r);

// The per-image result of an INTEGRATE job: the image's geometry (refined
// when the refinement succeeded; its NSEG segments in the record), its
// counts and profile parameters. The image blocks of INTEGRATE.HKL hold
// the same values without the segments.
struct ImageResult {
  std::string name;
  ImageGeometry geometry;
  std::array<int32_t, 6> control{};
  std::array<float, 6> profile{};
};

size_t image_result_bytes(size_t NAMLEN, size_t NSEG);

void put_image_result(RecordBuilder& b, const ImageResult& r, size_t NAMLEN);
// Reads a record of image_result_bytes(NAMLEN, NSEG) bytes, NSEG being the
// number of segments r's geometry holds; false for any other length.
bool get_image_result(std::span<const std::byte> record, size_t NAMLEN, ImageResult& r);

}  // namespace zirp
