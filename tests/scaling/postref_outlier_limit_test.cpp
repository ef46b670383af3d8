// The final outlier pass of post-refinement at its limit: an observation
// whose normalised deviation from the reference is exactly 3 keeps its Q,
// one beyond 3 gets Q = -1. The deviations are set up so that they come out
// exactly: reference intensity 0 and SIGMA 1 in a shell where the judged
// observation is the only one with a reference (error scale 1), so that
// DelI = (IOBS - 0 x Q) / (1 x 1) = IOBS.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "postref_fixture.hpp"
#include "scaling/postrefinement.hpp"

namespace zirp {
namespace {

TEST(PostrefOutlierLimit, DeviationOfExactlyThreeIsKept) {
  test::ScenePlan plan;
  plan.images = 1;
  plan.max_obs = 200;
  plan.vary_scale = false;
  plan.orient_deg = plan.beam_deg = plan.cell_rel = plan.mosaic_rel = 0.0;
  test::Scene sc = test::make_scene(plan);
  ScalingJob& job = sc.job;
  test::use_true_reference(sc);  // exact data against an exact reference elsewhere

  struct Row {
    float iobs;  // = DelI
    bool kept;
  };
  const Row rows[] = {{3.0f, true}, {-3.0f, true}, {3.001f, false}, {-3.001f, false}};

  // One observation per row, each of a reflection measured once and in a
  // shell of its own.
  std::map<int32_t, int32_t> times;  // key position -> observations
  for (int32_t u : job.okeys.chosen) ++times[u];
  std::vector<size_t> judged;
  std::set<int32_t> shells;
  for (size_t o = 0; o < job.okeys.chosen.size() && judged.size() < std::size(rows); ++o) {
    const int32_t u = job.okeys.chosen[o];
    if (u <= 0 || times[u] != 1 || job.obs.records[o].Q <= 0.0f) continue;
    if (!shells.insert(job.keys.shell[static_cast<size_t>(u - 1)]).second) continue;
    judged.push_back(o);
  }
  ASSERT_EQ(judged.size(), std::size(rows));
  // No other reference in those shells; the judged reflections' reference
  // is 0 (present: sigma 1).
  for (size_t u = 0; u < job.reference.sigma.size(); ++u) {
    if (shells.count(job.keys.shell[u]) == 0) continue;
    job.reference.intensity[u] = 0.0f;
    job.reference.sigma[u] = 0.0f;
  }
  for (size_t r = 0; r < judged.size(); ++r) {
    const auto u = static_cast<size_t>(job.okeys.chosen[judged[r]] - 1);
    job.reference.sigma[u] = 1.0f;
    ObservationRecord& rec = job.obs.records[judged[r]];
    rec.IOBS = rows[r].iobs;
    rec.SIGMA = 1.0f;
  }
  int32_t nref = 0;
  for (float s : job.reference.sigma) nref += s > 0.0f;
  job.reference.NREF = nref;

  job.par.POSTREFINE = {" SKALA"};
  const PostrefinementResult res = postrefine(job);
  ASSERT_GT(job.alt[0].CHOICE, 0);
  ASSERT_GT(res.image[0].NACC, 0);
  for (size_t r = 0; r < judged.size(); ++r) {
    SCOPED_TRACE(rows[r].iobs);
    const float q = job.obs.records[judged[r]].Q;
    if (rows[r].kept) {
      EXPECT_GT(q, 0.0f);
    } else {
      EXPECT_EQ(q, -1.0f);
    }
  }
}

}  // namespace
}  // namespace zirp
