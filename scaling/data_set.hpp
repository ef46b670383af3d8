// Data set assembly (rdint): all input files read one after another, the
// images of each file that disagree with the others on the incident beam
// (check_beam) or the detector origin (check_org) set aside, every other
// image's alternative indexings found (in parallel over the file's images),
// the median cell of the data set formed (medcell), and each image left
// with the alternatives whose cell agrees with the median cell within
// max(MAX_CELL_AXIS_ERROR x axis, 4 sigma) for the axes and
// MAX_CELL_ANGLE_ERROR for the angles (sigma: 1.4826 x the median r.m.s.
// misfit of the images' bases against the median cell).
//
// Image states (AlternativeIndexings::NALT): -1 beam outlier, -2 origin
// outlier, 0 no usable indexing, n > 0 accepted alternatives. Medians are
// K-th smallest values found by selection (lib/robust_stats.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lib/unit_cell.hpp"
#include "scaling/scaling_job.hpp"

namespace zirp {

// Reads every input file into the job's tables and leaves the median cell,
// the per-image cells and states, the compacted alternatives and the 1/d^2
// range in `job`; writes the per-file summaries, outlier tables, resolution
// range and median cell to the listing (the median cell also to standard
// output).
void rdint(ScalingJob& job);

// States of the file's images: 0, or -1 for an image whose unit beam
// direction lies at `tolerance` or more from the median direction (with 4
// images or more). Returns the median direction (0 when the beams sum to 0).
Vec3 check_beam(std::span<const ImageParameters> images, float tolerance,
                std::span<AlternativeIndexings> state);

struct OriginConsensus {
  std::array<float, 3> median{};  // ORGX, ORGY, F
  std::array<float, 3> spread{};  // 1.4826 x median absolute deviation
};

// Sets state -2 for images in state 0 whose ORGX, ORGY or F deviates from
// the median by more than 3.5 (in units of the spread when it exceeds 0.5).
OriginConsensus check_org(std::span<const ImageParameters> images,
                          std::span<AlternativeIndexings> state);

// Median cell of the images in state > 0 (their mean below 4 images, the
// one cell for one image, zero for none).
Cell medcell(std::span<const Cell> cells, std::span<const AlternativeIndexings> state);

}  // namespace zirp
