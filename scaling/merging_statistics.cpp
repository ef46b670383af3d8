// Merging statistics per resolution shell (see merging_statistics.hpp).
#include "scaling/merging_statistics.hpp"

#include <cmath>
#include <vector>

#include "lib/edit_format.hpp"
#include "scaling/intensity_correlation.hpp"

namespace zirp {
namespace {

// Inverse-variance combination of usable half-sets.
struct Combined {
  // Sum of the weights 1/SIGMA^2 and sum of the weighted intensities. Both stay 0 when nothing
  // usable was added, so w > 0 also tells whether there are data. Example: I 10 with SIGMA 1 and I
  // 20 with SIGMA 2 give w = 1.25, wi = 15 and a mean of 12.
  double w = 0.0, wi = 0.0;
  void add(const HalfSet& h) {
    if (!h.usable()) return;
    const double r = 1.0 / (h.SIGMA * h.SIGMA);
    w += r;
    wi += h.I * r;
  }
  void add(const std::array<HalfSet, 2>& h) {
    add(h[0]);
    add(h[1]);
  }
  // Needs at least one usable half-set, since w is the divisor. The sigma of the result is
  // 1/sqrt(w), so callers get I/sigma as mean() * sqrt(w).
  double mean() const { return wi / w; }
};

// Keeps the sign of a negative intensity, which a plain square root could not take: 9 gives 3 and
// -9 gives -3.
double signed_root(double i) { return std::copysign(std::sqrt(std::fabs(i)), i); }

// Running totals of one shell, turned into a ShellRow by the last loop of merging_statistics. isig
// counts keys with data, rnum to syy take only keys with both half-sets, and mean counts runs of
// equal indices, so the three groups have different divisors.
struct Sums {
  double isig = 0.0;
  int32_t isig_n = 0;
  double rnum = 0.0, rden = 0.0;
  double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
  double mean = 0.0;
  int32_t mean_n = 0;
};

}  // namespace

// The pair {10, 10} can never be mistaken for signs: the caller multiplies both values, and 100 is
// neither 1 nor -1, so the pair drops out of N+ and N-.
std::array<int32_t, 2> delano(float z, const std::array<HalfSet, 2>& a, const std::array<HalfSet, 2>& b) {
  // One weak half-set rejects the whole pair: with z = 3 and SIGMA 2, an intensity of 5 fails
  // because 6 <= 5 is false. The negated comparisons also reject NaN.
  for (int j = 0; j < 2; ++j)
    for (const HalfSet* h : {&a[static_cast<size_t>(j)], &b[static_cast<size_t>(j)]})
      if (!(h->SIGMA > 0.0) || !(z * h->SIGMA <= h->I)) return {10, 10};
  std::array<int32_t, 2> s{};
  // Minus intensities 100 and 110 against plus intensities 105 and 104 give the differences 5 and
  // -6, hence the signs {1, -1}. An exact tie counts as +1.
  for (size_t j = 0; j < 2; ++j) s[j] = b[j].I - a[j].I >= 0.0 ? 1 : -1;
  return s;
}

ShellStatistics merging_statistics(const ReflectionKeyTable& keys, const HalfSetTable& table,
                                   const MergedKeyList& list, float bijvoet) {
  ShellStatistics st{};
  std::array<Sums, kResolutionShells> sum{};
  // Positions and shell numbers are both 1-based, hence the two subtractions. It may only be
  // called for keys with a shell of at least 1, which merged_key_list ensures for its entries.
  const auto shell_of = [&](int32_t position) {
    return static_cast<size_t>(keys.shell[static_cast<size_t>(position - 1)] - 1);
  };

  for (size_t s = 0; s < st.size(); ++s) st[s].observed = table.observed[s];
  for (size_t k = 0; k < static_cast<size_t>(keys.NSLOT); ++k) {
    if (keys.shell[k] < 1) continue;
    const int32_t sign = key_words(keys.flag, keys.key[k])[3];
    const size_t s = static_cast<size_t>(keys.shell[k] - 1);
    // Counted before the data are looked at, so that keys without observations enter POSSIBLE.
    // Taking only sign +1 counts a Friedel pair once.
    if (sign == 1) ++st[s].possible;
    const std::array<HalfSet, 2>& h = table.half[k];
    if (sign == 0 || (!h[0].usable() && !h[1].usable())) continue;
    Combined c;
    c.add(h);
    sum[s].isig += c.mean() * std::sqrt(c.w);
    ++sum[s].isig_n;
    // A key with a single usable half-set has already entered I/SIGMA, but it offers nothing to
    // compare for Rmrgd-F and CC(1/2).
    if (!h[0].usable() || !h[1].usable()) continue;
    const double f1 = signed_root(h[0].I), f2 = signed_root(h[1].I);
    sum[s].rnum += std::fabs(f1 - f2);
    // Negative amplitudes lower this sum, so it can end at zero or below even with data; the final
    // loop tests for that before dividing.
    sum[s].rden += (f1 + f2) / 2.0;
    sum[s].n += 1.0;
    sum[s].sx += h[0].I;
    sum[s].sy += h[1].I;
    sum[s].sxx += h[0].I * h[0].I;
    sum[s].sxy += h[0].I * h[1].I;
    sum[s].syy += h[1].I * h[1].I;
  }

  // Unique reflections and shell means: runs of entries with equal indices.
  for (size_t i = 0; i < list.size();) {
    size_t end = i + 1;
    while (end < list.size() && list.hkl(end) == list.hkl(i)) ++end;
    // The first entry of the run speaks for all of it: eps depends on the indices alone, which are
    // equal throughout the run.
    const size_t s = shell_of(list.position[i]);
    if (list.entry[i][MergedKeyList::kSign] != 0) ++st[s].unique;
    Combined c;
    for (size_t e = i; e < end; ++e) c.add(table.half[static_cast<size_t>(list.position[e] - 1)]);
    const int32_t eps = list.entry[i][MergedKeyList::kEps];
    // An eps of 0 marks an absent reflection and must not become a divisor.
    if (c.w > 0.0 && eps >= 1) {
      sum[s].mean += c.mean() / eps;
      ++sum[s].mean_n;
    }
    i = end;
  }

  // Friedel pairs: a minus key followed by the plus key of the same indices.
  for (size_t l = 0; l + 1 < list.size();) {
    // Relies on the sort order: a minus key whose mate has data is directly followed by it.
    // Anything else advances by one entry, while a pair advances by two so that the plus key is
    // not examined again.
    if (list.entry[l][MergedKeyList::kSign] >= 0 || list.hkl(l + 1) != list.hkl(l)) {
      ++l;
      continue;
    }
    const int32_t b = list.position[l + 1];
    const std::array<int32_t, 2> sg = delano(bijvoet, table.half[static_cast<size_t>(list.position[l] - 1)],
                                             table.half[static_cast<size_t>(b - 1)]);
    // Equal signs give 1 and opposite signs give -1, whichever direction the differences have.
    const int32_t prod = sg[0] * sg[1];
    if (prod == 1 || prod == -1) {
      ShellRow& row = st[shell_of(b)];
      ++(prod == 1 ? row.n_plus : row.n_minus);
    }
    l += 2;
  }

  for (size_t s = 0; s < st.size(); ++s) {
    ShellRow& r = st[s];
    const Sums& m = sum[s];
    if (m.isig_n >= 1) r.i_sigma = static_cast<float>(m.isig / m.isig_n);
    r.nfree = static_cast<int32_t>(std::lround(m.n));
    // With fewer than three pairs cc stays 0 and unmarked, though nfree still shows the count.
    if (r.nfree >= 3) {
      const double xm = m.sx / m.n, ym = m.sy / m.n;
      // Variances and covariance as the mean of the products minus the product of the means. For
      // the pairs (1,2), (2,4), (3,6) this gives vx = 0.667, vy = 2.667 and cov = 1.333, so cc =
      // 1.
      const double vx = m.sxx / m.n - xm * xm, vy = m.syy / m.n - ym * ym, cov = m.sxy / m.n - xm * ym;
      // Half-sets without spread, or a variance pushed to zero or below by rounding, yield 0
      // instead of a division by zero or the root of a negative number.
      const double cc = vx > 0.0 && vy > 0.0 ? cov / std::sqrt(vx * vy) : 0.0;
      // The threshold applies to the fraction, so the mark must be set from cc before the scaling
      // to percent.
      r.cc_mark = cc > std::max(static_cast<double>(ccmin(r.nfree)), 0.1);
      r.cc = static_cast<float>(100.0 * cc);
    }
    if (m.rden > 0.0) r.rmerge = static_cast<float>(100.0 * m.rnum / m.rden);
    const int32_t n = r.n_plus + r.n_minus;
    // Example: N+ = 60 and N- = 40 give 20 / sqrt(100) = 2.0, which is above 1.96 and gets the
    // mark.
    if (n >= 1) r.pano = static_cast<float>((r.n_plus - r.n_minus) / std::sqrt(static_cast<double>(n)));
    r.pano_mark = r.pano > 1.96f;
    if (m.mean_n >= 1) r.mean = static_cast<float>(m.mean / m.mean_n);
    r.mean_count = static_cast<float>(m.mean_n);
  }
  return st;
}

Lines summary_block(const ShellStatistics& stats, const VarianceModel& vab, float s2min, float s2max) {
  Lines l{"",
          rule_line(),
          " SUMMARY OF DATA REDUCTION",
          "",
          " RESLIM   = high resolution limit of each shell (Angstrom)",
          " OBSERVED = number of observed snapshot reflections",
          " UNIQUE   = number of observed, different centric + acentric reflections",
          "            Friedel pairs are counted only once.",
          " POSSIBLE = number of possible UNIQUE reflections",
          " COMPLETE = completeness of data, 100*UNIQUE/POSSIBLE",
          " I/SIGMA  = mean of intensity/Sigma of UNIQUE reflections",
          "            after merging symmetry-related observations and",
          "            correction of the initial standard deviation.",
          " CHI-test = consistency index between independent measurements",
          "            of intensities of the same reflection with their",
          "            errors modified by the a,b correction above. For",
          "            perfect agreement, CHI-test=1 in each resolution",
          "            shell. Values <1 indicate that the intensity errors",
          "            are overestimated; underestimated errors for >1.",
          "            The column NFREE gives the number of pairs.",
          " Rmrgd-F  = quality of amplitudes (F) of this data set",
          " CC(1/2)  = percentage of correlation between intensities from",
          "            random half-datasets. Correlation significant at",
          "            the 0.1% level is marked by an asterisk.",
          " NFREE    = number of degrees of freedom in calculating CC(1/2)",
          " Pano,    = The signs of two Bijvoet intensity differences of  ",
          " N-         statistically independent observations of the same ",
          " N+         unique reflection are compared. For reflections in ",
          "            each resolution shell N+ denotes the number of     ",
          "            times both Bijvoet differences have the same sign. ",
          "            N- is the number of times opposite signs are       ",
          "            encountered. For testing the hypothesis that no    ",
          "            anomalous effects are present, the standard score  ",
          "            Pano = [(N+) - (N-)]/sqrt[(N+) + (N-)] is computed.",
          "            In case of  Pano>2  the hypothesis is rejected at ",
          "            a 5% significance level of significance and marked ",
          "            by an asterisk.",
          "",
          "  RESLIM  OBSERVED  UNIQUE  POSSIBLE COMPLETE  I/SIGMA  CHI-test Rmrgd-F  CC(1/2)   NFREE"
          "    Pano     N-    N+"};
  const fmt::Format row("(F9.3,I9,I8,1X,I8,1X,F8.1,1X,F8.1,1X,F10.3,F8.1,F8.1,A1,I8,F8.2,A1,I6,I6)");
  // Shells have equal width in 1/d^2, not in d. Row s prints its upper edge, so the last row gives
  // 1/sqrt(s2max), for example 2.0 for s2max = 0.25.
  const float w = (s2max - s2min) / static_cast<float>(kResolutionShells);
  for (size_t s = 0; s < stats.size(); ++s) {
    const ShellRow& r = stats[s];
    const float reslim = 1.0f / std::sqrt(s2min + static_cast<float>(s + 1) * w);
    // A shell without possible reflections divides by 1 instead of 0.
    const float complete = 100.0f * static_cast<float>(r.unique) /
                           static_cast<float>(r.possible >= 1 ? r.possible : 1);
    l.push_back(row(reslim, r.observed, r.unique, r.possible, complete, r.i_sigma, vab.chi[s], r.rmerge,
                    r.cc, r.cc_mark ? "*" : " ", r.nfree, r.pano, r.pano_mark ? "*" : " ", r.n_minus,
                    r.n_plus));
  }
  return l;
}

Lines axial_block(const ReflectionKeyTable& keys, const SymmetryOperators& ops,
                  const HalfSetTable& table, const MergedKeyList& list, const ShellStatistics& stats) {
  Lines l{"",
          "   REFLECTIONS OF TYPE H,0,0  0,K,0  0,0,L    * = absence expected",
          "   " + std::string(63, '-'),
          "",
          " SIGNAL    = INTENSITY/SIGMA estimated from all snapshot contributions",
          " INTENSITY = observed from the snapshots",
          " FRACTION  = INTENSITY relative to mean intensity in resolution shell",
          "",
          "      H    K    L    SIGNAL  INTENSITY  FRACTION",
          ""};
  const fmt::Format row("(1X,A1,3I5,F10.2,ES11.3,F10.3)");
  for (size_t i = 0; i < list.size(); ++i) {
    const Hkl h = list.hkl(i);
    Hkl axial{};
    bool found = false;
    // Tries the operators in turn and stops at the first image on an axis; that image, not the
    // listed indices, is printed.
    for (int32_t m = 1; m <= ops.nop && !found; ++m) {
      axial = index_times(ops.op(m), h);
      // Exactly two indices must be zero, so 0,0,0 with three zeros does not qualify.
      found = (axial[0] == 0) + (axial[1] == 0) + (axial[2] == 0) == 2;
    }
    if (!found) continue;
    const int32_t position = list.position[i];
    Combined c;
    c.add(table.half[static_cast<size_t>(position - 1)]);
    const float mean = stats[static_cast<size_t>(keys.shell[static_cast<size_t>(position - 1)] - 1)].mean;
    // FRACTION needs a positive shell mean, so entries in shells without one are left out of the
    // listing.
    if (!(c.w > 0.0) || !(mean > 0.0f)) continue;
    const double intensity = c.mean();
    // Each list entry is merged on its own here, so Friedel mates that both have data get separate
    // rows.
    l.push_back(row(list.entry[i][MergedKeyList::kSign] == 0 ? "*" : " ", axial,
                    static_cast<float>(intensity * std::sqrt(c.w)), static_cast<float>(intensity),
                    static_cast<float>(intensity / mean)));
  }
  return l;
}

}  // namespace zirp
