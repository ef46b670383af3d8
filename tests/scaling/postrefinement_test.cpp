// Post-refinement against the truth of simulated stills
// (postref_fixture.hpp): slot rules, the step's derivatives against
// central differences under the shifts it applies, the statuses of a
// single image's refinement, recovery of each image's parameters, whole
// post-refinement cycles with the internal reference, the error scales and
// the final outlier pass, and the refinement of a moved detector segment.
#include <gtest/gtest.h>

#include <cmath>

#include "engine_setup.hpp"
#include "lib/still_model.hpp"
#include "postref_fixture.hpp"
#include "scaling/image_postrefinement.hpp"
#include "scaling/postrefinement.hpp"
#include "scaling/predicted_corrections.hpp"
#include "scaling/segment_refinement.hpp"

namespace zirp {
namespace {

using test::Scene;
using test::ScenePlan;

// Walks the slot array in ascending order and collects the slots with a positive entry, so both
// the choice of free slots and the numbering refine_slots gives them are checked.
TEST(RefineSlots, GroupsAndObservationRule) {
  struct Case {
    const char* refjob;
    // ics decides how many cell slots CELL frees: none for 0, slots 10 to 12 for 4, and all of 10
    // to 15 for 1. n4 limits the total: the k-th free slot survives only while n4 >= 3k, so n4 = 5
    // keeps SKALA (3) and drops B-FACTOR (6).
    int32_t ics, n4;
    // POSITION gives way to the groups named with it: with BEAM slots 16 and 17 are not freed,
    // with CELL slot 18 is not, and with both none of the three is.
    std::vector<int32_t> free;  // 1-based slots left, in order
  } cases[] = {
      {" SKALA", 4, 100, {1}},
      {" POSITION BEAM", 4, 100, {5, 6, 18}},
      {" POSITION CELL", 4, 100, {10, 11, 12, 16, 17}},
      {" POSITION", 4, 100, {16, 17, 18}},
      {" POSITION BEAM CELL", 4, 100, {5, 6, 10, 11, 12}},
      {" CELL", 0, 100, {}},
      {" CELL", 1, 100, {10, 11, 12, 13, 14, 15}},
      // 20 usable observations: 18 >= 3 x 6 keeps six, 20 < 21 drops the rest.
      {" SKALA BEAM ORIENTATION B-FACTOR MOSAICITY", 4, 20, {1, 2, 3, 4, 5, 6}},
      {" SKALA B-FACTOR", 4, 5, {1}},
      {" NOTHING", 4, 100, {}},
  };
  for (const Case& c : cases) {
    const auto refg = refine_slots(c.refjob, c.ics, c.n4);
    std::vector<int32_t> got;
    for (int32_t s = 0; s < kPostrefSlots; ++s)
      if (refg[static_cast<size_t>(s)] > 0) {
        // Pushed before the check below, so that got.size() is already the 1-based number this
        // slot must carry. A gap or a repeat in the numbering fails even where the set of slots is
        // right.
        got.push_back(s + 1);
        EXPECT_EQ(refg[static_cast<size_t>(s)], static_cast<int32_t>(got.size())) << c.refjob;
      }
    EXPECT_EQ(got, c.free) << c.refjob;
  }
}

// The derivative the step uses for each slot equals the central difference
// of x, y and Q under the shift refi_shft applies for that slot.
TEST(RefiShft, SlotDerivativesMatchTheAppliedShift) {
  const float c20 = std::cos(20.0f * float(M_PI) / 180.0f), s20 = std::sin(20.0f * float(M_PI) / 180.0f);
  // Three detector frames: aligned with the laboratory axes, turned by 180 degrees about x, and
  // turned by 20 degrees about y. The last one mixes x and z, so a derivative that leaves out an
  // axis of the frame shows up there.
  const std::vector<Mat3> frames{identity3<float>(), Mat3{1, 0, 0, 0, -1, 0, 0, 0, -1},
                                 Mat3{c20, 0, -s20, 0, 1, 0, s20, 0, c20}};
  for (size_t f = 0; f < frames.size(); ++f) {
    ScenePlan plan;
    plan.images = 1;
    plan.ed = frames[f];
    plan.max_obs = 40;
    Scene sc = test::make_scene(plan);
    ScalingJob& job = sc.job;
    const ImageParameters& im = job.images[0];
    const InputFileData& file = job.files[0];
    std::vector<double> p(static_cast<size_t>(PredparmLayout::size_of(1)));
    // The parameter vector is filled from the true parameters of the image, not from its starting
    // values, and for a single segment, which is why size_of(1) is enough.
    ASSERT_EQ(setparm(file.FRACTION_OF_POLARIZATION, file.POLARIZATION_PLANE_NORMAL, sc.truth[0], 0.172f, 0.172f,
                      im, file.segments, p),
              0);
    const std::string refjob = " CELL";
    RefPrep prep;
    // The cell preparation must report three free cell parameters, matching slots 10 to 12 in the
    // list below; slots 13 to 15 are therefore not tested.
    const int32_t ncell = refprep(refjob, 4, {p[10], p[11], p[12]},
                                  {p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21]}, prep);
    ASSERT_EQ(ncell, 3);
    int checked = 0;
    for (int32_t o = 0; o < im.obs_count && checked < 5; ++o, ++checked) {
      const ObservedIndices& h = job.obs.indices[static_cast<size_t>(o)];
      const DVec3 hkl{double(h[0]), double(h[1]), double(h[2])};
      // Three columns of 22 entries for x, y and Q. The first entry of each column is the value
      // itself, so der[44] is Q, and the derivatives follow it.
      std::array<double, 66> der{};
      StillPrediction pred;
      ASSERT_EQ(refi_grad(hkl, 1, ncell, p, prep, 22, der, pred), 0);
      for (int32_t slot : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18}) {
        // The step depends on the slot: 1e-4 for slots 1 and 2, 1e-3 from slot 16 on, and 1e-6 for
        // the others. It has to stay small enough for the difference to be linear and large enough
        // to stand clear of rounding.
        const double delta = slot <= 2 ? 1e-4 : slot <= 4 ? 1e-6 : slot >= 16 ? 1e-3 : 1e-6;
        std::array<double, 3> plus{}, minus{};
        // Each sign starts again from the unshifted p and writes to its own next, so the two
        // points lie symmetrically about p and the second-order error cancels in the difference.
        for (int sign : {1, -1}) {
          std::array<int32_t, kPostrefSlots> refg{};
          // Makes the tested slot the only free one, with number 1, which reduces the normal
          // equations to one equation in a[0] and b[0].
          refg[static_cast<size_t>(slot - 1)] = 1;
          std::array<double, packed_size(kPostrefSlots)> a{};
          std::array<double, kPostrefSlots> b{};
          a[0] = 1.0;
          // With a[0] = 1 the solution is the wanted shift of plus or minus delta. The quotient
          // below divides by 2 * delta without the 1.001; even if that factor reached the result
          // in full it would be 0.1 percent, well under the 2 percent tolerance.
          b[0] = 1.001 * sign * delta;
          std::vector<double> next(p.size());
          ASSERT_GE(refi_shft(refg, ncell, prep, p, next, a, b), 0.0);
          std::array<double, 3> v{};
          // With ncell = -1 and a column length of 1 only the values are returned, so v holds x, y
          // and Q at the shifted parameters.
          ASSERT_EQ(refi_grad(hkl, 1, -1, next, RefPrep{}, 1, v, pred), 0);
          (sign > 0 ? plus : minus) = v;
        }
        for (int c = 0; c < 3; ++c) {
          const double numeric = (plus[static_cast<size_t>(c)] - minus[static_cast<size_t>(c)]) / (2 * delta);
          const double analytic = slot_derivative(der.data() + 22 * c, slot, p);
          // The tolerance is relative to the larger derivative, with a floor for slots that hardly
          // affect a column: 1e-4 for x and y, a thousandth of Q for Q. If both derivatives of x
          // are 0, the allowed difference is still 0.02 * 1e-4 = 2e-6 and not zero.
          const double scale = std::max({std::fabs(numeric), std::fabs(analytic), c == 2 ? 1e-3 * std::fabs(der[44]) : 1e-4});
          EXPECT_NEAR(analytic, numeric, 0.02 * scale) << "frame " << f << " slot " << slot << " column " << c;
        }
      }
    }
  }
}

// Lets refxyi run directly on one image with reference arrays and shell scales chosen by the test,
// without a whole postrefine run around it.
PostrefTables tables(const ScalingJob& job, const std::vector<float>& ref1, const std::vector<float>& ref2,
                     const std::vector<float>& scale) {
  return {job.obs.indices, job.obs.records, job.okeys.chosen, ref1, ref2, job.keys.shell, scale,
          job.par.QX, job.par.QY, 4, 0};
}

// NACC carries the outcome: positive for a refined image, 0 for one that is passed over, and
// negative for a failure, with a different value for bad geometry (-1), unusable parameters (-2),
// a failed step (-3) and a missing beam (-4).
TEST(Refxyi, StatusesOfSingleImages) {
  ScenePlan plan;
  plan.images = 1;
  plan.max_obs = 60;
  Scene base = test::make_scene(plan);
  // Both arrays are indexed by unique reflection. A zero in ref2 means that there is no reference,
  // so reflections that no observation points to stay out of the refinement.
  std::vector<float> ref1(static_cast<size_t>(base.job.keys.NSLOT), 0.0f), ref2 = ref1;
  for (size_t o = 0; o < base.true_full.size(); ++o) {
    // The entries of chosen are 1-based, hence the u - 1 below. Values are assigned and not
    // summed, so a reflection observed several times still has weight 1.
    const int32_t u = base.job.okeys.chosen[o];
    ref1[static_cast<size_t>(u - 1)] = base.true_full[o];
    ref2[static_cast<size_t>(u - 1)] = 1.0f;
  }
  const std::vector<float> ones(kResolutionShells, 1.0f);
  struct Case {
    const char* what;
    // Alters the scene or the choice before the refinement. The cases with six and seven
    // observations enclose the smallest number that is accepted.
    void (*change)(ScalingJob&, int32_t&);
    int32_t nacc;  // expected; 1 = positive
  } cases[] = {
      {"refined", [](ScalingJob&, int32_t&) {}, 1},
      {"six observations", [](ScalingJob& j, int32_t&) { j.images[0].obs_count = 6; }, 0},
      {"seven observations", [](ScalingJob& j, int32_t&) { j.images[0].obs_count = 7; }, 1},
      {"not taking part", [](ScalingJob&, int32_t& choice) { choice = 0; }, 0},
      {"no usable observation", [](ScalingJob& j, int32_t&) { for (auto& r : j.obs.records) r.XOBS = -1.0f; }, 0},
      {"bad pixel size", [](ScalingJob& j, int32_t&) { j.par.QX = 0.0f; }, -1},
      {"left-handed basis", [](ScalingJob& j, int32_t&) { for (int i = 3; i < 6; ++i) j.images[0].DIFPARM[static_cast<size_t>(i)] *= -1.0f; }, -1},
      {"no mosaicity", [](ScalingJob& j, int32_t&) { j.images[0].DIFPARM[DifparmLayout::mosaicity] = 0.0f; }, -2},
      {"no scale", [](ScalingJob& j, int32_t&) { j.images[0].DIFPARM[DifparmLayout::scale] = 0.0f; }, -2},
      {"no beam", [](ScalingJob& j, int32_t&) { for (int i = 0; i < 3; ++i) j.images[0].DIFPARM[static_cast<size_t>(i)] = 0.0f; }, -4},
      // An undefined spot position makes the objective undefined: a failed step.
      {"failed step", [](ScalingJob& j, int32_t&) { for (auto& r : j.obs.records) r.XOBS = std::nanf(""); }, -3},
  };
  for (const Case& c : cases) {
    // Every case gets its own scene, because the change and the refinement both write to the job.
    // The reference built from base fits it only because the same plan yields the same scene
    // again.
    Scene sc = test::make_scene(plan);
    int32_t choice = 1;
    c.change(sc.job, choice);
    // Must follow the change, so that the predicted corrections belong to the altered job that
    // refxyi sees.
    predict_corrections(sc.job);
    PostrefWork work;
    // Copied before the call, since refxyi updates DIFPARM in place; a failed step has to leave
    // these values exactly as they were.
    const Difparm before = sc.job.images[0].DIFPARM;
    const PostrefResult r = refxyi(tables(sc.job, ref1, ref2, ones), " SKALA ORIENTATION", 1, choice,
                                      kPostrefSteps, sc.job.files[0], sc.job.images[0], work);
    if (c.nacc > 0) {
      EXPECT_GT(r.NACC, 0) << c.what;
      EXPECT_GE(r.MAXGRAD, 0.0f) << c.what;
    } else {
      EXPECT_EQ(r.NACC, c.nacc) << c.what;
      if (c.nacc == -3) { EXPECT_EQ(sc.job.images[0].DIFPARM, before) << c.what; }
    }
  }
}

TEST(Refxyi, RecoversEachImagesParametersAgainstAnExactReference) {
  ScenePlan plan;
  plan.images = 4;
  Scene sc = test::make_scene(plan);
  test::use_true_reference(sc);
  ScalingJob& job = sc.job;
  // Scale and B-factor are settled first, so that the second cycle, which frees all groups, starts
  // with intensities already close to the reference.
  job.par.POSTREFINE = {" SKALA B-FACTOR", " SKALA BEAM ORIENTATION CELL B-FACTOR MOSAICITY"};
  const PostrefinementResult res = postrefine(job);
  for (size_t i = 0; i < job.images.size(); ++i) {
    const Difparm& d = job.images[i].DIFPARM;
    const Difparm& t = sc.truth[i];
    EXPECT_GT(res.image[i].NACC, 50) << i;
    // The scale can be compared directly here because the external reference fixes the absolute
    // level; with an internal reference only ratios between images are determined.
    EXPECT_NEAR(d[DifparmLayout::scale] / t[DifparmLayout::scale], 1.0, 0.02) << i;
    EXPECT_NEAR(d[DifparmLayout::bfactor], t[DifparmLayout::bfactor], 1.0) << i;
    EXPECT_LT(test::orientation_error_deg(d, t), 0.02) << i;
    EXPECT_NEAR(d[DifparmLayout::mosaicity] / t[DifparmLayout::mosaicity], 1.0, 0.1) << i;
  }
}

// Correlation of sum(IOBS)/sum(Q) per reflection with the truth.
double merged_cc(const Scene& sc) {
  ReferenceIntensities ref;
  // Merges the job in its present state, so the result describes the refinement only when this is
  // called after postrefine.
  genref(sc.job, ref);
  // -1 marks reflections without an observation; they are skipped below together with those whose
  // merged weight is zero.
  std::vector<double> truth(ref.ref1.size(), -1.0);
  for (size_t o = 0; o < sc.true_full.size(); ++o) truth[static_cast<size_t>(sc.job.okeys.chosen[o] - 1)] = sc.true_full[o];
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
  for (size_t k = 0; k < ref.ref1.size(); ++k) {
    // Written as a negated comparison so that a NaN weight is skipped as well.
    if (!(ref.ref2[k] > 0.0f) || truth[k] < 0.0) continue;
    const double x = ref.ref1[k], y = truth[k];
    sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y, n += 1;
  }
  // Pearson correlation from running sums, insensitive to a common factor on either side. For x =
  // 1, 2 and y = 2, 4 the numerator is 10 - 3 * 6 / 2 = 1 and the root is sqrt(0.5 * 2) = 1,
  // giving 1. Without any reflection the result is NaN, which fails both comparisons in the test
  // below.
  return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
}

TEST(Postrefine, CyclesWithTheInternalReferenceApproachTheTruth) {
  ScenePlan plan;
  plan.images = 100;
  plan.max_obs = 200;
  plan.d_min = 3.0;
  plan.noise = 0.02;
  plan.pos_noise_px = 0.1;
  // A baseline from the same plan, refined in scale only; the full cycles must do better than this
  // on equal data.
  Scene skala_only = test::make_scene(plan);
  skala_only.job.par.POSTREFINE = {" SKALA"};
  postrefine(skala_only.job);
  const double cc_skala = merged_cc(skala_only);

  Scene sc = test::make_scene(plan);
  ScalingJob& job = sc.job;
  // The full cycle twice: the second works against a reference built from
  // the refined images.
  job.par.POSTREFINE = {" SKALA B-FACTOR", " SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL",
                        " SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL"};
  const PostrefinementResult res = postrefine(job);
  const double cc = merged_cc(sc);
  EXPECT_GT(cc, cc_skala);
  EXPECT_GE(cc, 0.999);

  // Relative scales and B-factors: against image 1, B at median 0.
  const Difparm& d0 = job.images[0].DIFPARM;
  const Difparm& t0 = sc.truth[0];
  int accepted = 0;
  for (size_t i = 0; i < job.images.size(); ++i) {
    // Images that were not accepted have no meaningful parameters to compare. The count after the
    // loop still demands that none was skipped.
    if (job.alt[i].CHOICE <= 0) continue;
    ++accepted;
    const Difparm& d = job.images[i].DIFPARM;
    const Difparm& t = sc.truth[i];
    // Scales and B-factors are found up to one common factor exp(B s^2).
    const double rel = (d[DifparmLayout::scale] / d0[DifparmLayout::scale]) / (t[DifparmLayout::scale] / t0[DifparmLayout::scale]);
    // Dividing by image 1 removes the free overall factor: found scales of 2.2 and 2.0 against
    // true ones of 1.1 and 1.0 give exactly 1.
    EXPECT_NEAR(rel, 1.0, 0.02) << i;
    // B-factors are compared as differences from image 1, since a common B shifts all of them by
    // the same amount.
    EXPECT_NEAR(d[DifparmLayout::bfactor] - (d0[DifparmLayout::bfactor]), t[DifparmLayout::bfactor] - t0[DifparmLayout::bfactor], 1.0) << i;
    // Against an internal reference of about five measurements per
    // reflection (the exact reference above reaches 0.02 degree).
    EXPECT_LT(test::orientation_error_deg(d, t), 0.03) << i;
    EXPECT_NEAR(d[DifparmLayout::mosaicity] / t[DifparmLayout::mosaicity], 1.0, 0.1) << i;
    EXPECT_GT(res.image[i].NACC, 0);
  }
  EXPECT_EQ(accepted, plan.images);
}

// Error scales: a shell of reflections measured once keeps 1.0 under the
// internal reference; with an external reference every observation counts.
// The final pass leaves observations without a reference alone.
TEST(Postrefine, ErrorScalesAndFinalPassWithoutReference) {
  ScenePlan plan;
  plan.images = 3;
  plan.max_obs = 80;
  plan.noise = 0.1;
  Scene sc = test::make_scene(plan);
  ScalingJob& job = sc.job;
  // Reflections measured once are their own reference: no error scale.
  ReferenceIntensities ref;
  genref(job, ref);
  std::vector<float> with_mates = varsca(job, ref);
  EXPECT_GT(*std::max_element(with_mates.begin(), with_mates.end()), 1.0f);
  // Makes every reflection look as if it were measured once while its reference values stay in
  // place, so the count alone must switch the error scale off.
  for (int32_t& c : ref.count) c = std::min(c, 1);
  for (float v : varsca(job, ref)) EXPECT_EQ(v, 1.0f);

  // External reference twice the truth: every shell's scale well above 1.
  ReferenceIntensities ext;
  // Only ref1 and ref2 are filled, not count; the size is that of the internal reference, so the
  // same slot numbers apply.
  ext.ref1.assign(ref.ref1.size(), 0.0f);
  ext.ref2.assign(ref.ref1.size(), 0.0f);
  for (size_t o = 0; o < sc.true_full.size(); ++o) {
    const auto k = static_cast<size_t>(job.okeys.chosen[o] - 1);
    ext.ref1[k] = 2.0f * sc.true_full[o];
    ext.ref2[k] = 1.0f;
  }
  const std::vector<float> scale = varsca(job, ext);
  // Looks at the largest shell scale only.
  EXPECT_GT(*std::max_element(scale.begin(), scale.end()), 5.0f);

  // Reference present for none: the final pass keeps every Q.
  Scene s2 = test::make_scene(plan);
  s2.job.reference.NREF = 1;  // external reference, all empty
  s2.job.par.POSTREFINE = {" SKALA"};
  postrefine(s2.job);
  // A Q of exactly -1 is the mark of a dropped observation, as the outlier case below confirms.
  for (int32_t o = 0; o < s2.job.obs.count; ++o)
    EXPECT_NE(s2.job.obs.records[static_cast<size_t>(o)].Q, -1.0f) << o;

  // An outlier 10 sigma off is dropped by the final pass; its mates stay.
  plan.noise = 0.0;
  plan.vary_scale = false;
  // With these deviations and the noise at zero the images start at their true parameters, so the
  // altered intensity is the only misfit left for the final pass to find.
  plan.orient_deg = plan.beam_deg = plan.cell_rel = plan.mosaic_rel = 0.0;
  Scene s3 = test::make_scene(plan);
  test::use_true_reference(s3);
  // Observation 5 belongs to the first image, whose records come first in the array; the count
  // below relies on the same order.
  s3.job.obs.records[5].IOBS *= 3.0f;
  s3.job.par.POSTREFINE = {" SKALA"};
  postrefine(s3.job);
  EXPECT_EQ(s3.job.obs.records[5].Q, -1.0f);
  int kept = 0;
  for (int32_t o = 0; o < s3.job.images[0].obs_count; ++o) kept += s3.job.obs.records[static_cast<size_t>(o)].Q > 0.0f;
  // Integer arithmetic: for 80 observations the bound is 72, so at least 73 must remain. The slack
  // allows for a few losses besides the planted outlier.
  EXPECT_GT(kept, s3.job.images[0].obs_count * 9 / 10);
}

// Corner pixels of a segment in the detector frame (mm).
std::array<Vec3, 4> corners(const DetectorSegment& s, const std::array<int32_t, 4>& r, float q) {
  std::array<Vec3, 4> c{};
  const Vec3 x = column(s.eds, 0), y = column(s.eds, 1), n = column(s.eds, 2);
  // r holds first and last pixel in x, then first and last in y, giving the corners (r0, r2), (r1,
  // r2), (r0, r3) and (r1, r3).
  const int32_t px[4] = {r[0], r[1], r[0], r[1]}, py[4] = {r[2], r[2], r[3], r[3]};
  // Pixel offsets from the segment's origin are turned into mm along its axes, and fs is added
  // along the normal. With q = 0.172 an offset of 100 pixels is 17.2 mm.
  for (int k = 0; k < 4; ++k)
    for (size_t i = 0; i < 3; ++i)
      c[static_cast<size_t>(k)][i] = q * (px[k] - s.orgxs) * x[i] + q * (py[k] - s.orgys) * y[i] + s.fs * n[i];
  return c;
}

// Largest distance in mm between corresponding corners of two placements. It joins shift and
// rotation in one number, which separate comparisons of origin and axes could not do, since an
// error in one can partly make up for the other.
float corner_error(const DetectorSegment& a, const DetectorSegment& b, const std::array<int32_t, 4>& r) {
  const auto ca = corners(a, r, 0.172f), cb = corners(b, r, 0.172f);
  float m = 0.0f;
  for (size_t k = 0; k < 4; ++k) {
    Vec3 d{};
    for (size_t i = 0; i < 3; ++i) d[i] = ca[k][i] - cb[k][i];
    m = std::max(m, std::sqrt(dot(d, d)));
  }
  return m;
}

TEST(Segref, MovedSegmentReturnsToItsTruePlace) {
  ScenePlan plan;
  plan.images = 12;
  plan.nseg = 2;
  // The crystals start at their true parameters, so the displaced segment is the only systematic
  // error in the spot positions.
  plan.orient_deg = plan.beam_deg = plan.cell_rel = plan.mosaic_rel = 0.0;
  plan.seg_shift_mm = 0.3;
  plan.seg_turn_deg = 0.2;
  plan.pos_noise_px = 0.1;
  struct Case {
    const char* words;
    bool moves;
  } cases[] = {{" POSITION ORIENTATION", true}, {" POSITION", true}, {" ORIENTATION", true}, {"", false}};
  for (const Case& c : cases) {
    Scene sc = test::make_scene(plan);
    ScalingJob& job = sc.job;
    // One entry per segment: the first has no words and serves as the control, the second is the
    // displaced one.
    job.par.REFINE_SEGMENT = {"", c.words};
    job.par.MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT = 100;
    // A copy, because segref changes the segments of the file in place.
    const DetectorSegment held = job.files[0].segments[1];
    const float before = corner_error(held, sc.true_segments[1], job.par.SEGMENT[1]);
    // Guards the test itself: without a clear displacement at the start, the improvement asserted
    // below would prove little.
    ASSERT_GT(before, 0.25f);
    std::vector<float> rms_in(job.images.size(), 3.0f), rms_out(job.images.size(), 0.0f);
    std::vector<int32_t> counts(2, 0);
    const int32_t cycles = segref(job, job.files[0], rms_in, counts, rms_out);
    EXPECT_GT(counts[1], 100) << c.words;
    // Without rotations the largest rotation is 0: the refinement stops
    // after cycle 5.
    if (std::string(c.words) == " POSITION" || std::string(c.words).empty()) {
      EXPECT_EQ(cycles, 5) << c.words;
    }
    const float after = corner_error(job.files[0].segments[1], sc.true_segments[1], job.par.SEGMENT[1]);
    // Segment 1 has no words: never moved.
    EXPECT_EQ(job.files[0].segments[0].eds, sc.true_segments[0].eds);
    EXPECT_EQ(job.files[0].segments[0].orgxs, sc.true_segments[0].orgxs);
    // Only both words together can undo a shift and a turn, so only this case has an absolute
    // limit, less than a third of a 0.172 mm pixel. With a single word the error merely has to
    // shrink.
    if (std::string(c.words) == " POSITION ORIENTATION") { EXPECT_LT(after, 0.05f) << c.words; }
    if (c.moves) {
      EXPECT_LT(after, before) << c.words;
    }
    // Exact equality is intended: a segment without words must not be rewritten even with rounded
    // values.
    if (!c.moves) { EXPECT_EQ(after, before); }
    if (std::string(c.words) == " POSITION") {
      EXPECT_EQ(job.files[0].segments[1].eds, held.eds) << "translation only keeps the axes";
    }
  }

  // Under the minimum count the segment stays.
  Scene sc = test::make_scene(plan);
  sc.job.par.REFINE_SEGMENT = {" POSITION ORIENTATION", " POSITION ORIENTATION"};
  // More observations than the scene can supply, so both segments fall below the minimum although
  // they have words.
  sc.job.par.MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT = 1000000;
  const DetectorSegment held = sc.job.files[0].segments[1];
  std::vector<float> rms_in(sc.job.images.size(), 3.0f), rms_out(sc.job.images.size(), 0.0f);
  std::vector<int32_t> counts(2, 0);
  // No segment moves, so the largest rotation is 0 and the run ends at cycle 5 as in the cases
  // without rotations.
  EXPECT_EQ(segref(sc.job, sc.job.files[0], rms_in, counts, rms_out), 5);
  EXPECT_EQ(sc.job.files[0].segments[1].orgxs, held.orgxs);
  EXPECT_EQ(sc.job.files[0].segments[1].eds, held.eds);
}

}  // namespace
}  // namespace zirp

namespace zirp {
namespace {

// The listing of a segment cycle and the trace: VERBOSE=5 traces image 5
// (headers on standard output), VERBOSE=1 writes none.
TEST(Postrefine, ListingLinesAndTrace) {
  ScenePlan plan;
  plan.images = 6;
  plan.nseg = 2;
  plan.max_obs = 200;
  plan.seg_shift_mm = 0.3;
  for (int32_t verbose : {1, 5}) {
    test::ScratchDir dir(true);
    // The job runs in a child process so that its standard output can be captured; only those
    // lines, the exit status and P.LP come back from it.
    const test::Outcome o = test::run_in_child([&] {
      Scene sc = test::make_scene(plan);
      ScalingJob& job = sc.job;
      job.listing.open("P.LP");
      job.par.VERBOSE = verbose;
      job.par.POSTREFINE = {" SKALA", " SKALA SEGMENT"};
      job.par.REFINE_SEGMENT = {" POSITION", " POSITION ORIENTATION"};
      job.par.MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT = 50;
      postrefine(job);
      // Closed inside the child, so that the whole listing is on disk before the parent reads it.
      job.listing.close();
    });
    ASSERT_EQ(o.status, 0) << (o.lines.empty() ? "" : o.lines.back());
    const std::vector<std::string> lp = test::lines_of(test::read_file("P.LP"));
    const auto has = [&](const std::vector<std::string>& v, const std::string& prefix) {
      // rfind with start position 0 can match only at the beginning of the line, which makes this
      // a prefix test.
      return std::any_of(v.begin(), v.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    // Comparing with verbose == 5 checks both directions: the text must appear in the traced run
    // and be absent from the quiet one.
    EXPECT_EQ(has(o.lines, " POSTREFINE :: DEBUG INFO FOR IMAGE      5"), verbose == 5);
    EXPECT_EQ(has(o.lines, " ===> mean unique intensities in hash-table (first 20)"), verbose == 5);
    EXPECT_EQ(has(lp, " DEBUG:: REFLEX INFO AFTER CYCLE     2"), verbose == 5);
    EXPECT_EQ(has(lp, " DEBUG:: RESULTS FROM POSTREFINE"), verbose == 5);
    // Two statistics lines in entry order, the SEGMENT line after the second.
    std::vector<std::string> stats;
    for (const std::string& l : lp) {
      // The words of the cycle start at offset 41 of a statistics line, those of the SEGMENT line
      // one column later. The length is tested first because substr throws when the offset lies
      // past the end.
      if (l.size() > 41 && (l.substr(41) == "SKALA" || l.substr(41) == "SKALA SEGMENT")) stats.push_back(l.substr(41));
      if (l.size() > 42 && l.substr(42) == "SEGMENT") stats.push_back(l.substr(42));
    }
    EXPECT_EQ(stats, (std::vector<std::string>{"SKALA", "SKALA SEGMENT", "SEGMENT"}));
    // The per-image table: header and one row per image.
    const auto h = std::find(lp.begin(), lp.end(),
                             "   IMAGE   NRFL  NACC RMSXY  RMSI    CHI  MAXGRAD      MOSAICITY       B-FACTOR   SKALA");
    ASSERT_NE(h, lp.end());
    // The header and six image rows must exist before h + 1 and h + 6 are dereferenced.
    ASSERT_GE(lp.end() - h, 7);
    // The image number is right-aligned in eight columns and followed by a blank.
    EXPECT_EQ((h + 1)->substr(0, 9), "       1 ");
    EXPECT_EQ((h + 6)->size(), 89u);
  }
}

}  // namespace
}  // namespace zirp
