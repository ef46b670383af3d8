// The error model of the merged intensities (see error_model.hpp).
#include "scaling/error_model.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "lib/edit_format.hpp"

namespace zirp {

// Fits a and b to the differences between half-set means, then rewrites the table's sigmas in
// place. Keys with a shell and two usable halves are first gathered as pairs, so the grid search
// over b need not rescan the table. A last pass measures the fit with the corrected sigmas.
// `shell` runs parallel to table.half and is 1-based, with values below 1 left out of the fit. A
// second call would correct the sigmas again.
VarianceModel varmod(std::span<const int8_t> shell, HalfSetTable& table) {
  VarianceModel m;
  struct Pair {
    size_t shell;
    double i1, i2, v, ii;  // intensities, v1 + v2, I1^2 + I2^2
  };
  std::vector<Pair> pairs;
  for (size_t k = 0; k < table.half.size(); ++k) {
    const std::array<HalfSet, 2>& h = table.half[k];
    if (shell[k] < 1 || !h[0].usable() || !h[1].usable()) continue;
    pairs.push_back({static_cast<size_t>(shell[k] - 1), h[0].I, h[1].I,
                     h[0].SIGMA * h[0].SIGMA + h[1].SIGMA * h[1].SIGMA,
                     h[0].I * h[0].I + h[1].I * h[1].I});
  }
  // Returns before any sigma is touched, so the table keeps its counting-statistics values.
  if (pairs.size() < 3) return m;

  std::array<float, kResolutionShells> chi{};
  std::array<int32_t, kResolutionShells> count{};
  for (const Pair& p : pairs) ++count[p.shell];
  float best = std::numeric_limits<float>::max();
  for (int32_t t = 1; t <= 99; t += 2) {
    const float bt = static_cast<float>(t) * 1.0e-5f;
    chi.fill(0.0f);
    for (const Pair& p : pairs) {
      const double d = p.i1 - p.i2;
      // The factor a is left out while b is tried. Intensities 110 and 90 with v = 100 give 400 /
      // 120 = 3.33 at b = 9.9e-4, against 3.99 at b = 1e-5.
      chi[p.shell] += static_cast<float>(d * d / (p.v + bt * p.ii));
    }
    float sum = 0.0f;
    int32_t shells = 0;
    for (size_t s = 0; s < chi.size(); ++s) {
      if (count[s] < 1) continue;
      chi[s] /= static_cast<float>(count[s]);
      sum += chi[s];
      ++shells;
    }
    // Every occupied shell weighs the same, however many pairs it holds.
    const float at = sum / static_cast<float>(shells);
    float spread = 0.0f;
    for (size_t s = 0; s < chi.size(); ++s)
      if (count[s] >= 1) spread += (at - chi[s]) * (at - chi[s]);
    if (spread <= best) {
      m.a = at;
      m.b = bt;
      best = spread;
    }
  }

  for (size_t k = 0; k < table.half.size(); ++k)
    for (HalfSet& h : table.half[k])
      if (h.SIGMA > 0.0) h.SIGMA = std::sqrt(m.a * (h.SIGMA * h.SIGMA + m.b * h.I * h.I));

  m.chi.fill(0.0f);
  for (size_t k = 0; k < table.half.size(); ++k) {
    const std::array<HalfSet, 2>& h = table.half[k];
    if (shell[k] < 1 || !h[0].usable() || !h[1].usable()) continue;
    const size_t s = static_cast<size_t>(shell[k] - 1);
    const double d = h[0].I - h[1].I;
    ++m.pairs[s];
    m.chi[s] += static_cast<float>(d * d / (h[0].SIGMA * h[0].SIGMA + h[1].SIGMA * h[1].SIGMA));
  }
  for (size_t s = 0; s < m.chi.size(); ++s)
    m.chi[s] = m.pairs[s] >= 1 ? std::sqrt(m.chi[s] / static_cast<float>(m.pairs[s])) : 0.0f;
  return m;
}

Lines error_model_block(const VarianceModel& vab) {
  return {"",
          rule_line(),
          " CORRECTION PARAMETERS FOR THE STANDARD ERROR OF REFLECTION INTENSITIES",
          "",
          " The variance v0(I) of the intensity I obtained from counting statistics",
          " is replaced by v(I)=a*(v0(I)+b*I^2). The model parameters a, b are chosen",
          " to minimize the discrepancies between v(I) and the variance estimated",
          " from sample statistics of symmetry related reflections.",
          "",
          "     a        b",
          fmt::format("(2ES11.3)", vab.a, vab.b),
          ""};
}

}  // namespace zirp
