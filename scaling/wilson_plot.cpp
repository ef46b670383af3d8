// The Wilson plot (see wilson_plot.hpp).
#include "scaling/wilson_plot.hpp"

#include <cmath>
#include <vector>

#include "lib/edit_format.hpp"

namespace zirp {
namespace {

// Ten times the smallest normal single-precision value: a mean at least
// this large counts as positive.
constexpr float kTiny = 1.1754944e-37f;

float midpoint(float s2min, float width, size_t i) {
  return s2min + (static_cast<float>(i) + 0.5f) * width;
}

}  // namespace

// Only shells with a usable mean enter the fit, all with equal weight whatever their number of
// reflections. With no such shell, or a degenerate line, A and B stay 0 and the factor stays 1.
WilsonFit wilplot(float s2min, float s2max, std::span<const float> mean) {
  const float w = (s2max - s2min) / static_cast<float>(mean.size());
  std::vector<float> x, y;
  for (size_t i = 0; i < mean.size(); ++i) {
    // The negated test also drops a NaN mean. Skipping before both push_backs keeps x and y
    // paired.
    if (!(mean[i] >= kTiny)) continue;
    x.push_back(midpoint(s2min, w, i));
    y.push_back(std::log(mean[i]));
  }
  WilsonFit fit;
  float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
  if (!x.empty()) {
    float xm = 0.0f, ym = 0.0f;
    for (size_t p = 0; p < x.size(); ++p) {
      xm += x[p];
      ym += y[p];
    }
    xm /= static_cast<float>(x.size());
    ym /= static_cast<float>(x.size());
    for (size_t p = 0; p < x.size(); ++p) {
      sxx += (x[p] - xm) * (x[p] - xm);
      syy += (y[p] - ym) * (y[p] - ym);
      sxy += (x[p] - xm) * (y[p] - ym);
    }
    const float d = std::sqrt(sxx * syy);
    // A single shell has sxx = 0 and equal means have syy = 0, so d is 0 and the divisions below
    // are not reached.
    if (d > kTiny) {
      const float slope = sxy / sxx;
      fit.A = ym - slope * xm;
      // The line is A - B*SS/2, so its slope is -B/2: a slope of -10 gives B = 20. The correlation
      // changes sign too, which makes it positive for intensities that fall with SS.
      fit.B = -2.0f * slope;
      fit.correlation = -(sxy / d);
      // The limit keeps the factor between about 1E-10 and 1E+10.
      fit.factor = std::fabs(fit.A) < 23.0f ? std::exp(-fit.A) : 1.0f;
      return fit;
    }
    fit.correlation = d;
  }
  return fit;
}

Lines wilson_block(const WilsonFit& fit, float s2min, float s2max, std::span<const float> mean,
                   std::span<const float> count) {
  Lines l{"",
          rule_line(),
          " Putting Data to approx. absolute scale (WILSON plot)",
          "",
          " Data is divided into resolution shells and a WILSON line ",
          " A - B*SS/2 is fitted to log<I>.",
          fmt::format("(' Result: A=',F8.3,' B=',F8.3,' CORRELATION=',F6.2)", fit.A, fit.B,
                      fit.correlation),
          " Reflection intensities are multiplied by VOLUME*exp(-A)",
          " The unit cell volume is in Angstrom^3",
          "",
          "    #     = number of reflections in resolution shell",
          "   RES    = high resolution limit (Angstrom) of shell",
          "   SS     = mean of [2*sin(THETA)/LAMBDA]^2 in shell",
          "   <I>    = mean reflection intensity in shell",
          "   BO     = (A - log<I>)/(SS/2)",
          "",
          "      #      RES      SS        <I>       log(<I>)       BO"};
  const float w = (s2max - s2min) / static_cast<float>(mean.size());
  const fmt::Format row("(I8,F10.3,F8.3,ES12.4,F12.3,F10.1)");
  for (size_t i = 0; i < mean.size(); ++i) {
    const float ss = midpoint(s2min, w, i);
    // These values mark a shell left out of the fit; F10.1 rounds the BO column to -1000.0.
    float lg = -999.999f, bo = -999.999f;
    if (mean[i] >= kTiny) {
      lg = std::log(mean[i]);
      // Solves A - BO*SS/2 = log<I> for this shell alone, so a shell lying on the fitted line
      // shows BO = B.
      bo = 2.0f * (fit.A - lg) / ss;
    }
    // The shell's upper edge in 1/d^2 gives its high resolution limit: an edge at 0.25 prints
    // 2.000 Angstrom.
    const float res = 1.0f / std::sqrt(s2min + static_cast<float>(i + 1) * w);
    l.push_back(row(static_cast<int32_t>(std::lround(count[i])), res, ss, mean[i], lg, bo));
  }
  return l;
}

}  // namespace zirp
