// Post-refinement through the scaling program on simulated stills whose
// integrated file carries perturbed geometry (orientation 0.1 deg, beam
// 0.05 deg, cell 0.3 %, mosaicity 30 %) over data made with the true one,
// per-image scales and B-factors: the merged intensities agree better with
// the truth than after a SKALA-only run, the refined orientations in
// GKPARM.ZIRP lie closer to the truth than the written ones, and the
// programs with one and four threads write the same files byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "engine_setup.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

test::DataSetPlan perturbed_plan() {
  test::DataSetPlan s = test::merging_plan(80, 250, 11);
  s.d_min = 2.8;
  s.photons = 0.05;
  s.b_range = {-3.0, 3.0};
  s.written_orientation_deg = 0.1;
  s.written_beam_deg = 0.05;
  s.written_cell_rel = 0.003;
  s.written_mosaicity_rel = 0.3;
  return s;
}

void write_job(const ScratchDir& dir, const test::GeneratedDataSet& data, const std::string& cycles,
               int threads) {
  ASSERT_TRUE(test::write_integrate_hkl(dir.file("a.hkl"), data));
  dir.write("PENWORT.INP", "INPUT_FILE= a.hkl\nOUTPUT_FILE= merged.hkl\nLONG_OUTPUT_FILE= unmerged.hkl\n"
                           "SPACE_GROUP_NUMBER= 19 UNIT_CELL_CONSTANTS= 40 50 60 90 90 90\n"
                           "OVERLOAD= 1000000 AIR= 0.0\nMAXIMUM_NUMBER_OF_PROCESSORS= " +
                               std::to_string(threads) + "\n" + cycles);
}

double merged_cc(const std::string& merged, const test::GeneratedDataSet& data) {
  std::map<Hkl, std::pair<double, double>> sums;
  std::istringstream in(merged.substr(merged.find("!END_OF_HEADER")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line[0] != '!') {
    Hkl h{};
    double i = 0, s = 0;
    std::istringstream(line) >> h[0] >> h[1] >> h[2] >> i >> s;
    if (!(s > 0.0)) continue;
    auto& x = sums[test::representative(data.operators, h)];
    x.first += i / (s * s);
    x.second += 1.0 / (s * s);
  }
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
  for (const auto& [h, v] : sums) {
    const double x = v.first / v.second, y = test::true_intensity(data, h);
    sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y, n += 1;
  }
  return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
}

// Mean angle (degrees) between GKPARM's a axes and the true ones (up to
// the sign: the job may take an equivalent setting).
double mean_axis_error(const std::string& gkparm, const test::GeneratedDataSet& data) {
  const std::vector<std::string> l = test::lines_of(gkparm);
  const int32_t nseg = 1;
  const int32_t count = std::stoi(l[1].substr(0, 10));
  double sum = 0.0;
  for (int32_t b = 0; b < count; ++b) {
    const size_t at = static_cast<size_t>(4 + nseg + 9 * b);
    const int32_t image = std::stoi(l[at].substr(4, 5));
    std::istringstream in(l[at + 2]);
    test::V3 a{};
    in >> a[0] >> a[1] >> a[2];
    const test::V3 t = test::col(data.images[static_cast<size_t>(image - 1)].true_basis, 0);
    sum += std::acos(std::min(1.0, std::fabs(test::dotp(a, t)) / (test::norm(a) * test::norm(t)))) * 180.0 / M_PI;
  }
  return sum / count;
}

TEST(PostrefinementEndToEnd, RefinedGeometryImprovesTheMergedData) {
  const test::GeneratedDataSet data = test::generate_data_set(perturbed_plan());
  ScratchDir skala, full, four;
  const std::string cycles = "POSTREFINE= SKALA B-FACTOR\n"
                             "POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL\n";
  write_job(skala, data, "", 1);
  write_job(full, data, cycles, 1);
  write_job(four, data, cycles, 4);
  const test::Outcome a = test::run_engine_program("scaling/penwort", skala);
  const test::Outcome b = test::run_engine_program("scaling/penwort", full);
  const test::Outcome c = test::run_engine_program("scaling/penwort_par", four);
  for (const test::Outcome* o : {&a, &b, &c}) ASSERT_EQ(o->status, 0) << o->lines.back();

  const double cc_skala = merged_cc(test::read_file(skala.file("merged.hkl")), data);
  const double cc_full = merged_cc(test::read_file(full.file("merged.hkl")), data);
  std::printf("merged CC to the truth: SKALA only %.5f, refined %.5f\n", cc_skala, cc_full);
  EXPECT_GT(cc_full, cc_skala);
  EXPECT_GE(cc_full, 0.999);

  const double before = mean_axis_error(test::read_file(skala.file("GKPARM.ZIRP")), data);
  const double after = mean_axis_error(test::read_file(full.file("GKPARM.ZIRP")), data);
  std::printf("mean a-axis error: written %.4f deg, refined %.4f deg\n", before, after);
  EXPECT_GT(before, 0.03);
  EXPECT_LT(after, 0.5 * before);

  for (const char* f : {"merged.hkl", "GKPARM.ZIRP", "unmerged.hkl"})
    EXPECT_EQ(test::read_file(four.file(f)), test::read_file(full.file(f))) << f;
}

}  // namespace
}  // namespace zirp
