// Every reflection of one image integrated and written, and the image's
// listing block (see image_pipeline.hpp).
//
// With the refined geometry the still-image model of the image is set up
// (setparm: scale 1, B 0, the image's mosaicity and absorption). Each
// reflection of the labelled pixels, in segment and index order, is
// predicted (diffgeo), kept within twice its mosaic width of the Ewald
// sphere, and fitted with the average profile (estint) with its gain t,
// the mean of its pixels' positive gains. Accepted when its variance is
// positive, its observed profile fraction POBS reaches MINPK=/100, its
// centroid (for a positive intensity) lies within the position error of
// its prediction and the model gives its correction factors. The record:
//   IOBS = I / P' / t, SIGMA = sqrt(V + 0.0001 I^2) / P' / t, P' = min(POBS, 1)
// (I, V in pixel-value units, so IOBS and SIGMA are photons), XOBS, YOBS
// from estint, XCAL, YCAL from diffgeo, Q the model's correction product.
#include <algorithm>
#include <cmath>

#include "integration/image_pipeline.hpp"
#include "integration/profile_fitting.hpp"
#include "integration/profile_print.hpp"
#include "integration/reflection_geometry.hpp"
#include "lib/edit_format.hpp"
#include "lib/still_model.hpp"
#include "lib/text_fields.hpp"

namespace zirp {

bool ImagePipeline::integrate_reflections(ImageResult& slot, RecordWriter& bin) {
  slot.control[0] = kPredictionFailed;
  std::array<float, DifparmLayout::size> difparm{};
  using D = DifparmLayout;
  for (int i = 0; i < 3; ++i) difparm[D::s0 + i] = s0_[i];
  const ImageGeometry& g = slot.geometry;
  for (int i = 0; i < 9; ++i) difparm[D::basis + i] = g.basis[i];
  difparm[D::mosaicity] = P_[3];
  difparm[D::mosaicity + 1] = P_[4];
  difparm[D::air] = air_;
  difparm[D::sensor] = sensor_;
  difparm[D::scale] = 1.0f;
  difparm[D::bfactor] = 0.0f;
  for (int i = 0; i < 3; ++i) difparm[D::rotax + i] = rotax_[i];
  std::vector<double> predparm(
      static_cast<size_t>(PredparmLayout::size_of(static_cast<int32_t>(g.segments.size()))));
  if (setparm(in_.FRACTION_OF_POLARIZATION, in_.POLARIZATION_PLANE_NORMAL, difparm, run_.QX,
              run_.QY, g, g.segments, predparm) != 0) {
    return false;
  }

  const float mos1 = P_[3], mos2 = P_[4];
  const std::array<float, 3> w{P_[0], P_[1], P_[2]};
  const std::span<const float> profile = std::span<const float>(avg_).subspan(ng_, ng_);
  const float maxerr = in_.MAXIMUM_ERROR_OF_SPOT_POSITION;
  const RefPrep prep;
  std::array<double, 3 * DerRows::count> grad{};
  RecordBuilder record;
  int32_t written = 0, overloaded = 0;
  for (size_t s = 0; s < labels_.segments(); ++s) {
    const SegmentLab& lab = lab_[s];
    labels_.for_each_reflection(s, [&](LabelledReflection& group) {
      const std::array<int32_t, 3> h = image_indices(crystal_, group.h(), group.k(), group.l());
      const Vec3 q = matvec(rbasis_, Vec3{static_cast<float>(h[0]), static_cast<float>(h[1]),
                                          static_cast<float>(h[2])});
      Vec3 qt{};
      if (!diffraction_vector(q, qt)) return;
      const ReflectionPrediction d =
          diffgeo(s0_, run_.QX, run_.QY, lab.orgxl, lab.orgyl, lab.fl, lab.edl, qt);
      if (d.ier != 0) return;
      const float len = std::sqrt(dot(qt, qt));
      if (len * std::abs(d.angle) / kDegreesPerRadian > 2.0f * (mos1 + mos2 * len)) return;

      float gain_sum = 0.0f;
      int32_t gains = 0;
      for (const HklRecord& r : group.pixels()) {
        const int32_t value = pixels_[static_cast<size_t>(r[3] - 1) +
                                      static_cast<size_t>(run_.NX) * static_cast<size_t>(r[4] - 1)];
        const float g = gains_.at(r[3], r[4], value);
        if (g > 0.0f) {
          gain_sum += g;
          ++gains;
        }
      }
      const float t = gains > 1 ? gain_sum / static_cast<float>(gains) : gain_sum;
      if (!(t > 0.0f)) return;

      const ReflectionIntensity e =
          estint(group.pixels(), in_.SIGNAL_PIXEL, t, lab.qedsl, d.frame, run_.NX, pixels_,
                 run_.blank, run_.xy, prange_, w, n_, profile, in_.PROFILE_FITTING);
      if (!(e.v > 0.0f) || e.pobs < in_.MINPK / 100.0f) return;
      const float pobs = std::min(e.pobs, 1.0f);
      IntegratedReflection x;
      x.IOBS = e.i / pobs / t;
      x.SIGMA = std::sqrt(e.v + 0.0001f * e.i * e.i) / pobs / t;
      if (x.IOBS > 0.0f && e.xobs != 0.0f && e.yobs != 0.0f &&
          std::sqrt((e.xobs - d.x) * (e.xobs - d.x) + (e.yobs - d.y) * (e.yobs - d.y)) > maxerr) {
        return;
      }
      StillPrediction model;
      const DVec3 hkl{static_cast<double>(h[0]), static_cast<double>(h[1]),
                      static_cast<double>(h[2])};
      if (refi_grad(hkl, static_cast<int32_t>(s + 1), -1, predparm, prep, DerRows::count, grad,
                    model) != 0) {
        return;
      }
      x.H = h[0];
      x.K = h[1];
      x.L = h[2];
      x.ISEG = static_cast<int32_t>(s + 1);
      x.MAXC = e.maxc;
      x.POBS = pobs;
      x.XOBS = e.xobs;
      x.YOBS = e.yobs;
      x.XCAL = d.x;
      x.YCAL = d.y;
      x.Q = static_cast<float>(grad[2 * DerRows::count]);
      record.clear();
      put_reflection(record, x);
      bin.write(record);
      ++written;
      if (x.MAXC >= in_.OVERLOAD) ++overloaded;
    });
  }
  slot.control[0] = written;
  slot.control[5] = overloaded;
  slot.profile[1] = P_[0];
  slot.profile[2] = P_[1];
  slot.profile[3] = P_[2];
  slot.profile[4] = P_[3];
  slot.profile[5] = P_[4];
  return true;
}

void ImagePipeline::write_listing_block(const ImageResult& slot) {
  listing(
      fmt::format("(/,I8,' STRONG REFLECTIONS ON IMAGE ',(A),/,' Mosaicity: ',ES10.3,' + ',"
                  "ES10.3,'/resolution           ',/,' SEGMENT  NACC SDX(pixel) SDY(pixel) "
                  "SDZ(degrees)')",
                  slot.control[4], trim_right(file_), P_[3], P_[4]));
  for (size_t s = 0; s < rmsseg_.size(); ++s) {
    listing(fmt::format("(I8,I6,2(F9.2,2X),F11.3)", static_cast<int32_t>(s + 1), nused_[s],
                        rmsseg_[s][0], rmsseg_[s][1], rmsseg_[s][2]));
  }
  listing(" AVERAGE TWO-DIMENSIONAL PROFILE");
  pripro(task_.listing, n_, avg_);
  if (echo_) pripro(nullptr, n_, avg_);
}

}  // namespace zirp
