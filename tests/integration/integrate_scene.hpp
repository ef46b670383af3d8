// Simulated still images (tests/sim) made ready for the INTEGRATE step:
// KPARM.ZIRP written from the simulator's truth with the driver's writer,
// the truth perturbed (crystal orientation, detector distance and origin;
// the detector's axes, tilted or not, as the truth gives them),
// zero spatial correction tables, BLANK.cbf holding the simulated dark
// value and BKGINIT.cbf with one untrusted rectangle, all written with
// fcb_write. Also the step's default parameters, and the truth of each
// image's reflections for comparisons.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/kparm_file.hpp"
#include "image/cbf_writer.hpp"
#include "integration/integrate.hpp"
#include "lib/diffraction_fixture.hpp"
#include "sim/sim_truth.hpp"

namespace zirp::test {

namespace fs = std::filesystem;

struct Perturbation {
  double orientation_deg = 0.05;  // crystal turned about (1, 2, 3)
  double distance_mm = 0.3;
  double origin_x = 0.4, origin_y = -0.3;  // pixels (0.5 in all)
};

// The blank-separated words of `text` (simulator options).
inline std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One reflection of the truth.
struct TrueReflection {
  int h = 0, k = 0, l = 0, seg = 1;
  double x = 0, y = 0;  // where the ray meets the segment plane, pixels
  double d = 0, sigma = 0, Q = 0, J = 0, photons = 0, frac_valid = 0;
};

class IntegrationScene {
 public:
  // Runs the simulator into `dir` with `options` and writes the inputs.
  // `untrusted` is the rectangle (first x, last x, first y, last y) marked
  // -3 in BKGINIT.cbf.
  IntegrationScene(const fs::path& dir, const std::vector<std::string>& options,
                   const Perturbation& p = {},
                   std::array<int32_t, 4> untrusted = {300, 340, 100, 140})
      : dir_(dir), untrusted_(untrusted) {
    if (run_simulator(dir.string(), options) != 0)
      throw std::runtime_error("simulator failed");
    TruthRun run((dir / "truth_run.txt").string());
    TruthTable images((dir / "truth_images.txt").string());
    TruthTable refl((dir / "truth_reflections.txt").string());
    NX = static_cast<int32_t>(run.num("nx"));
    NY = static_cast<int32_t>(run.num("ny"));
    NSEG = static_cast<int32_t>(run.num("segments"));
    NIMG = static_cast<int32_t>(images.size());
    overload = static_cast<int32_t>(run.num("overload"));
    QX = run.num("qx");
    air = static_cast<float>(run.num("air"));
    silicon = static_cast<float>(run.num("silicon"));
    QY = run.num("qy");
    distance = run.num("distance");
    orgx = run.num("orgx");
    orgy = run.num("orgy");
    const std::vector<double> x = run.nums("detector_x_axis"), y = run.nums("detector_y_axis");
    ex = {x.at(0), x.at(1), x.at(2)};
    ey = {y.at(0), y.at(1), y.at(2)};
    en = crossp(ex, ey);
    dark = static_cast<int32_t>(run.num("dark"));
    template_ = run.text("template");
    dmin = static_cast<float>(run.num("dmin"));
    for (size_t i = 0; i < images.size(); ++i) {
      mos1.push_back(images.num(i, "mos1"));
      mos2.push_back(images.num(i, "mos2"));
    }
    truth.resize(images.size());
    for (size_t r = 0; r < refl.size(); ++r) {
      TrueReflection t;
      t.h = refl.integer(r, "h");
      t.k = refl.integer(r, "k");
      t.l = refl.integer(r, "l");
      t.seg = refl.integer(r, "seg");
      t.x = refl.num(r, "x");
      t.y = refl.num(r, "y");
      t.d = refl.num(r, "d");
      t.sigma = refl.num(r, "sigma");
      t.Q = refl.num(r, "Q");
      t.J = refl.num(r, "J");
      t.photons = refl.num(r, "photons");
      t.frac_valid = refl.num(r, "frac_valid");
      truth[static_cast<size_t>(refl.integer(r, "image") - 1)][{t.h, t.k, t.l}] = t;
    }
    write_kparm(run, images, p);
    write_tables();
    refine_segment.assign(static_cast<size_t>(NSEG), " POSITION ORIENTATION");
  }

  // The step's parameters with the defaults of ZIRP.INP for this run.
  IntegrateInput input() const {
    IntegrateInput in;
    in.OVERLOAD = overload;
    in.BACKGROUND_PIXEL = 6.0f;
    in.SIGNAL_PIXEL = 3.0f;
    in.MAXIMUM_ERROR_OF_SPOT_POSITION = 3.0f;
    in.MINIMUM_ZETA = 0.15f;
    in.INCLUDE_RESOLUTION_RANGE = {50.0f, dmin};
    in.IMGFORMAT = "CBF       ";
    in.NIMG = NIMG;
    in.NSEG = NSEG;
    in.NBX = 3;
    in.NBY = 3;
    in.CUT = 2.0f;
    in.MINPK = 75.0f;
    in.PROFILE_FITTING = true;
    in.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA = 4;
    in.BEAM_DIVERGENCE = -1.0f;
    in.BEAM_DIVERGENCE_E_S_D = -1.0f;
    in.REFLECTING_RANGE_E_S_D = {-1.0f, -1.0f};
    in.AIR = air;
    in.SILICON = silicon;
    in.SENSOR_THICKNESS = 0.0f;
    in.FRACTION_OF_POLARIZATION = 0.99f;
    in.POLARIZATION_PLANE_NORMAL = {0.0f, 1.0f, 0.0f};
    in.REFINE_ZODUVA = " BEAM ORIENTATION CELL POSITION";
    in.REFINE_SEGMENT = refine_segment;
    in.NAMLEN = kNamlen;
    return in;
  }

  // True when the spot at (x, y) lies clear of the untrusted rectangle.
  bool clear_of_untrusted(double x, double y, double margin = 6.0) const {
    return x < untrusted_[0] - margin || x > untrusted_[1] + margin || y < untrusted_[2] - margin ||
           y > untrusted_[3] + margin;
  }

  const fs::path& dir() const { return dir_; }
  std::string image_file(int image) const {
    std::string name = template_;
    const size_t q = name.find('?');
    const size_t n = name.find_last_of('?') - q + 1;
    std::string digits = std::to_string(image);
    digits.insert(0, n - digits.size(), '0');
    return (dir_ / name.replace(q, n, digits)).string();
  }

  static constexpr int32_t kNamlen = 6;
  int32_t NX = 0, NY = 0, NSEG = 1, NIMG = 0, overload = 0, dark = 0;
  float dmin = 0.0f;
  double QX = 0, QY = 0;
  double distance = 0, orgx = 0, orgy = 0;  // the true detector (segment 1 of one)
  V3 ex{1, 0, 0}, ey{0, 1, 0}, en{0, 0, 1};  // its X-axis, Y-axis and normal
  float air = 0.0f, silicon = 0.0f;
  std::vector<double> mos1, mos2;
  // Per image: the drawn reflections by their indices.
  std::vector<std::map<std::array<int, 3>, TrueReflection>> truth;
  // Per image: the perturbed geometry written to KPARM.ZIRP.
  struct Geometry {
    M3 basis{};  // columns a, b, c
    double orgx = 0, orgy = 0, f = 0;
  };
  std::vector<Geometry> kparm;
  std::vector<std::string> refine_segment;

 private:
  void write_kparm(const TruthRun& run, const TruthTable& images, const Perturbation& p) {
    header.directory = template_;
    header.NIMG = NIMG;
    header.NSEG = NSEG;
    header.NX = NX;
    header.NY = NY;
    header.QX = static_cast<float>(QX);
    header.QY = static_cast<float>(QY);
    header.SPACE_GROUP_NUMBER = static_cast<int32_t>(run.num("space_group_number"));
    segments.assign(static_cast<size_t>(NSEG), {});
    for (int s = 1; s <= NSEG; ++s) {
      const std::string k = "segment" + std::to_string(s) + "_";
      KparmSegment& g = segments[static_cast<size_t>(s - 1)];
      const std::vector<double> r = run.nums(k + "rect");
      for (int i = 0; i < 4; ++i) g.range[i] = static_cast<int32_t>(r[i]);
      g.ORGXS = static_cast<float>(run.num(k + "orgx"));
      g.ORGYS = static_cast<float>(run.num(k + "orgy"));
      g.FS = static_cast<float>(run.num(k + "distance"));
      const std::vector<double> x = run.nums(k + "x_axis"), y = run.nums(k + "y_axis");
      for (int i = 0; i < 3; ++i) {
        g.x_axis[i] = static_cast<float>(x[i]);
        g.y_axis[i] = static_cast<float>(y[i]);
      }
    }
    const M3 turn = rotation({1.0, 2.0, 3.0}, p.orientation_deg);
    for (size_t i = 0; i < images.size(); ++i) {
      KparmImage b;
      b.name = std::to_string(i + 1);
      b.name.resize(kNamlen, ' ');
      const double lambda = images.num(i, "wavelength");
      ImageGeometry& bg = b.geometry;
      bg.wavelength = static_cast<float>(lambda);
      bg.beam = {0.0f, 0.0f, static_cast<float>(1.0 / lambda)};
      Geometry g;
      const char* names[3][3] = {{"ax", "ay", "az"}, {"bx", "by", "bz"}, {"cx", "cy", "cz"}};
      V3 axes[3];
      for (int a = 0; a < 3; ++a) {
        axes[a] = times(turn, {images.num(i, names[a][0]), images.num(i, names[a][1]),
                               images.num(i, names[a][2])});
        for (int c = 0; c < 3; ++c) bg.basis[static_cast<size_t>(3 * a + c)] = static_cast<float>(axes[a][c]);
      }
      g.basis = from_cols(axes[0], axes[1], axes[2]);
      g.orgx = run.num("orgx") + p.origin_x;
      g.orgy = run.num("orgy") + p.origin_y;
      g.f = run.num("distance") + p.distance_mm;
      bg.ORGX = static_cast<float>(g.orgx);
      bg.ORGY = static_cast<float>(g.orgy);
      bg.F = static_cast<float>(g.f);
      const M3 frame = from_cols(ex, ey, en);
      for (size_t k = 0; k < 9; ++k) bg.ED[k] = static_cast<float>(frame[k]);
      blocks.push_back(b);
      kparm.push_back(g);
    }
    write_kparm_file();
  }

 public:
  // Marks the simulator's hot and dead pixels untrusted in BKGINIT.cbf, as
  // a detector mask would.
  void untrust_odd_pixels() const { write_background_table(true); }

  // KPARM.ZIRP as written: its header, segments and image blocks; tests
  // may change them and write the file again.
  KparmHeader header;
  std::vector<KparmSegment> segments;
  std::vector<KparmImage> blocks;
  void write_kparm_file() const {
    std::string text;
    kparm_header(text, header, segments);
    for (const KparmImage& b : blocks) kparm_image(text, b);
    std::ofstream(dir_ / "KPARM.ZIRP") << text;
  }

 private:
  void write_table(const std::string& name, const std::vector<int32_t>& v, int32_t nx,
                   int32_t ny) const {
    if (fcb_write(0, (dir_ / name).string(), {}, v, nx, ny) != kCbfWritten) {
      throw std::runtime_error("cannot write " + name);
    }
  }

  void write_tables() const {
    const int32_t gx = (NX - 2) / 4 + 1, gy = (NY - 2) / 4 + 1;
    const std::vector<int32_t> zero(static_cast<size_t>(gx) * static_cast<size_t>(gy), 0);
    write_table("X-CORRECTIONS.cbf", zero, gx, gy);
    write_table("Y-CORRECTIONS.cbf", zero, gx, gy);
    const size_t npix = static_cast<size_t>(NX) * static_cast<size_t>(NY);
    write_table("BLANK.cbf", std::vector<int32_t>(npix, dark), NX, NY);
    write_background_table(false);
  }

  // BKGINIT.cbf: 10 everywhere, -3 in the untrusted rectangle and, when
  // `odd_pixels_untrusted`, on the simulator's hot and dead pixels.
  void write_background_table(bool odd_pixels_untrusted) const {
    const auto at = [&](int32_t x, int32_t y) {
      return static_cast<size_t>(x - 1) + static_cast<size_t>(NX) * static_cast<size_t>(y - 1);
    };
    std::vector<int32_t> bkg(static_cast<size_t>(NX) * static_cast<size_t>(NY), 10);
    for (int32_t y = untrusted_[2]; y <= untrusted_[3]; ++y)
      for (int32_t x = untrusted_[0]; x <= untrusted_[1]; ++x) bkg[at(x, y)] = -3;
    if (odd_pixels_untrusted) {
      const TruthTable odd((dir_ / "truth_pixels.txt").string());
      for (size_t i = 0; i < odd.size(); ++i) bkg[at(odd.integer(i, "x"), odd.integer(i, "y"))] = -3;
    }
    write_table("BKGINIT.cbf", bkg, NX, NY);
  }

  fs::path dir_;
  std::array<int32_t, 4> untrusted_{};
  std::string template_;
};

}  // namespace zirp::test
