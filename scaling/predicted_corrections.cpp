// Predicted corrections of the observations (see predicted_corrections.hpp).
#include "scaling/predicted_corrections.hpp"

#include <array>
#include <vector>

#include "lib/still_model.hpp"

namespace zirp {

// Recomputes the predicted position and correction factor of observations from the current image
// parameters and the segment geometry of their file. ffcorfac first sets the image's whole range
// to -1 and then fills in the observations that pass, so a repeated call replaces earlier values,
// rejections included. predict_corrections applies it to the included images of the job; the
// post-refinement cycles call ffcorfac themselves with other limits.
void ffcorfac(const InputFileData& file, const ImageParameters& image, float qx, float qy,
              std::span<const ObservedIndices> hkl, std::span<ObservationRecord> rec,
              float min_fraction, float min_geometric_factor) {
  const size_t first = static_cast<size_t>(image.obs_offset);
  const size_t count = static_cast<size_t>(image.obs_count);
  for (size_t o = first; o < first + count; ++o) {
    ObservationRecord& r = rec[o];
    r.XCAL = r.YCAL = r.Q = -1.0f;
  }
  const int32_t nseg = static_cast<int32_t>(file.segments.size());
  std::vector<double> predparm(static_cast<size_t>(PredparmLayout::size_of(nseg)));
  // The model parameters are set up once per image. If that fails, all its observations stay at
  // -1.
  if (setparm(file.FRACTION_OF_POLARIZATION, file.POLARIZATION_PLANE_NORMAL, image.DIFPARM, qx, qy,
              image, file.segments, predparm) != 0)
    return;
  const RefPrep prep{};
  std::array<double, 3> der{};
  StillPrediction pred;
  for (size_t o = first; o < first + count; ++o) {
    const ObservedIndices& h = hkl[o];
    const int32_t status = refi_grad({static_cast<double>(h[0]), static_cast<double>(h[1]),
                                      static_cast<double>(h[2])},
                                     h[3], -1, predparm, prep, 1, der, pred);
    // pred is reused from one observation to the next, so its values count only together with a
    // status of 0.
    if (pred.pfrac < min_fraction || pred.zeta < min_geometric_factor || status != 0) continue;
    ObservationRecord& r = rec[o];
    // The model gives mm: 86.0 mm at QX = 0.172 mm is pixel 500.
    r.XCAL = static_cast<float>(der[0] / qx);
    r.YCAL = static_cast<float>(der[1] / qy);
    r.Q = static_cast<float>(der[2]);
  }
}

void predict_corrections(ScalingJob& job) {
  for (const InputFileData& file : job.files)
    for (int32_t i = file.image_offset; i < file.image_offset + file.image_count; ++i) {
      if (job.alt[static_cast<size_t>(i)].CHOICE <= 0) continue;
      ffcorfac(file, job.images[static_cast<size_t>(i)], job.par.QX, job.par.QY, job.obs.indices,
               job.obs.records, job.par.MINIMUM_EWALD_OFFSET_CORRECTION, 0.05f);
    }
}

}  // namespace zirp
