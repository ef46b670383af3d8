// A SPOT.ZIRP of simulated still images for the ZODUVA tests, made
// without the indexing code: a flat detector of 1475 x 1679 pixels of
// 0.172 mm normal to the beam at 150.5 mm (or two parallel segments of it,
// the second further off), wavelength 1 Angstrom, the beam
// 0.1 degree off the z axis (the run's input says 150 mm and the z axis).
// A hit image holds a crystal in a random orientation: every allowed
// reflection whose lattice point lies within the mosaic shell of the Ewald
// sphere, turned onto the sphere (still construction) and traced to the
// detector (ray-plane intersection), with Gaussian noise on x and y; a
// fraction of the reflections missed and false spots added at random
// places. A blank image holds only random spots. Each image keeps its
// truth: the crystal's axes and each spot's true triple.
//
// Also here: the comparison of a found basis with the truth (integral
// change of basis and its determinant, the orientation left over, the
// cell) and the reading of the indexed SPOT.ZIRP and of KPARM.ZIRP.
#pragma once

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "indexing/zoduva.hpp"
#include "lattice_fixture.hpp"
#include "../support/whole_files.hpp"

namespace zirp::test {

struct StillSetup {
  int nx = 1475, ny = 1679;
  double pixel = 0.172;     // mm
  double dist = 150.5;      // true distance, mm
  double input_dist = 150.0;
  double lambda = 1.0;
  double orgx = 737.0, orgy = 840.0;  // foot of the perpendicular, pixels
  double beam_tilt = 0.1;   // degrees, about the x axis
  V3 s0() const {
    const M3 r = rotation({1, 0, 0}, beam_tilt);
    return mul(1.0 / lambda, times(r, {0, 0, 1}));
  }
  // A second segment from row `second_from` on (0: none), parallel to
  // the first, its origin ORGXS, ORGYS (pixels) and distance FS (mm)
  // further on; pixel (x, y) of the segment lies at p0() + (x - ORGXS)
  // pixel along x, (y - ORGYS) pixel along y and FS along the normal.
  int second_from = 0;
  double orgxs = 0, orgys = 0, fs = 0;
  V3 p0() const { return {-orgx * pixel, -orgy * pixel, dist}; }
  V3 p0_second() const { return {-(orgx + orgxs) * pixel, -(orgy + orgys) * pixel, dist + fs}; }
  int segment_of_row(double y) const { return second_from > 0 && y >= second_from ? 2 : 1; }
};

struct TrueSpot {
  double x = 0, y = 0;
  std::array<int, 3> hkl{};  // conventional; (0, 0, 0) for a false spot
  int segment = 1;
};

struct TrueImage {
  std::string name;
  bool hit = false;
  M3 real{};  // conventional axes a, b, c as columns (laboratory frame)
  std::vector<TrueSpot> spots;
};

struct SpotListOptions {
  Crystal crystal;            // cell and centring; the orientation is drawn
  int hits = 10;
  int blank_every = 0;        // every n-th image blank (0: none)
  int target_spots = 250;     // reflections per hit image (the shell is scaled to it)
  double noise = 0.3;         // pixels
  double missed = 0.1;
  double false_fraction = 0.1;
  unsigned seed = 1;
  bool numbered = false;      // names are image numbers (as with a name template)
};

inline M3 random_rotation(std::mt19937& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  double q[4];
  double n = 0;
  for (double& x : q) {
    x = g(rng);
    n += x * x;
  }
  n = std::sqrt(n);
  const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
  return from_cols({1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                   {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                   {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)});
}

// The reflections of `xt` within `shell` of the sphere that meet the
// detector, exactly placed.
inline std::vector<TrueSpot> reflections(const StillSetup& d, const Crystal& xt, double shell) {
  std::vector<TrueSpot> out;
  const V3 s0 = d.s0();
  const double g = norm(s0);
  const double qmax = corner_resolution(d) + 0.01;
  for_each_lattice_point(xt, qmax, [&](int h, int k, int l, const V3& r) {
    if (norm(r) > qmax) return;
    if (std::fabs(norm(add(s0, r)) - g) > shell) return;
    const auto st = still_construction(s0, r);
    if (!st) return;
    // The ray meets the segment whose rows hold the point.
    std::optional<TrueSpot> spot;
    for (int segment = d.second_from > 0 ? 2 : 1; segment >= 1 && !spot; --segment) {
      const auto ab = ray_plane(st->s, segment == 1 ? d.p0() : d.p0_second(), {1, 0, 0}, {0, 1, 0});
      if (!ab) continue;
      const double x = (*ab)[0] / d.pixel, y = (*ab)[1] / d.pixel;
      if (d.segment_of_row(y) == segment) spot = TrueSpot{x, y, {h, k, l}, segment};
    }
    if (!spot || spot->x < 2 || spot->x > d.nx - 2 || spot->y < 2 || spot->y > d.ny - 2) return;
    out.push_back(*spot);
  });
  return out;
}

// The shell that gives about `target` reflections for this cell (found on
// a few orientations).
inline double shell_for(const StillSetup& d, const Crystal& cell, int target, unsigned seed) {
  std::mt19937 rng(seed);
  double shell = 1e-3;
  for (int it = 0; it < 6; ++it) {
    double count = 0;
    for (int k = 0; k < 3; ++k) {
      Crystal xt = cell;
      xt.rot = random_rotation(rng);
      count += double(reflections(d, xt, shell).size());
    }
    shell *= double(target) / std::max(count / 3.0, 1.0);
  }
  return shell;
}

inline std::vector<TrueImage> simulate_images(const StillSetup& d, const SpotListOptions& o) {
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double shell = shell_for(d, o.crystal, o.target_spots, o.seed + 7);
  auto random_spot = [&]() {
    const double x = 2 + uni(rng) * (d.nx - 4);
    const double y = 2 + uni(rng) * (d.ny - 4);
    return TrueSpot{x, y, {0, 0, 0}, d.segment_of_row(y)};
  };
  std::vector<TrueImage> images;
  int hits = 0;
  for (int n = 1; hits < o.hits; ++n) {
    TrueImage im;
    char name[32];
    std::snprintf(name, sizeof name, o.numbered ? "%d" : "img_%05d.cbf", n);
    im.name = name;
    if (o.blank_every > 0 && n % o.blank_every == 0) {
      const int count = 30 + static_cast<int>(uni(rng) * 121);
      for (int k = 0; k < count; ++k) im.spots.push_back(random_spot());
      images.push_back(im);
      continue;
    }
    ++hits;
    im.hit = true;
    Crystal xt = o.crystal;
    xt.rot = random_rotation(rng);
    im.real = xt.real();
    for (TrueSpot s : reflections(d, xt, shell)) {
      if (uni(rng) < o.missed) continue;
      s.x += o.noise * gauss(rng);
      s.y += o.noise * gauss(rng);
      im.spots.push_back(s);
    }
    const auto nfalse = static_cast<size_t>(std::lround(o.false_fraction * double(im.spots.size())));
    for (size_t k = 0; k < nfalse; ++k) im.spots.push_back(random_spot());
    std::shuffle(im.spots.begin(), im.spots.end(), rng);
    images.push_back(im);
  }
  return images;
}

inline constexpr const char* kImageDirectory = "img_?????.cbf";

// SPOT.ZIRP as the spot join writes it.
inline std::string spot_list_text(const std::vector<TrueImage>& images) {
  std::string s = std::string(kImageDirectory) + "\n";
  char line[96];
  for (const TrueImage& im : images) {
    s += im.name + "\n";
    const int n = static_cast<int>(im.spots.size());
    std::snprintf(line, sizeof line, "%10d%10d%10d\n", 1000, n, n);
    s += line;
    for (const TrueSpot& p : im.spots) {
      std::snprintf(line, sizeof line, "%5d%9.1f%9.1f%9.0f\n", p.segment, p.x, p.y, 100.0);
      s += line;
    }
  }
  return s;
}

// The run's values as the driver hands them to a one-segment job (the
// keyword defaults of the indexing keywords).
struct RunValues {
  std::vector<std::array<int32_t, 4>> SEGMENT;
  std::vector<float> ORGXS{0.0f}, ORGYS{0.0f}, FS{0.0f};
  std::vector<std::array<float, 9>> EDS{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  std::vector<std::array<float, 2>> excluded;
  std::string refine = " BEAM ORIENTATION CELL POSITION";
  ZoduvaInput in;

  RunValues(const StillSetup& d, int32_t NIMG) : SEGMENT{{1, d.nx, 1, d.ny}} {
    in.detector.NX = d.nx;
    in.detector.NY = d.ny;
    in.detector.QX = in.detector.QY = static_cast<float>(d.pixel);
    in.detector.ORGX = static_cast<float>(d.orgx);
    in.detector.ORGY = static_cast<float>(d.orgy);
    in.detector.DETECTOR_DISTANCE = static_cast<float>(d.input_dist);
    in.detector.ED = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    in.detector.NSEG = 1;
    in.X_RAY_WAVELENGTH = static_cast<float>(d.lambda);
    in.INCIDENT_BEAM_DIRECTION = {0, 0, 1};
    in.rotation = {0, 0, 0};
    in.RGRID = -1.0f;
    in.SEPMIN = 7.0f;
    in.CLUSTER_RADIUS = 3.0f;
    in.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS = 30;
    in.NUMBER_OF_TESTED_BASIS_ORIENTATIONS = 1000000;
    in.INTEGER_ERROR = 0.1f;
    in.INDEX_ERROR = 0.05f;
    in.INDEX_MAGNITUDE = 4;
    in.INDEX_QUALITY = 0.7f;
    in.MERGE_TREE = 0.2f;
    in.MAXIMUM_ERROR_OF_SPOT_POSITION = 3.0f;
    in.MINIMUM_FRACTION_OF_INDEXED_SPOTS = 0.4f;
    in.MAX_CELL_AXIS_ERROR = 0.03f;
    in.MAX_CELL_ANGLE_ERROR = 2.0f;
    in.TRUSTED_REGION = {0.0f, 1.05f};
    in.INCLUDE_RESOLUTION_RANGE = {20.0f, 0.0f};
    in.NIMG = NIMG;
    in.NAMLEN = 13;
    in.NTHREADS = 1;
    in.NJOBS = 1;
    bind();
  }
  RunValues(const RunValues&) = delete;
  void bind() {
    in.detector.SEGMENT = SEGMENT;
    in.detector.ORGXS = ORGXS;
    in.detector.ORGYS = ORGYS;
    in.detector.FS = FS;
    in.detector.EDS = EDS;
    in.EXCLUDE_RESOLUTION_RANGE = excluded;
    in.REFINE_ZODUVA = refine;
  }
  void known_cell(int32_t sg, const std::array<double, 6>& cell) {
    in.SPACE_GROUP_NUMBER = sg;
    for (int i = 0; i < 6; ++i) in.UNIT_CELL_CONSTANTS[i] = static_cast<float>(cell[i]);
  }
};

// ---- Comparison with the truth ----

// Angle (degrees) of the rotation that best turns the basis `ref` (rows)
// onto `found` (rows), whatever their difference in scale or shape: the
// polar part Q of ref^-1 found (Newton's iteration Q <- (Q + Q^-T) / 2).
inline double rotation_between_deg(const M3& ref_rows, const M3& found_rows) {
  M3 q = compose(inverse(ref_rows), found_rows);
  for (int it = 0; it < 30; ++it) {
    const M3 qit = transpose(inverse(q));
    for (int i = 0; i < 9; ++i) q[i] = 0.5 * (q[i] + qit[i]);
  }
  const double c = std::clamp((q[0] + q[4] + q[8] - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c) * 180.0 / M_PI;
}

// How a found basis (rows a, b, c, Angstrom) stands to the true lattice.
struct LatticeMatch {
  bool integral = false;  // found axes = M x true axes, M integral within 0.05
  int det = 0;            // determinant of M (1: same lattice, 2: an axis doubled)
  double angle = 999;     // degrees left between the found axes and M x true axes
  double cell = 999;      // largest relative difference of lengths, angles (as cosines)
  M3 m{};                 // M, rows: found axis i = sum_j M(i, j) true axis j
};

// `true_rows`: a basis of the true lattice (rows).
inline LatticeMatch match_lattice(const M3& found_rows, const M3& true_rows) {
  LatticeMatch r;
  const M3 m = compose(found_rows, inverse(true_rows));  // found = m true
  M3 mi{};
  bool integral = true;
  for (int i = 0; i < 9; ++i) {
    mi[i] = std::round(m[i]);
    integral = integral && std::fabs(m[i] - mi[i]) < 0.05;
  }
  r.integral = integral;
  r.m = mi;
  r.det = static_cast<int>(std::lround(det3d(mi)));
  if (!integral || r.det == 0) return r;
  const M3 ideal = compose(mi, true_rows);
  r.angle = rotation_between_deg(ideal, found_rows);
  double worst = 0;
  for (int i = 0; i < 3; ++i) {
    const V3 fi = row_of(found_rows, i), ti = row_of(ideal, i);
    worst = std::max(worst, std::fabs(norm(fi) / norm(ti) - 1.0));
    for (int j = i + 1; j < 3; ++j) {
      const V3 fj = row_of(found_rows, j), tj = row_of(ideal, j);
      const double cf = dotp(fi, fj) / (norm(fi) * norm(fj));
      const double ct = dotp(ti, tj) / (norm(ti) * norm(tj));
      worst = std::max(worst, std::fabs(cf - ct));
    }
  }
  r.cell = worst;
  return r;
}

// A primitive basis (rows) of the centred lattice of `real` (columns).
inline M3 primitive_rows(const M3& real, Centring c) {
  const M3 rows = transpose(real);
  const V3 a = row_of(rows, 0), b = row_of(rows, 1), cc = row_of(rows, 2);
  auto mix = [&](double x, double y, double z) { return add(add(mul(x, a), mul(y, b)), mul(z, cc)); };
  V3 p0 = a, p1 = b, p2 = cc;
  switch (c) {
    case Centring::P:
      break;
    case Centring::C:
      p0 = mix(0.5, 0.5, 0);
      p1 = mix(-0.5, 0.5, 0);
      break;
    case Centring::I:
      p2 = mix(0.5, 0.5, 0.5);
      break;
    case Centring::F:
      p0 = mix(0, 0.5, 0.5);
      p1 = mix(0.5, 0, 0.5);
      p2 = mix(0.5, 0.5, 0);
      break;
    case Centring::R:
      p0 = mix(2.0 / 3, 1.0 / 3, 1.0 / 3);
      p1 = mix(-1.0 / 3, 1.0 / 3, 1.0 / 3);
      p2 = mix(-1.0 / 3, -2.0 / 3, 1.0 / 3);
      break;
  }
  return {p0[0], p1[0], p2[0], p0[1], p1[1], p2[1], p0[2], p1[2], p2[2]};
}

// ---- Reading the results ----

struct FoundSpot {
  int segment = 0;
  double x = 0, y = 0;
  std::array<int, 3> hkl{};
};

struct FoundImage {
  std::string name;
  std::vector<FoundSpot> spots;
};

// The indexed SPOT.ZIRP: name, counts, spot lines with h, k, l.
inline std::vector<FoundImage> read_indexed_spot_list(const std::string& text) {
  std::vector<FoundImage> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    FoundImage im;
    im.name = line.substr(0, line.find_last_not_of(' ') + 1);
    std::getline(in, line);
    std::istringstream c(line);
    int nbkg = 0, nstrong = 0, nspot = 0;
    c >> nbkg >> nstrong >> nspot;
    for (int k = 0; k < nspot && std::getline(in, line); ++k) {
      std::istringstream s(line);
      FoundSpot p;
      double strength = 0;
      s >> p.segment >> p.x >> p.y >> strength >> p.hkl[0] >> p.hkl[1] >> p.hkl[2];
      im.spots.push_back(p);
    }
    out.push_back(im);
  }
  return out;
}

// KPARM.ZIRP: per image its name and axes a, b, c (rows).
inline std::map<std::string, M3> read_geometry_file(const std::string& text, int nseg = 1) {
  std::map<std::string, M3> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  int nimg = 0;
  std::getline(in, line);
  std::istringstream(line) >> nimg;
  std::getline(in, line);  // space group
  std::getline(in, line);  // rotation
  for (int s = 0; s < nseg; ++s) std::getline(in, line);
  for (int i = 0; i < nimg; ++i) {
    std::string name;
    std::getline(in, name);
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    std::getline(in, line);  // wavelength, beam
    M3 rows{};
    for (int r = 0; r < 3; ++r) {
      std::getline(in, line);
      std::istringstream v(line);
      V3 a;
      v >> a[0] >> a[1] >> a[2];
      rows[r] = a[0];
      rows[r + 3] = a[1];
      rows[r + 6] = a[2];
    }
    for (int k = 0; k < 4; ++k) std::getline(in, line);
    out[name] = rows;
  }
  return out;
}

}  // namespace zirp::test
