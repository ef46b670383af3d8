// Simulated integrated reflection files for the scaling engine's tests and
// benches.
//
// A data set of still images of one crystal: a known cell and space group,
// intensities that depend only on the unique reflection (symmetry mates and
// Friedel mates share them), a random orientation per image, and on each
// image the reflections nearest to the Ewald sphere (Gaussian mosaic spread
// of width sigma = m1 + m2 |x0| in 1/Angstrom; those within 1.2 sigma, at
// most records_per_image) that land on the detector. Positions come from
// the independent geometry of tests/lib/diffraction_fixture.hpp (the still
// construction and a ray-plane intersection), the correction factor Q from
// a plain statement of the still model's factors (partiality density,
// Lorentz, polarisation, obliquity) or, on request, from the still model
// of lib/still_model.hpp at the written geometry; intensities are partial
// and noisy (relative Gaussian noise, or counting noise). On request each
// image carries its own scale factor, centric reflections follow the
// centric Wilson distribution and acentric ones a Bijvoet difference.
// Images can be re-indexed by known operators (h_written = R h_true, basis
// rows combined by R), tilted in the beam or shifted in the detector
// origin. Files are written through the writer of INTEGRATE.HKL
// (worker/integrate_hkl.hpp).
//
// Geometry: beam along +z, one detector segment in the plane z = F with its
// axes along x and y, pixel (0, 0) at (-ORGX QX, -ORGY QY, F) mm. The
// parameters are rounded to the precision the file holds before anything
// is computed, so the file's values are exactly the generator's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "worker/integrate_hkl.hpp"
#include "lib/diffraction_fixture.hpp"

namespace zirp::test {

using IntMatrix = std::array<int32_t, 9>;  // row by row: h'_r = sum_c R(r,c) h_c

struct DataSetPlan {
  std::array<double, 6> cell{79.1, 79.1, 38.0, 90.0, 90.0, 90.0};
  int32_t space_group = 75;  // written in the header; decides the intensities' symmetry
  int32_t images = 20;
  int32_t records_per_image = 200;
  int32_t nx = 1475, ny = 1679;
  double qx = 0.172, qy = 0.172;
  double distance = 200.0;        // mm
  double orgx = 737.5, orgy = 839.5;
  double wavelength = 1.0;
  double mosaicity1 = 1.0e-3, mosaicity2 = 0.0;  // 1/Angstrom
  double d_min = 1.8, d_max = 50.0;  // resolution range, Angstrom
  double fraction_of_polarization = 0.99;
  V3 polarization_plane_normal{0.0, 1.0, 0.0};
  double oscillation_range = 0.0;
  double noise = 0.05;             // relative noise of the intensities
  double beam_jitter_deg = 0.01;   // per-image beam direction spread
  double origin_jitter_px = 0.05;  // per-image origin spread
  uint64_t seed = 1;
  // Re-indexing: image i (0-based) is written with operator reindex[i]
  // (0: none, k: operators[k - 1]); missing entries mean none.
  std::vector<IntMatrix> operators;
  std::vector<int32_t> reindex;
  std::vector<int32_t> beam_outliers;    // 0-based images whose beam is tilted by 1 degree
  std::vector<int32_t> origin_outliers;  // 0-based images whose ORGX is shifted by 10 pixels
  std::vector<int32_t> stretched_images;  // 0-based images whose cell is 5 % larger
  std::string image_directory = "/data/sim/img_?????.cbf";
  std::string name_prefix = "img_";
  // Per-image scale factors, log-uniform between the two values and drawn
  // from a random stream of their own (equal values: that scale for all).
  std::array<double, 2> scale_range{1.0, 1.0};
  // Q from setparm and refi_grad (AIR 0, no sensor, SCALE 1, B-FACTOR 0)
  // at the geometry as written, as the scaling engine recomputes it.
  bool model_q = false;
  // photons > 0: counting noise in place of `noise`. A reflection's counts
  // are Poisson with mean photons x scale x I x Q + background; IOBS is
  // the counts less the background, SIGMA sqrt(counts + background).
  double photons = 0.0;
  double background = 1.0;
  // Centric reflections with the centric Wilson distribution (I = mean g^2,
  // g standard normal) instead of the acentric one.
  bool centric_wilson = false;
  // Relative Bijvoet difference of acentric reflections: I(+) and I(-) are
  // I (1 +- anomalous / 2), the sign drawn per unique reflection.
  double anomalous = 0.0;
  // Per-image B-factors, uniform between the two values (own random
  // stream); they enter Q of the still model (model_q) as exp(B |x0|^2).
  std::array<double, 2> b_range{0.0, 0.0};
  // The file carries perturbed geometry (the data are those of the true
  // one): each image's basis turned by written_orientation_deg about a
  // random axis and stretched by 1 + written_cell_rel, its beam tilted by
  // written_beam_deg, and the mosaicity written times 1 + written_mosaicity_rel.
  double written_orientation_deg = 0.0, written_beam_deg = 0.0;
  double written_cell_rel = 0.0, written_mosaicity_rel = 0.0;
};

// P2(1)2(1)2(1), a = 40, b = 50, c = 60 Angstrom, to 2.2 Angstrom: no
// indexing ambiguity; per-image scales 0.3-3, Q from the still model,
// counting noise, centric Wilson statistics.
DataSetPlan merging_plan(int32_t images, int32_t records, uint64_t seed);

// One reflection record as generated: indices as written, the true ones,
// the file's values.
struct GeneratedRecord {
  std::array<int32_t, 3> hkl{};   // as written (after re-indexing)
  std::array<int32_t, 3> truth{};  // in the crystal's own setting
  int32_t image = 0;              // 1-based
  int32_t maxc = 0;
  double iobs = 0.0, sigma = 0.0, pobs = 0.0;
  double xobs = 0.0, yobs = 0.0, xcal = 0.0, ycal = 0.0, q = 0.0;
  double intensity = 0.0;  // true full intensity
};

struct GeneratedImage {
  std::string name;
  M3 basis{};       // as written (columns a, b, c), Angstrom
  M3 true_basis{};  // in the crystal's own setting
  int32_t reindexed = 0;
  double wavelength = 1.0;
  V3 beam{};  // unit direction as written
  double orgx = 0.0, orgy = 0.0, distance = 0.0;
  double scale = 1.0;  // the image's true scale factor
  double bfactor = 0.0;  // the image's true B-factor (model units)
  int32_t records = 0;
};

struct GeneratedDataSet {
  DataSetPlan plan;
  std::vector<int32_t> operators;  // the space group's ML records (12 integers each)
  std::vector<GeneratedImage> images;
  std::vector<GeneratedRecord> records;  // image after image
};

GeneratedDataSet generate_data_set(const DataSetPlan& plan);

// The record as the integration join's writer takes it.
IntegratedReflection integrated(const GeneratedRecord& r);

// Writes the data set as an integrated reflection file; false when the file
// cannot be written.
bool write_integrate_hkl(const std::string& path, const GeneratedDataSet& data);

// The true full intensity of (h, k, l) (crystal setting): the same for all
// symmetry mates, 0 for a systematically absent reflection; the same for
// Friedel mates unless the plan asks for a Bijvoet difference.
double true_intensity(const GeneratedDataSet& data, const std::array<int32_t, 3>& hkl);

// Reference data sets written from the true intensities: the engine's
// KVO_ASCII form, or the headerless forms of five (H, K, L, I, sigma) and
// seven numbers (H, K, L, I+, sigma+, I-, sigma-).
enum class ReferenceForm { Kvo, Five, Seven };

struct ReferencePlan {
  ReferenceForm form = ReferenceForm::Kvo;
  double fraction = 1.0;   // share of the unique reflections written
  double d_min = 0.0;      // resolution limits; 0: those of the data set
  double d_max = 0.0;
  uint64_t seed = 5;       // which reflections, and which symmetry mate of each
};

// One record per unique reflection (a random symmetry or Friedel mate of
// it), intensity the true one, sigma 0.02 I + 1; in the seven-number form
// both mates carry I with sigma sqrt(2) (0.02 I + 1). Systematically absent
// reflections are left out. The number of records written, -1 when the
// file cannot be written.
int64_t write_reference(const std::string& path, const GeneratedDataSet& data, const ReferencePlan& plan);

// The unique representative of (h, k, l): the largest of +-H.R over the
// group's rotations (h, then k, then l).
std::array<int32_t, 3> representative(const std::vector<int32_t>& ml, const std::array<int32_t, 3>& hkl);

// Whether some rotation of the group maps (h, k, l) onto (-h, -k, -l).
bool is_centric(const std::vector<int32_t>& ml, const std::array<int32_t, 3>& hkl);

}  // namespace zirp::test
