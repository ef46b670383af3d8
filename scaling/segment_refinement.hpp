// Refinement of the detector segments of one input file (segref, segshft):
// the spot positions of all the file's included images refined together
// for the position and orientation of each segment.
//
// Per observation: the reciprocal vector p = H a* + K b* + L c* turned at
// constant length in the plane of S0 and p onto the Ewald sphere, S = u p +
// v S0; in the detector frame (S_d) the ray meets segment s (axes x_s,
// y_s, n_s) at t S_d with t = (D.n_s)/(S_d.n_s), D = (-QX ORGX, -QY ORGY,
// F) + P the crystal-to-segment-origin vector, P = -QX ORGXS x_s -
// QY ORGYS y_s + FS n_s. Residuals (mm) r_x = t S_d.x_s - D.x_s - QX XOBS,
// r_y likewise. Observations beyond 3 x the image's RMSXY are left out.
//
// Per segment six parameters: 1-3 a translation of P along the detector
// axes (mm), 4-6 a small rotation of its axes about them (turning about the
// segment's pixel (0, 0)). Normal equations per segment (unit weights,
// divided by the count), scaled and damped by 0.001, solved by dgels. Up
// to 10 cycles; the geometry returned is the one measured with the
// smallest mean squared residual; from cycle 5 on the refinement stops
// when the largest rotation of the best cycle is below 0.0005 or four
// cycles have passed without improvement.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scaling/scaling_job.hpp"

namespace zirp {

// Segment parameter map: 6 entries per segment, 0 fixed or the running
// number within the segment (POSITION: slots 1-3; ORIENTATION: slots 4-6).
std::vector<int32_t> segment_parameter_map(std::span<const std::string> refine_segment);

struct SegmentEquations {
  std::array<double, 21> a{};   // packed normal matrix
  std::array<double, 6> b{};    // right-hand side
};

// Moves each segment with at least `min_count` observations by the solution
// of its equations (overwritten); writes the new geometry to `out` (a copy
// of `seg` for the others). Returns the largest rotation (sine). A map not
// numbered 1, 2, ... in slot order ends the process.
float segshft(std::span<const int32_t> map, int32_t min_count, std::span<const int32_t> counts,
              float qx, float qy, std::span<const DetectorSegment> seg,
              std::span<DetectorSegment> out, std::span<SegmentEquations> eq);

// Refines the segments of `file` with its included images. `rmsxy_in` is
// per global image (read); `rmsxy_out` (per global image) gets the file's
// images' r.m.s. position deviation (pixels) of the last evaluation;
// `counts` (NSEG) the accepted observations per segment of the returned
// geometry. Returns the number of cycles run.
int32_t segref(const ScalingJob& job, InputFileData& file, std::span<const float> rmsxy_in,
            std::span<int32_t> counts, std::span<float> rmsxy_out);

}  // namespace zirp
