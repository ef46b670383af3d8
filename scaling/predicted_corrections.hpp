// Predicted position and correction factor of an image's observations
// (ffcorfac): XCAL, YCAL (pixels) and Q recomputed with the still model
// (lib/still_model.hpp) from the image's current parameters. An
// observation that cannot be predicted, or whose recorded fraction or
// geometric factor falls below the given limits, keeps XCAL = YCAL = Q =
// -1 and so drops out of every later use (all of them require Q > 0).
#pragma once

#include <span>

#include "scaling/scaling_job.hpp"

namespace zirp {

// The observations of `image` (its range of `hkl` and `rec`, the whole
// observation tables) predicted with the segment geometry and polarisation
// of its input file `file`; QX, QY in mm.
void ffcorfac(const InputFileData& file, const ImageParameters& image, float qx, float qy,
              std::span<const ObservedIndices> hkl, std::span<ObservationRecord> rec,
              float min_fraction, float min_geometric_factor);

// Every image with CHOICE > 0, file after file, predicted with the limits
// MINIMUM_EWALD_OFFSET_CORRECTION and 0.05 (after the initial scale
// factors, so that Q carries each image's scale).
void predict_corrections(ScalingJob& job);

}  // namespace zirp
