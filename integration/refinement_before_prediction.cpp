// The integration pipeline's refinement of an image's geometry before its
// reflections are predicted, with the strong spots, mosaicity and average
// profile it rests on: the middle stage of the image pipeline
// (image_pipeline.hpp).
//
// Strong spots: every reflection of the labelled pixels measured by
// spotsize; one whose centroid lies within MAXIMUM_ERROR_OF_SPOT_POSITION=
// of its prediction gives the observation (|q'|, |q'| ANGLE) of its
// distance from the Ewald sphere and its two angular spreads. The mean
// spreads (or BEAM_DIVERGENCE_E.S.D.=) are the first profile widths, the
// profile range is BEAM_DIVERGENCE=/2 or six times their quadratic sum,
// and the mosaicity (MOS1, MOS2) is REFLECTING_RANGE_E.S.D.= or the
// likelihood fit of mosy.
// Profiles: every reflection with a class-2 pixel that lies within twice
// its mosaic width of the Ewald sphere, has at least 5 background pixels,
// signal, no overloaded pixel and a centroid within the position error of
// its prediction gives its profile (pix2ewald); addprof averages them.
// Refinement before prediction: refxytau against the profile reflections'
// centroids; the refined beam, crystal and detector replace the image's
// geometry, which the reflection stage (reflection_records.cpp) predicts
// with.
#include <algorithm>
#include <cmath>

#include "integration/average_profile.hpp"
#include "integration/image_pipeline.hpp"
#include "integration/reflection_geometry.hpp"
#include "integration/spot_size.hpp"
#include "lib/geometry_refinement.hpp"
#include "lib/rotations.hpp"

namespace zirp {
namespace {

float squared_distance(float x1, float y1, float x2, float y2) {
  return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}

}  // namespace

bool ImagePipeline::diffraction_vector(const Vec3& q, Vec3& qt) const {
  if (!rotation_) {
    qt = q;
    return true;
  }
  const AxisTurn t = rotlaueq(rotation_frame_, s0_, q);
  if (t.ier != 0 || t.zeta < in_.MINIMUM_ZETA) return false;
  const float half = 0.5f * run_.rotation_range;
  const float angle = std::clamp(t.angle, -half, half) / kDegreesPerRadian;
  Mat3 r{};
  rotmat(run_.rotation_axis, std::cos(angle), std::sin(angle), r);
  qt = matvec(r, q);
  return true;
}

bool ImagePipeline::has_strong_pixel(std::span<const LabelRun> runs) const {
  return std::any_of(runs.begin(), runs.end(), [&](const LabelRun& r) {
    const int8_t* c = cls_.data() + static_cast<size_t>(r[3] - 1) +
                      static_cast<size_t>(run_.NX) * static_cast<size_t>(r[4] - 1);
    return std::any_of(c, c + r[5], [](int8_t v) { return v >= 2; });
  });
}

bool ImagePipeline::measure_strong_spots(ImageResult& slot) {
  strong_.clear();
  double sum1 = 0.0, sum2 = 0.0;
  const float maxerr2 = in_.MAXIMUM_ERROR_OF_SPOT_POSITION * in_.MAXIMUM_ERROR_OF_SPOT_POSITION;
  for (size_t s = 0; s < labels_.segments() && strong_.size() < kMaxStrongSpots; ++s) {
    const SegmentLab& lab = lab_[s];
    labels_.for_each_reflection(s, [&](LabelledReflection& group) {
      // Without a pixel of class 2 spotsize finds no signal: the group is
      // not measured.
      if (strong_.size() >= kMaxStrongSpots || !has_strong_pixel(group.runs())) return;
      Vec3 qt{};
      if (!diffraction_vector(reduced_vector(group), qt)) return;
      const SpotSize sp =
          spotsize(run_.NX, run_.xy, pixels_, run_.blank, cls_, group.pixels(), qt, s0_, lab.qedsl,
                   lab.edl, run_.QX, run_.QY, lab.orgxl, lab.orgyl, lab.fl);
      if (sp.ier != 0 || squared_distance(sp.xobs, sp.yobs, sp.xcal, sp.ycal) > maxerr2) return;
      const float len = std::sqrt(dot(qt, qt));
      strong_.push_back({len, len * sp.angle / kDegreesPerRadian});
      sum1 += sp.spread[0];
      sum2 += sp.spread[1];
    });
  }
  slot.control[3] = static_cast<int32_t>(strong_.size());
  if (strong_.empty()) return false;

  const double n = static_cast<double>(strong_.size());
  float m1 = static_cast<float>(sum1 / n), m2 = static_cast<float>(sum2 / n);
  if (in_.BEAM_DIVERGENCE_E_S_D > 0.0f) m1 = m2 = in_.BEAM_DIVERGENCE_E_S_D;
  prange_ =
      in_.BEAM_DIVERGENCE > 0.0f ? 0.5f * in_.BEAM_DIVERGENCE : 6.0f * std::sqrt(m1 * m1 + m2 * m2);
  std::array<float, 2> mos{};
  if (in_.REFLECTING_RANGE_E_S_D[0] > 0.0f) {
    mos = in_.REFLECTING_RANGE_E_S_D;
  } else {
    mos = mosy(strong_);
  }
  P_ = {m1, m2, 0.0f, mos[0], mos[1]};
  slot.profile = {prange_, m1, m2, 0.0f, mos[0], mos[1]};
  return prange_ > 0.0f && m1 > 0.0f && m2 > 0.0f && mos[0] > 0.0f;
}

bool ImagePipeline::collect_profiles(ImageResult& slot) {
  const size_t slot_size = 2 * ng_;
  const float mos1 = P_[3], mos2 = P_[4];
  const float maxerr2 = in_.MAXIMUM_ERROR_OF_SPOT_POSITION * in_.MAXIMUM_ERROR_OF_SPOT_POSITION;
  ph_.clear();
  pk_.clear();
  pl_.clear();
  pseg_.clear();
  pxobs_.clear();
  pyobs_.clear();
  for (size_t s = 0; s < labels_.segments(); ++s) {
    const SegmentLab& lab = lab_[s];
    labels_.for_each_reflection(s, [&](LabelledReflection& group) {
      if (!has_strong_pixel(group.runs())) return;
      Vec3 qt{};
      if (!diffraction_vector(reduced_vector(group), qt)) return;
      const ReflectionPrediction d =
          diffgeo(s0_, run_.QX, run_.QY, lab.orgxl, lab.orgyl, lab.fl, lab.edl, qt);
      if (d.ier != 0) return;
      const float len = std::sqrt(dot(qt, qt));
      if (len * std::abs(d.angle) / kDegreesPerRadian > 2.0f * (mos1 + mos2 * len)) return;
      const size_t kept = ph_.size();
      if (slots_.size() < (kept + 1) * slot_size) slots_.resize((kept + 1) * slot_size);
      const ReflectionProfile rp =
          pix2ewald(group.pixels(), cls_, lab.qedsl, d.frame, run_.NX, pixels_, run_.xy, prange_,
                    n_, std::span<float>(slots_).subspan(kept * slot_size, slot_size));
      if (rp.nback < 5 || rp.nsigpix <= 0 || rp.maxc >= in_.OVERLOAD) return;
      if (squared_distance(rp.xobs, rp.yobs, d.x, d.y) > maxerr2 || kept >= kMaxProfiles) return;
      const std::array<int32_t, 3> h = image_indices(crystal_, group.h(), group.k(), group.l());
      ph_.push_back(static_cast<int16_t>(h[0]));
      pk_.push_back(static_cast<int16_t>(h[1]));
      pl_.push_back(static_cast<int16_t>(h[2]));
      pseg_.push_back(static_cast<int16_t>(s + 1));
      pxobs_.push_back(rp.xobs);
      pyobs_.push_back(rp.yobs);
    });
  }
  slot.control[4] = static_cast<int32_t>(ph_.size());
  return !ph_.empty();
}

bool ImagePipeline::average_profile() {
  const auto nr = static_cast<int32_t>(ph_.size());
  const ProfileAverage a =
      addprof(prange_, n_, static_cast<int32_t>(ng_), nr,
              std::span<const float>(slots_).first(ph_.size() * 2 * ng_), in_.CUT / 100.0f, avg_);
  P_[0] = a.w[0];
  P_[1] = a.w[1];
  P_[2] = a.w[2];
  return a.nprof >= 1 && P_[0] > 0.0f && P_[1] > 0.0f && std::abs(P_[2]) <= 1.0f && P_[3] > 0.0f;
}

bool ImagePipeline::refine_before_prediction(ImageResult& slot) {
  slot.control[0] = kRefinementFailed;
  RefinementRequest req;
  req.maxcyc = 150;
  req.refine = in_.REFINE_ZODUVA;
  req.refjobs = refjobs_;
  req.minsegobs = 1000;
  req.abstyp = crystal_.abstyp;
  req.ics = crystal_.ics;
  req.qx = run_.QX;
  req.qy = run_.QY;
  req.maxerr = in_.MAXIMUM_ERROR_OF_SPOT_POSITION;
  req.rotax = rotax_;
  const IndexedSpots spots{ph_, pk_, pl_, pseg_, pxobs_, pyobs_};
  // The slot keeps its geometry unless the refinement succeeds.
  ImageGeometry geom = slot.geometry;
  geom.beam = s0_;
  CrystalOrientation crystal{crystal_.u, crystal_.rcell};
  RefinementStats stats;
  stats.rmsseg = rmsseg_;
  stats.nused = nused_;
  std::fill(rmsseg_.begin(), rmsseg_.end(), Vec3{});
  std::fill(nused_.begin(), nused_.end(), 0);
  const int32_t status = refxytau(req, spots, geom, crystal, stats);

  rbasis_ = matmul(crystal.umat, setmat(crystal.rcell));
  const Inverse3 basis = real_basis(rbasis_);
  if (status <= 0 || !(basis.det > 0.0f)) return false;
  s0_ = geom.beam;
  if (rotation_) {
    Vec3 x{};
    if (gonsys(run_.rotation_axis, s0_, x, rotation_frame_) != 0) return false;
  }
  if (!(det2lab(run_.QX, run_.QY, geom, lab_) >
        0.0f)) {
    return false;
  }
  geom.basis = basis.b;
  slot.geometry = std::move(geom);
  return true;
}

}  // namespace zirp
