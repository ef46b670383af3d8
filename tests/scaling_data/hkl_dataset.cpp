// Simulated integrated reflection files (see hkl_dataset.hpp).
#include "scaling_data/hkl_dataset.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "lib/still_model.hpp"
#include "lib/symmetry.hpp"
#include "lib/text_file.hpp"

namespace zirp::test {
namespace {

// Builds simulated still-diffraction data from a plan and writes it as an integrated reflection
// file or as a reference intensity list. generate_data_set draws an orientation, beam and origin
// for each image, collects the reflections close to the Ewald sphere, keeps those that land on the
// detector and turns their true intensity into a noisy measurement. Those intensities are pure
// functions of the plan and the symmetry-unique index, so images and the reference list agree
// without a stored table. The writers take a finished data set, since they read its operators,
// images and records. Seeded generators drive the random draws, so the order of the draws is part
// of the result.
double round_to(double v, double step) { return std::round(v / step) * step; }

// Uniformly distributed random rotation (unit quaternion from three
// uniform numbers).
M3 random_rotation(std::mt19937_64& rng) {
  // The three numbers are drawn in separate declarators, which fixes their order for a given seed.
  // Since a^2 + b^2 = 1, the quaternion (w, x, y, z) has unit length and needs no normalisation.
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double u1 = u(rng), u2 = u(rng), u3 = u(rng);
  const double a = std::sqrt(1.0 - u1), b = std::sqrt(u1);
  const double w = a * std::sin(2 * M_PI * u2), x = a * std::cos(2 * M_PI * u2);
  const double y = b * std::sin(2 * M_PI * u3), z = b * std::cos(2 * M_PI * u3);
  return {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
          2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
          2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
}

// Reciprocal basis (columns a*, b*, c*) of a basis (columns a, b, c).
M3 reciprocal(const M3& a) {
  // Dividing the cross products by the signed volume v gives a*.a = 1 and a*.b = 0 for a
  // left-handed basis too. A flat basis has v = 0 and no reciprocal.
  const V3 a1 = col(a, 0), a2 = col(a, 1), a3 = col(a, 2);
  const double v = dotp(a1, crossp(a2, a3));
  return from_cols(mul(1.0 / v, crossp(a2, a3)), mul(1.0 / v, crossp(a3, a1)),
                   mul(1.0 / v, crossp(a1, a2)));
}

// Row-major matrix times column vector, unlike times_op below, where the index is a row vector
// multiplied from the left.
std::array<int32_t, 3> apply(const IntMatrix& r, const std::array<int32_t, 3>& h) {
  return {r[0] * h[0] + r[1] * h[1] + r[2] * h[2], r[3] * h[0] + r[4] * h[1] + r[5] * h[2],
          r[6] * h[0] + r[7] * h[1] + r[8] * h[2]};
}

// 64-bit mix of three integers (splitmix64 steps).
uint64_t mix(const std::array<int32_t, 3>& h) {
  // The state is carried from one index to the next, so the order counts: (1, 2, 3) and (3, 2, 1)
  // are mixed differently. The cast through uint32_t gives negative indices a defined bit pattern
  // without sign extension.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (int32_t v : h) {
    x ^= static_cast<uint64_t>(static_cast<uint32_t>(v)) + 0x9E3779B97F4A7C15ull + (x << 6) + (x >> 2);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
  }
  return x;
}

// The still model's parameters of an image as the scaling engine builds
// them from the file (AIR 0, no sensor, SCALE 1, B-FACTOR 0).
std::vector<double> model_parameters(const DataSetPlan& plan, const GeneratedImage& im, const M3& basis) {
  std::array<float, DifparmLayout::size> d{};
  const float blen = static_cast<float>(norm(im.beam));
  // Dividing by the beam's length and then by the wavelength gives a vector of length 1/lambda,
  // even though the beam components were rounded and are no longer exactly of unit length.
  for (int c = 0; c < 3; ++c)
    d[static_cast<size_t>(c)] = static_cast<float>(im.beam[static_cast<size_t>(c)]) / blen /
                                static_cast<float>(im.wavelength);
  for (int i = 0; i < 9; ++i)
    d[static_cast<size_t>(DifparmLayout::basis + i)] = static_cast<float>(basis[static_cast<size_t>(i)]);
  d[DifparmLayout::mosaicity] = static_cast<float>(plan.mosaicity1);
  d[DifparmLayout::mosaicity + 1] = static_cast<float>(plan.mosaicity2);
  // The scale stays 1 because generate_data_set multiplies im.scale into the measured intensity
  // itself; putting it here as well would count it twice. The image's B-factor, by contrast,
  // enters through this model.
  d[DifparmLayout::scale] = 1.0f;
  d[DifparmLayout::bfactor] = static_cast<float>(im.bfactor);
  const Vec3 polpla{float(plan.polarization_plane_normal[0]), float(plan.polarization_plane_normal[1]),
                    float(plan.polarization_plane_normal[2])};
  const DetectorSegment segment;
  std::vector<double> p(static_cast<size_t>(PredparmLayout::size_of(1)));
  // A nonzero return empties the vector, which model_q turns into Q = 0; generate_data_set then
  // drops the candidates of that image instead of using half-filled parameters.
  if (setparm(static_cast<float>(plan.fraction_of_polarization), polpla, d, static_cast<float>(plan.qx),
              static_cast<float>(plan.qy),
              {static_cast<float>(im.orgx), static_cast<float>(im.orgy),
               static_cast<float>(im.distance), identity3<float>()},
              std::span(&segment, 1), p) != 0)
    p.clear();
  return p;
}

// Q of the still model; 0 when it cannot be predicted.
double model_q(const std::vector<double>& predparm, const std::array<int32_t, 3>& h) {
  // Both failures, missing parameters and a nonzero prediction status, come back as 0, which the
  // caller's test for a positive Q rejects. The indices must be in the setting of the basis given
  // to model_parameters, that is the written one.
  if (predparm.empty()) return 0.0;
  std::array<double, 3> der{};
  StillPrediction out;
  const int32_t status = refi_grad({double(h[0]), double(h[1]), double(h[2])}, 1, -1, predparm,
                                   RefPrep{}, 1, der, out);
  return status == 0 ? der[2] : 0.0;
}

// A reflection near the Ewald sphere, with its indices in the true setting, before any reindexing.
// The reduced distance decides which reflections an image records first.
struct Candidate {
  std::array<int32_t, 3> truth{};
  double reduced = 0.0;  // |dX| / sigma
};

}  // namespace

namespace {

// Row vector times the rotation part of a 12-integer operator. Elements 3, 7 and 11 are left out:
// they hold the translation in twelfths and change phases, not indices.
std::array<int32_t, 3> times_op(const int32_t* o, const std::array<int32_t, 3>& h) {
  return {h[0] * o[0] + h[1] * o[4] + h[2] * o[8], h[0] * o[1] + h[1] * o[5] + h[2] * o[9],
          h[0] * o[2] + h[1] * o[6] + h[2] * o[10]};
}

// The largest H.R over the rotations alone (Friedel mates apart).
std::array<int32_t, 3> rotation_representative(const std::vector<int32_t>& ml,
                                               const std::array<int32_t, 3>& h) {
  // Comparing this with representative() tells the two Friedel mates of an acentric reflection
  // apart: for one of them the rotations alone reach the common representative, for the other only
  // the inversion does.
  std::array<int32_t, 3> best = h;
  for (size_t m = 0; m + 12 <= ml.size(); m += 12) best = std::max(best, times_op(ml.data() + m, h));
  return best;
}

// A uniform number in (0, 1) from 64 random bits.
double unit(uint64_t x) { return (static_cast<double>(x >> 11) + 0.5) / 9007199254740992.0; }

// Used to get further numbers from one hash of a reflection, so that its second uniform number and
// its anomalous sign are as reproducible as the first.
uint64_t splitmix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

// The lexicographically largest index among all H.R and their negatives, so every mate gives the
// same answer as long as the operators form a group. With the identity alone, (-1, 2, 0) becomes
// (1, -2, 0).
std::array<int32_t, 3> representative(const std::vector<int32_t>& ml, const std::array<int32_t, 3>& h) {
  std::array<int32_t, 3> best = h;
  for (size_t m = 0; m + 12 <= ml.size(); m += 12) {
    const std::array<int32_t, 3> t = times_op(ml.data() + m, h);
    best = std::max({best, t, std::array<int32_t, 3>{-t[0], -t[1], -t[2]}});
  }
  return best;
}

// Centric means that some rotation takes h to -h, so that the Friedel mates are already symmetry
// equivalent.
bool is_centric(const std::vector<int32_t>& ml, const std::array<int32_t, 3>& h) {
  for (size_t m = 0; m + 12 <= ml.size(); m += 12)
    if (times_op(ml.data() + m, h) == std::array<int32_t, 3>{-h[0], -h[1], -h[2]}) return true;
  return false;
}

double true_intensity(const GeneratedDataSet& data, const std::array<int32_t, 3>& h) {
  const std::vector<int32_t>& ml = data.operators;
  for (size_t m = 0; m + 12 <= ml.size(); m += 12) {
    const int32_t* o = ml.data() + m;
    // Systematic absence: the operator leaves h unchanged but shifts its phase by a fraction of a
    // turn. A translation of 6 twelfths along the first axis with h = (3, 0, 0) gives 18, not a
    // multiple of 12, hence absent; h = (2, 0, 0) gives 12 and is kept.
    if (times_op(o, h) == h && (h[0] * o[3] + h[1] * o[7] + h[2] * o[11]) % 12 != 0) return 0.0;
  }
  const std::array<int32_t, 3> rep = representative(ml, h);
  // Hashing the representative instead of h gives all symmetry and Friedel mates the same random
  // numbers, and so the same intensity before the anomalous term.
  const uint64_t x = mix(rep);
  const M3 rb = reciprocal(standard_basis(data.plan.cell));
  const V3 r = times(rb, {double(h[0]), double(h[1]), double(h[2])});
  // The mean falls with resolution as exp(-5/d^2): at d = 2 it is 5000 exp(-1.25), about 1430.
  const double mean = 5000.0 * std::exp(-5.0 * dotp(r, r));
  const DataSetPlan& s = data.plan;
  const bool centric = (s.centric_wilson || s.anomalous > 0.0) && is_centric(ml, h);
  if (s.centric_wilson && centric) {
    // Box-Muller turns two uniform numbers into a normal one, and its square has mean 1, so
    // centric reflections spread more widely than acentric ones around the same mean. unit() is
    // above 0, which keeps the logarithm finite.
    const double g = std::sqrt(-2.0 * std::log(unit(x))) * std::cos(2.0 * M_PI * unit(splitmix(x)));
    return mean * g * g;
  }
  // Acentric Wilson statistics: an exponential distribution with the given mean. A uniform number
  // of 0.5 gives 0.69 times the mean.
  double intensity = mean * -std::log(unit(x));
  if (s.anomalous > 0.0 && !centric) {
    // The sign belongs to the unique reflection and the side to the Friedel mate, so the mates
    // move in opposite directions. With anomalous = 0.1 one is multiplied by 1.05 and the other by
    // 0.95. Centric reflections are left out because their mates must stay equal.
    const double sign = (splitmix(x ^ 0xA5A5A5A5ull) & 1u) != 0 ? 1.0 : -1.0;
    const double side = rotation_representative(ml, h) == rep ? 1.0 : -1.0;
    intensity *= 1.0 + 0.5 * s.anomalous * sign * side;
  }
  return intensity;
}

GeneratedDataSet generate_data_set(const DataSetPlan& plan) {
  GeneratedDataSet data;
  data.plan = plan;
  std::vector<int32_t> ml(12 * kMaxSymmetryOperators);
  const Cell cell{float(plan.cell[0]), float(plan.cell[1]), float(plan.cell[2]),
                  float(plan.cell[3]), float(plan.cell[4]), float(plan.cell[5])};
  const SpaceGroupSymmetry sym = xsymy(1, cell, plan.space_group, ml);
  ml.resize(12 * static_cast<size_t>(sym.nop));
  // Has to be set before the first call of true_intensity, which reads the operators and the plan
  // from data.
  data.operators = ml;

  std::mt19937_64 rng(plan.seed);
  // Scales and B-factors have generators of their own, so switching either range on does not shift
  // the draws for orientations, beam or noise.
  std::mt19937_64 scale_rng(plan.seed ^ 0x5CA1EF00DULL);
  std::mt19937_64 b_rng(plan.seed ^ 0xBFAC7011ULL);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double lambda = round_to(plan.wavelength, 1e-5);
  const M3 standard = standard_basis(plan.cell);
  const V3 n{0.0, 0.0, 1.0};
  // A component of the index is the reciprocal vector's projection on a cell edge, so |h| <= a /
  // d_min in the standard cell. With a = 40 and d_min = 2.2 the loop runs to 18.
  const int32_t hmax = static_cast<int32_t>(plan.cell[0] / plan.d_min);
  const int32_t kmax = static_cast<int32_t>(plan.cell[1] / plan.d_min);
  const int32_t lmax = static_cast<int32_t>(plan.cell[2] / plan.d_min);
  const double s2max = 1.0 / (plan.d_min * plan.d_min), s2min = 1.0 / (plan.d_max * plan.d_max);

  for (int32_t i = 0; i < plan.images; ++i) {
    GeneratedImage im;
    // Adding 100000 and dropping the first digit pads the number with zeros: the first image gets
    // 00001. Names stay distinct up to 99999 images.
    im.name = plan.name_prefix + std::to_string(100000 + i + 1).substr(1) + ".cbf";
    // Operator numbers count from 1; 0, or an image past the end of the list, means no reindexing.
    const int32_t op = i < static_cast<int32_t>(plan.reindex.size()) ? plan.reindex[static_cast<size_t>(i)] : 0;
    im.reindexed = op;
    IntMatrix r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (op > 0) r = plan.operators[static_cast<size_t>(op - 1)];

    // Orientation; the written basis combines the true vectors by R's rows.
    const bool stretched = std::find(plan.stretched_images.begin(), plan.stretched_images.end(), i) !=
                           plan.stretched_images.end();
    M3 a_true = compose(random_rotation(rng), standard);
    if (stretched) {
      for (double& v : a_true) v *= 1.05;
    }
    M3 a_w{};
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 3; ++c) {
        double v = 0.0;
        for (int j = 0; j < 3; ++j) v += r[static_cast<size_t>(3 * row + j)] * a_true[static_cast<size_t>(3 * j + c)];
        // The rounded basis is used for all the geometry below, so positions and Q agree with the
        // basis stored for the file and not with the exact one.
        a_w[static_cast<size_t>(3 * row + c)] = round_to(v, 1e-3);
      }
    im.basis = a_w;

    // Beam and detector origin.
    double tx = normal(rng) * plan.beam_jitter_deg * M_PI / 180.0;
    const double ty = normal(rng) * plan.beam_jitter_deg * M_PI / 180.0;
    if (std::find(plan.beam_outliers.begin(), plan.beam_outliers.end(), i) != plan.beam_outliers.end())
      tx += M_PI / 180.0;
    // The offsets in radians act as small tilts; an outlier is tilted by one further degree in x.
    // The normal numbers are drawn even when the jitter is 0, which keeps the later draws in step.
    V3 beam = mul(1.0 / norm(V3{tx, ty, 1.0}), V3{tx, ty, 1.0});
    for (double& c : beam) c = round_to(c, 1e-5);
    im.beam = beam;
    im.wavelength = lambda;
    im.orgx = round_to(plan.orgx + normal(rng) * plan.origin_jitter_px, 0.01);
    im.orgy = round_to(plan.orgy + normal(rng) * plan.origin_jitter_px, 0.01);
    if (std::find(plan.origin_outliers.begin(), plan.origin_outliers.end(), i) !=
        plan.origin_outliers.end())
      im.orgx = round_to(im.orgx + 10.0, 0.01);
    im.distance = round_to(plan.distance, 0.01);
    im.scale = plan.scale_range[0];
    if (plan.scale_range[1] != plan.scale_range[0]) {
      // Uniform in the logarithm, so that a factor of 2 up is as likely as a factor of 2 down;
      // both ends must be positive. Equal ends draw nothing and give that scale exactly.
      std::uniform_real_distribution<double> u(std::log(plan.scale_range[0]), std::log(plan.scale_range[1]));
      im.scale = std::exp(u(scale_rng));
    }
    if (plan.b_range[1] != plan.b_range[0]) {
      std::uniform_real_distribution<double> u(plan.b_range[0], plan.b_range[1]);
      im.bfactor = u(b_rng);
    }
    std::vector<double> predparm;
    if (plan.model_q) predparm = model_parameters(plan, im, a_w);

    // Dividing by the beam's norm undoes the small length error left by rounding, so that s0 has
    // length 1/lambda, the radius of the Ewald sphere.
    const V3 s0 = mul(1.0 / (norm(beam) * lambda), beam);
    const double g = norm(s0);
    const M3 rb_w = reciprocal(a_w);
    // The true setting's reciprocal basis, through R: r = B*_w R h_true.
    const V3 d0{-im.orgx * plan.qx, -im.orgy * plan.qy, im.distance};

    std::vector<Candidate> near;
    for (int32_t h = -hmax; h <= hmax; ++h)
      for (int32_t k = -kmax; k <= kmax; ++k)
        for (int32_t l = -lmax; l <= lmax; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          // Indices and basis are transformed by the same R, so hw with the written basis gives
          // the reciprocal vector that (h, k, l) has in the true basis, apart from rounding.
          const std::array<int32_t, 3> hw = apply(r, {h, k, l});
          const V3 x0 = times(rb_w, {double(hw[0]), double(hw[1]), double(hw[2])});
          const double f = dotp(x0, x0);
          if (f > s2max || f < s2min) continue;
          const double sigma = plan.mosaicity1 + plan.mosaicity2 * std::sqrt(f);
          // Cheap test before the full construction: the distance of the point from the sphere
          // along the radius cannot exceed its distance to a point on the sphere, so nothing
          // within 1.2 sigma of its spot is lost.
          if (std::fabs(norm(add(s0, x0)) - g) > 1.2 * sigma) continue;
          const auto spot = still_construction(s0, x0);
          if (!spot) continue;
          const V3 dx = sub(sub(spot->s, s0), x0);
          const double reduced = norm(dx) / sigma;
          if (reduced >= 1.2) continue;
          near.push_back({{h, k, l}, reduced});
        }
    std::sort(near.begin(), near.end(), [](const Candidate& a, const Candidate& b) {
      // Equal distances are ordered by index, since std::sort does not keep the order of equal
      // elements and the record limit could otherwise cut differently.
      return a.reduced < b.reduced || (a.reduced == b.reduced && a.truth < b.truth);
    });

    for (const Candidate& c : near) {
      // The limit counts records written, not candidates tried, so a spot that misses the detector
      // or has no usable Q leaves its place to the next nearest.
      if (im.records >= plan.records_per_image) break;
      const std::array<int32_t, 3> hw = apply(r, c.truth);
      const V3 x0 = times(rb_w, {double(hw[0]), double(hw[1]), double(hw[2])});
      // Same inputs as in the search above, which kept only reflections with a construction, so
      // the result is present.
      const auto spot = still_construction(s0, x0);
      const V3 s = spot->s;
      const auto hit = ray_plane(s, d0, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
      if (!hit) continue;
      const double xcal = (*hit)[0] / plan.qx, ycal = (*hit)[1] / plan.qy;
      if (xcal < 0.0 || ycal < 0.0 || xcal >= plan.nx || ycal >= plan.ny) continue;

      // Correction factor: partiality density, Lorentz, polarisation, obliquity.
      const double sigma = plan.mosaicity1 + plan.mosaicity2 * norm(x0);
      const V3 dx = sub(sub(s, s0), x0);
      const double e = dotp(dx, dx) / (2.0 * sigma * sigma);
      const double q1 = std::exp(-e) / (sigma * std::sqrt(2.0 * M_PI));
      const double q2 = g * g / norm(crossp(s, s0));
      const V3 p1 = crossp(s0, plan.polarization_plane_normal), p2 = crossp(p1, s0);
      const double c1 = std::pow(dotp(p1, s), 2) / (g * g * dotp(p1, p1));
      const double c2 = std::pow(dotp(p2, s), 2) / (g * g * dotp(p2, p2));
      const double q3 = 1.0 - plan.fraction_of_polarization * c1 - (1.0 - plan.fraction_of_polarization) * c2;
      const double q5 = g / std::fabs(dotp(s, n));
      const double q = plan.model_q ? model_q(predparm, hw) : std::fabs(q1 * q2 * q3 * q5);
      // Written as a negation so that a NaN is dropped too, along with the 0 that model_q returns
      // on failure.
      if (!(q > 0.0)) continue;

      GeneratedRecord rec;
      rec.hkl = hw;
      rec.truth = c.truth;
      rec.image = i + 1;
      rec.intensity = true_intensity(data, c.truth);
      const double signal = rec.intensity * q;
      if (plan.photons > 0.0) {
        // The count includes the background, which is then subtracted as a known mean. The
        // variance adds it a second time for the subtraction: a total of 50 over a background of
        // 20 gives 30 with sigma sqrt(70), about 8.4. Weak reflections can come out negative.
        std::poisson_distribution<int64_t> counts(plan.photons * im.scale * signal + plan.background);
        const double total = static_cast<double>(counts(rng));
        rec.iobs = total - plan.background;
        rec.sigma = std::sqrt(total + plan.background);
      } else {
        rec.iobs = im.scale * (signal * (1.0 + plan.noise * normal(rng)) + 5.0 * normal(rng));
        // Relative and constant errors added in quadrature; 25 is the square of the constant 5
        // above. A signal of 100 with noise 0.1 and scale 1 gives sqrt(125), about 11.2.
        rec.sigma = im.scale * std::sqrt(std::pow(plan.noise * signal, 2) + 25.0);
      }
      rec.pobs = std::exp(-e);
      rec.xcal = xcal;
      rec.ycal = ycal;
      rec.xobs = xcal + 0.2 * normal(rng);
      rec.yobs = ycal + 0.2 * normal(rng);
      rec.q = q;
      rec.maxc = static_cast<int32_t>(std::min(60000.0, std::fabs(rec.iobs) / 50.0 + 10.0));
      data.records.push_back(rec);
      ++im.records;
    }
    // The crystal's own basis behind the written one: A_true = A_w R^-T.
    im.true_basis = a_true;
    data.images.push_back(im);
  }
  return data;
}

// Positive photons choose the Poisson branch of generate_data_set, so the relative noise setting
// plays no part. The unequal scale range gives the images scales of their own, spread over a
// factor of 10.
DataSetPlan merging_plan(int32_t images, int32_t records, uint64_t seed) {
  DataSetPlan s;
  s.cell = {40.0, 50.0, 60.0, 90.0, 90.0, 90.0};
  s.space_group = 19;
  s.images = images;
  s.records_per_image = records;
  s.seed = seed;
  s.d_min = 2.2;
  s.mosaicity1 = 2.0e-3;
  s.scale_range = {0.3, 3.0};
  s.model_q = true;
  s.photons = 2.0e-3;
  s.background = 20.0;
  s.centric_wilson = true;
  return s;
}

// Returns the number of reflections written, or -1 when the file cannot be opened or closed.
// Resolution limits that are not positive fall back to those of the data set.
int64_t write_reference(const std::string& path, const GeneratedDataSet& data, const ReferencePlan& ref) {
  TextWriter out;
  if (!out.open(path)) return -1;
  const DataSetPlan& s = data.plan;
  const double d_min = ref.d_min > 0.0 ? ref.d_min : s.d_min;
  const double d_max = ref.d_max > 0.0 ? ref.d_max : s.d_max;
  const double s2max = 1.0 / (d_min * d_min), s2min = 1.0 / (d_max * d_max);
  const M3 rb = reciprocal(standard_basis(s.cell));
  const std::vector<int32_t>& ml = data.operators;
  std::mt19937_64 rng(ref.seed);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  if (ref.form == ReferenceForm::Kvo) {
    out.line("!FORMAT=KVO_ASCII    MERGE=FALSE    FRIEDEL'S_LAW=FALSE");
    out.line("!SPACE_GROUP_NUMBER=" + std::to_string(s.space_group));
    out.line("!NUMBER_OF_ITEMS_IN_EACH_DATA_RECORD=5");
    for (const char* item : {"!ITEM_H=1", "!ITEM_K=2", "!ITEM_L=3", "!ITEM_IOBS=4", "!ITEM_SIGMA(IOBS)=5"})
      out.line(item);
    out.line("!END_OF_HEADER");
  }
  const int32_t hmax = static_cast<int32_t>(s.cell[0] / d_min) + 1;
  const int32_t kmax = static_cast<int32_t>(s.cell[1] / d_min) + 1;
  const int32_t lmax = static_cast<int32_t>(s.cell[2] / d_min) + 1;
  const size_t nop = ml.size() / 12;
  int64_t written = 0;
  char line[160];
  for (int32_t h = -hmax; h <= hmax; ++h)
    for (int32_t k = -kmax; k <= kmax; ++k)
      for (int32_t l = -lmax; l <= lmax; ++l) {
        const std::array<int32_t, 3> hkl{h, k, l};
        // Only the representative of each orbit passes, so a unique reflection is written at most
        // once, although its line may show any of its mates.
        if (hkl == std::array<int32_t, 3>{0, 0, 0} || representative(ml, hkl) != hkl) continue;
        const V3 r = times(rb, {double(h), double(k), double(l)});
        const double q = dotp(r, r);
        if (q > s2max || q < s2min) continue;
        const double intensity = true_intensity(data, hkl);
        // The draw lies in [0, 1), so a fraction of 1 keeps all and 0 keeps none. Absent
        // reflections are dropped first and use up no random number.
        if (intensity <= 0.0 || pick(rng) >= ref.fraction) continue;
        // A random mate: operator m, Friedel sign.
        const size_t m = std::min(nop - 1, static_cast<size_t>(pick(rng) * static_cast<double>(nop)));
        const int32_t* o = ml.data() + 12 * m;
        const int32_t sign = pick(rng) < 0.5 ? 1 : -1;
        const std::array<int32_t, 3> w{sign * (h * o[0] + k * o[4] + l * o[8]),
                                       sign * (h * o[1] + k * o[5] + l * o[9]),
                                       sign * (h * o[2] + k * o[6] + l * o[10])};
        const double sigma = 0.02 * intensity + 1.0;
        // The last form gives the intensity twice, each with sigma times sqrt(2), so merging with
        // weights 1/sigma^2 returns the original sigma. Its lines are 18 + 4 * 14 = 74 characters
        // long, which puts text in columns 70 to 80, where the reader tells seven numbers from
        // five; the five-number lines end at column 46.
        if (ref.form == ReferenceForm::Kvo)
          std::snprintf(line, sizeof line, "%6d%6d%6d%11.3E%11.3E", w[0], w[1], w[2], intensity, sigma);
        else if (ref.form == ReferenceForm::Five)
          std::snprintf(line, sizeof line, "%6d%6d%6d%14.5E%14.5E", w[0], w[1], w[2], intensity, sigma);
        else
          std::snprintf(line, sizeof line, "%6d%6d%6d%14.5E%14.5E%14.5E%14.5E", w[0], w[1], w[2], intensity,
                        sigma * std::sqrt(2.0), intensity, sigma * std::sqrt(2.0));
        out.line(line);
        ++written;
      }
  if (ref.form == ReferenceForm::Kvo) out.line("!END_OF_DATA  ");
  return out.close() ? written : -1;
}

// Narrows a record to the file's single precision. The indices are those of the written setting;
// the true ones stay in the generated record. The segment is 1 because the writer below declares a
// single one.
IntegratedReflection integrated(const GeneratedRecord& r) {
  IntegratedReflection x;
  x.H = r.hkl[0];
  x.K = r.hkl[1];
  x.L = r.hkl[2];
  x.ISEG = 1;
  x.MAXC = r.maxc;
  x.IOBS = static_cast<float>(r.iobs);
  x.SIGMA = static_cast<float>(r.sigma);
  x.POBS = static_cast<float>(r.pobs);
  x.XOBS = static_cast<float>(r.xobs);
  x.YOBS = static_cast<float>(r.yobs);
  x.XCAL = static_cast<float>(r.xcal);
  x.YCAL = static_cast<float>(r.ycal);
  x.Q = static_cast<float>(r.q);
  return x;
}

bool write_integrate_hkl(const std::string& path, const GeneratedDataSet& data) {
  const DataSetPlan& s = data.plan;
  TextWriter out;
  if (!out.open(path)) return false;
  HklRun run;
  run.date = "30-Mar-2022";
  run.version = "Mar 30, 2022  BUILT=20220330";
  run.IMAGE_DIRECTORY = s.image_directory;
  run.images = static_cast<int32_t>(data.images.size());
  // The header states both totals before any reflection line is written, so the data set must be
  // complete by now.
  run.reflections = static_cast<int64_t>(data.records.size());
  run.SPACE_GROUP_NUMBER = s.space_group;
  run.OSCILLATION_RANGE = static_cast<float>(s.oscillation_range);
  run.ROTATION_AXIS = {1.0f, 0.0f, 0.0f};
  run.FRACTION_OF_POLARIZATION = static_cast<float>(s.fraction_of_polarization);
  run.POLARIZATION_PLANE_NORMAL = {float(s.polarization_plane_normal[0]),
                                   float(s.polarization_plane_normal[1]),
                                   float(s.polarization_plane_normal[2])};
  run.DETECTOR = "PIXEL";
  run.NX = s.nx;
  run.NY = s.ny;
  run.QX = static_cast<float>(s.qx);
  run.QY = static_cast<float>(s.qy);
  run.NSEG = 1;
  run.x_axis = {1.0f, 0.0f, 0.0f};
  run.y_axis = {0.0f, 1.0f, 0.0f};
  run.ORGX = static_cast<float>(s.orgx);
  run.ORGY = static_cast<float>(s.orgy);
  run.F = static_cast<float>(s.distance);
  HklSegment seg;
  seg.range = {1, s.nx, 1, s.ny};
  seg.x_axis = {1.0f, 0.0f, 0.0f};
  seg.y_axis = {0.0f, 1.0f, 0.0f};
  std::vector<ImageResult> images;
  // A separate generator: errors in the written geometry vary without touching the generated data.
  std::mt19937_64 rng(s.seed ^ 0x9E7A11EDULL);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Rotation by a fixed angle about a random axis. Three normal numbers give an axis with no
  // preferred direction.
  const auto turn = [&](double deg) {
    const V3 axis{normal(rng), normal(rng), normal(rng)};
    const double a = deg * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    const V3 n = mul(1.0 / norm(axis), axis);
    // R = c I + s [n]x + (1 - c) n n^T, column-major.
    M3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[static_cast<size_t>(i + 3 * j)] = (i == j ? c : 0.0) + (1.0 - c) * n[size_t(i)] * n[size_t(j)];
    r[5] += sn * n[0], r[7] -= sn * n[0], r[6] += sn * n[1], r[2] -= sn * n[1], r[1] += sn * n[2], r[3] -= sn * n[2];
    return r;
  };
  // With all three errors 0 the generated geometry is written as it is, without drawing axes or
  // rounding again.
  const bool perturbed = s.written_orientation_deg != 0.0 || s.written_beam_deg != 0.0 || s.written_cell_rel != 0.0;
  for (const GeneratedImage& g : data.images) {
    ImageResult im;
    im.name = g.name;
    ImageGeometry& ig = im.geometry;
    ig.wavelength = static_cast<float>(g.wavelength);
    ig.beam = {float(g.beam[0]), float(g.beam[1]), float(g.beam[2])};
    for (int i = 0; i < 9; ++i) ig.basis[static_cast<size_t>(i)] = static_cast<float>(g.basis[static_cast<size_t>(i)]);
    if (perturbed) {
      // Only the header geometry is disturbed. The records keep the positions and Q of the true
      // geometry, so a reader has a known error to recover.
      const M3 rb = turn(s.written_beam_deg), ro = turn(s.written_orientation_deg);
      const V3 b = times(rb, g.beam);
      ig.beam = {float(b[0]), float(b[1]), float(b[2])};
      const M3 a = compose(ro, g.basis);
      for (int i = 0; i < 9; ++i)
        ig.basis[static_cast<size_t>(i)] = static_cast<float>(round_to(a[static_cast<size_t>(i)] * (1.0 + s.written_cell_rel), 1e-3));
    }
    ig.ORGX = static_cast<float>(g.orgx);
    ig.ORGY = static_cast<float>(g.orgy);
    ig.F = static_cast<float>(g.distance);
    im.control = {g.records, 1000, 100, 50, 40, 0};
    // The same relative error is applied to both mosaicity parameters, so their ratio is kept: 0.1
    // writes each 10 percent too large.
    const double m = 1.0 + s.written_mosaicity_rel;
    im.profile = {0.1f, 0.2f, 1.0e-3f, 2.0e4f, float(s.mosaicity1 * m), float(s.mosaicity2 * m)};
    images.push_back(im);
  }
  write_hkl_header(out, run, std::span<const HklSegment>(&seg, 1), images);
  HklReflectionLine line;
  for (const GeneratedRecord& r : data.records) out.line(line(integrated(r), r.image));
  out.line(kEndOfData);
  return out.close();
}

}  // namespace zirp::test
