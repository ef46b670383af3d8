// Data set assembly and geometry consensus (see data_set.hpp).
#include "scaling/data_set.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "lib/edit_format.hpp"
#include "lib/robust_stats.hpp"
#include "lib/superposition.hpp"
#include "lib/symmetry.hpp"
#include "lib/text_fields.hpp"
#include "scaling/alternative_indexings.hpp"
#include "scaling/engine_messages.hpp"
#include "scaling/parallel_loop.hpp"

namespace zirp {
namespace {

// Builds the data set from the input files and keeps only the images and alternatives that agree
// on geometry and cell. For each file rdint calls assemble_file, which reads it, marks beam
// outliers and then origin outliers, and finds alternatives for the rest. Once the files are read,
// the per-image cells give a median cell and its error, and these set the tolerances of the final
// cell test. NALT in job.alt carries the state between the steps: -1 for a beam outlier, -2 for an
// origin outlier, 0 for no usable alternative, otherwise the number of alternatives.
constexpr float kMadScale = 1.4826f;
const std::string kRule = " " + std::string(72, '-');

Vec3 unit(const Vec3& v) {
  const float len = std::sqrt(dot(v, v));
  // A zero or NaN length gives the zero vector instead of a division by zero.
  if (!(len > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {v[0] / len, v[1] / len, v[2] / len};
}

Vec3 beam_of(const ImageParameters& im) {
  return {im.DIFPARM[0], im.DIFPARM[1], im.DIFPARM[2]};
}

// K-th smallest (1-based) of `v`, rearranged in place.
float kth(std::vector<float>& v, int64_t k) {
  // k must lie in 1..size. The order of v is lost, so callers refill it before each use.
  xmedian(v, k);
  return v[static_cast<size_t>(k - 1)];
}

std::array<Vec3, 3> vectors_of(const BasisValues& b) {
  return {basis_vector(b, 0), basis_vector(b, 1), basis_vector(b, 2)};
}

bool cell_of(const BasisValues& b, Cell& cell) {
  // Returns false when metric finds no valid angle; the cell may then be filled only in part.
  return metric(transposed(b), cell) == 0;  // the rows a, b, c
}

// A view into the image's own name, valid only while that image stays in place.
std::string_view name_of(const ImageParameters& im) { return trim_right(im.name); }

void file_summary(TextWriter& lp, const InputFileData& f, std::span<const ImageParameters> imgs,
                  std::span<const AlternativeIndexings> state) {
  int32_t beam_out = 0, origin_out = 0;
  for (const AlternativeIndexings& s : state) {
    if (s.NALT == -1) ++beam_out;
    if (s.NALT == -2) ++origin_out;
  }
  lp.line("");
  lp.line(kRule);
  lp.line(" INPUT_FILE=" + f.name);
  lp.line(" IMAGE_DIRECTORY=" + std::string(trim_right(f.IMAGE_DIRECTORY)));
  lp.line(fmt::format("(' NUMBER OF SNAPSHOT IMAGES      ',I10)", f.image_count));
  lp.line(fmt::format("(' NUMBER OF ACCEPTED REFLECTIONS ',I10)", f.observations));
  lp.line(fmt::format("(' ROTATION_AXIS=',3F10.5,'  OSCILLATION_RANGE=',F10.5)", f.ROTATION_AXIS,
                      f.OSCILLATION_RANGE));
  lp.line(fmt::format("(' FRACTION_OF_POLARIZATION=',F6.2)", f.FRACTION_OF_POLARIZATION));
  lp.line(fmt::format("(' POLARIZATION_PLANE_NORMAL=',3F8.4)", f.POLARIZATION_PLANE_NORMAL));
  lp.line(fmt::format("(' MEDIAN DIRECTION COSINES OF INCIDENT WAVEVECTORS ',3F10.6)",
                      f.median_beam));
  lp.line(fmt::format("(' MEDIAN DETECTOR ORIGIN   ORGX=',F8.2,'  ORGY=',F8.2,'  F=',F8.2)",
                      f.median_origin));
  lp.line(fmt::format("(' E.S.D. DETECTOR ORIGIN',F16.2,F15.2,F12.2)", f.origin_spread));
  lp.line(fmt::format("(' NUMBER OF IGNORED IMAGES (OUTLIERS)    ',I10)", beam_out + origin_out));
  if (beam_out > 0) {
    lp.line("  IMAGE#    INCIDENT BEAM DIRECTION      IMAGE NAME");
    const fmt::Format row("(I8,3F10.6,3X,A)");
    // Image numbers run through all files from 1: with an offset of 100, the image at i = 4 is
    // listed as 105.
    for (size_t i = 0; i < state.size(); ++i)
      if (state[i].NALT == -1)
        lp.line(row(f.image_offset + static_cast<int32_t>(i) + 1, unit(beam_of(imgs[i])), name_of(imgs[i])));
  }
  if (origin_out > 0) {
    lp.line("  IMAGE#   ORGX   ORGY  DETECTOR_DISTANCE IMAGE NAME");
    const fmt::Format row("(I8,2F8.1,F14.2,4X,A)");
    for (size_t i = 0; i < state.size(); ++i)
      if (state[i].NALT == -2)
        lp.line(row(f.image_offset + static_cast<int32_t>(i) + 1, imgs[i].ORGX, imgs[i].ORGY,
                    imgs[i].F, name_of(imgs[i])));
  }
}

// One input file: read, image codes, outliers, alternatives, summary.
void assemble_file(ScalingJob& job, size_t f, const ReaderSettings& set, int32_t image_offset) {
  const ScalingParameters& par = job.par;
  InputFileData& file = job.files[f];
  file.name = par.INPUT_FILE[f];
  file.image_offset = image_offset;
  file.image_count = job.headers[f].run.images;
  file.records = static_cast<int32_t>(job.headers[f].run.reflections);
  file.FRACTION_OF_POLARIZATION = par.FRACTION_OF_POLARIZATION[f];
  file.POLARIZATION_PLANE_NORMAL = par.POLARIZATION_PLANE_NORMAL[f];
  rdintone(job.listing, job.LUN[2], set, file, job.images, job.obs);

  const int32_t nfiles = par.NFILES;
  for (int32_t o = file.observation_offset; o < job.obs.count; ++o) {
    int32_t& code = job.obs.image_code[static_cast<size_t>(o)];
    // Packs the file into the image code so that both can be recovered: with 3 files, code 7 in
    // file 1 becomes 22, and 22 / 3 = 7, 22 % 3 = 1. The loop starts at the file's first
    // observation, so earlier files are not packed twice. The product must fit in 32 bits.
    code = code * nfiles + static_cast<int32_t>(f);
  }
  const auto first = static_cast<size_t>(image_offset), n = static_cast<size_t>(file.image_count);
  const std::span<ImageParameters> imgs = std::span(job.images).subspan(first, n);
  const std::span<AlternativeIndexings> state = std::span(job.alt).subspan(first, n);
  for (ImageParameters& im : imgs) im.file = static_cast<int32_t>(f);

  // Must run before check_org, because it resets each state to 0 and because check_org takes its
  // medians only from images still in state 0.
  file.median_beam = check_beam(imgs, file.beam_tolerance, state);
  const OriginConsensus oc = check_org(imgs, state);
  file.median_origin = oc.median;
  file.origin_spread = oc.spread;

  // Loop D: the alternatives of every image still in state 0.
  const int32_t file_sg = file.SPACE_GROUP_NUMBER;
  const int32_t count = file.image_count;
  ZIRP_PARALLEL_FOR_STATIC
  for (int32_t i = 0; i < count; ++i) {
    AlternativeIndexings& s = state[static_cast<size_t>(i)];
    // altidx begins by setting NALT to 0, so calling it for an outlier would erase the mark.
    if (s.NALT != 0) continue;
    altidx(file_sg, imgs[static_cast<size_t>(i)].DIFPARM, par.SPACE_GROUP_NUMBER,
           par.UNIT_CELL_CONSTANTS, kMaxAlternatives, s);
  }
  file_summary(job.listing, file, imgs, state);
}

// Per-image cells after alternative 1, with the constraints of `ics`.
void image_cells(ScalingJob& job, int32_t ics) {
  for (size_t g = 0; g < job.images.size(); ++g) {
    AlternativeIndexings& s = job.alt[g];
    if (s.NALT <= 0) continue;
    Cell cell{};
    // Uses the first alternative, the best fit. An image whose basis gives no valid cell loses its
    // alternatives, and its cell stays zero.
    if (!cell_of(basreidx(job.images[g].DIFPARM, s.divisor, s.matrix[0]), cell)) {
      s.NALT = 0;
      continue;
    }
    job.image_cell[g] = normcell(ics, cell);
  }
}

// Robust r.m.s. misfit (Angstrom) of the images' re-indexed bases against
// the median cell in the standard orientation.
float cell_error(const ScalingJob& job, const Cell& median) {
  const Basis m = setmat(median);
  // The columns of the median basis are superposed on each image's axes, so differences in
  // orientation do not enter the misfit.
  const std::array<Vec3, 3> x{column(m, 0), column(m, 1), column(m, 2)};
  const std::array<float, 3> w{1.0f, 1.0f, 1.0f};
  std::vector<float> r;
  for (size_t g = 0; g < job.images.size(); ++g) {
    const AlternativeIndexings& s = job.alt[g];
    if (s.NALT <= 0) continue;
    const std::array<Vec3, 3> y = vectors_of(basreidx(job.images[g].DIFPARM, s.divisor, s.matrix[0]));
    const Superposition f = u3best(w, x, y, 2);
    // Images whose superposition fails are left out of the error.
    if (f.ier == 0) r.push_back(std::sqrt(f.e / 2.0f));
  }
  if (r.empty()) return 0.0f;
  // The factor 1.4826 turns a median absolute deviation into a standard deviation for normally
  // distributed errors. The rank (n + 1) / 2 is the lower median: 2 for 4 values, 3 for 5.
  return kMadScale * kth(r, (static_cast<int64_t>(r.size()) + 1) / 2);
}

// Keeps each image's alternatives whose cell lies within the tolerances of
// the median cell; returns the number of images tested.
int32_t cell_test(ScalingJob& job, const Cell& median, const std::array<float, 6>& tol) {
  int32_t tested = 0;
  for (size_t g = 0; g < job.images.size(); ++g) {
    AlternativeIndexings& s = job.alt[g];
    // Outliers are neither tested nor counted; images with NALT 0 are counted and stay at 0.
    if (s.NALT < 0) continue;
    ++tested;
    int32_t kept = 0;
    for (int32_t a = 0; a < s.NALT; ++a) {
      Cell cell{};
      // The cell is compared without the constraints of the crystal system, so a departure from
      // them, such as unequal axes in a cubic cell, counts against the alternative.
      bool ok = cell_of(basreidx(job.images[g].DIFPARM, s.divisor, s.matrix[static_cast<size_t>(a)]), cell);
      for (size_t i = 0; i < 6 && ok; ++i) ok = std::fabs(cell[i] - median[i]) <= tol[i];
      // Moves the survivors forward in place and in order. kept never exceeds a, so no matrix is
      // overwritten before it is read: if the second of three fails, the first and third remain
      // and NALT becomes 2.
      if (ok) s.matrix[static_cast<size_t>(kept++)] = s.matrix[static_cast<size_t>(a)];
    }
    for (int32_t a = kept; a < kMaxAlternatives; ++a) s.matrix[static_cast<size_t>(a)].fill(0);
    s.NALT = kept;
  }
  return tested;
}

}  // namespace

Vec3 check_beam(std::span<const ImageParameters> images, float tolerance,
                std::span<AlternativeIndexings> state) {
  // Discards any earlier state, including marks of check_org.
  for (AlternativeIndexings& s : state) s.NALT = 0;
  Vec3 sum{0.0f, 0.0f, 0.0f};
  for (const ImageParameters& im : images) {
    const Vec3 b = beam_of(im);
    for (int c = 0; c < 3; ++c) sum[static_cast<size_t>(c)] += b[static_cast<size_t>(c)];
  }
  // Beams that cancel out, or an empty list, define no direction; no image is marked then.
  if (!(dot(sum, sum) > 0.0f)) return {0.0f, 0.0f, 0.0f};
  Vec3 median = unit(sum);
  const size_t n = images.size();
  // Too few images for a median: the mean direction is returned and nothing is rejected.
  if (n < 4) return median;
  std::vector<Vec3> u(n);
  for (size_t i = 0; i < n; ++i) u[i] = unit(beam_of(images[i]));
  std::vector<float> comp(n);
  for (size_t c = 0; c < 3; ++c) {
    for (size_t i = 0; i < n; ++i) comp[i] = u[i][c];
    // The rank n / 2 gives 2 for both 4 and 5 images. The components are treated separately, so
    // the result needs normalising again below.
    median[c] = kth(comp, static_cast<int64_t>(n) / 2);
  }
  if (!(dot(median, median) > 0.0f)) return median;
  median = unit(median);
  for (size_t i = 0; i < n; ++i) {
    const Vec3 d{u[i][0] - median[0], u[i][1] - median[1], u[i][2] - median[2]};
    // The tolerance is the length of the difference of two unit vectors, not an angle in degrees;
    // 0.01 corresponds to about 0.57 degrees. A difference equal to the tolerance is already
    // rejected.
    if (std::sqrt(dot(d, d)) >= tolerance) state[i].NALT = -1;
  }
  return median;
}

OriginConsensus check_org(std::span<const ImageParameters> images,
                          std::span<AlternativeIndexings> state) {
  OriginConsensus out;
  std::vector<size_t> use;
  for (size_t i = 0; i < images.size(); ++i)
    if (state[i].NALT == 0) use.push_back(i);
  if (use.empty()) return out;
  // The lower median, used for the values as well as for their deviations.
  const int64_t k = (static_cast<int64_t>(use.size()) + 1) / 2;
  auto value = [&](size_t i, size_t q) {
    return q == 0 ? images[i].ORGX : q == 1 ? images[i].ORGY : images[i].F;
  };
  std::vector<float> v(use.size());
  for (size_t q = 0; q < 3; ++q) {
    for (size_t j = 0; j < use.size(); ++j) v[j] = value(use[j], q);
    out.median[q] = kth(v, k);
    // v was rearranged by the median search, so the deviations are computed afresh from the
    // images.
    for (size_t j = 0; j < use.size(); ++j) v[j] = std::fabs(value(use[j], q) - out.median[q]);
    out.spread[q] = kMadScale * kth(v, k);
  }
  for (size_t i : use) {
    for (size_t q = 0; q < 3; ++q) {
      float dev = value(i, q) - out.median[q];
      // Only a spread above 0.5 serves as the unit. With spread 2 a deviation of 8 becomes 4 and
      // is rejected; with spread 0.2 a deviation of 3 stays 3 and is kept, so very uniform data do
      // not lose images over tiny shifts.
      if (out.spread[q] > 0.5f) dev /= out.spread[q];
      // One deviating quantity is enough to reject an image. The medians are not recomputed
      // afterwards.
      if (std::fabs(dev) > 3.5f) state[i].NALT = -2;
    }
  }
  return out;
}

Cell medcell(std::span<const Cell> cells, std::span<const AlternativeIndexings> state) {
  Cell out{};
  std::vector<size_t> use;
  for (size_t i = 0; i < cells.size(); ++i)
    if (state[i].NALT > 0) use.push_back(i);
  for (size_t q = 0; q < 6; ++q)
    for (size_t i : use) out[q] += cells[i][q];
  const size_t m = use.size();
  // Without any image the cell is all zeros; with one it is that image's own cell, as the sum has
  // a single term.
  if (m < 2) return out;
  for (float& x : out) x /= static_cast<float>(m);
  // Two or three images give the mean, four or more the median of each constant by itself, so the
  // median cell need not belong to any image.
  if (m < 4) return out;
  std::vector<float> v(m);
  for (size_t q = 0; q < 6; ++q) {
    for (size_t j = 0; j < m; ++j) v[j] = cells[use[j]][q];
    out[q] = kth(v, static_cast<int64_t>(m) / 2);
  }
  return out;
}

void rdint(ScalingJob& job) {
  const ScalingParameters& par = job.par;
  TextWriter& lp = job.listing;
  const int32_t ics = crysys(par.SPACE_GROUP_NUMBER, par.UNIT_CELL_CONSTANTS);
  if (ics == 0) engine_error("UNKNOWN CRYSTAL SYSTEM OF THE FINAL CELL");

  ReaderSettings set;
  set.AIR = par.AIR;
  set.SILICON = par.SILICON;
  set.SENSOR_THICKNESS = par.SENSOR_THICKNESS;
  set.resolution = par.INCLUDE_RESOLUTION_RANGE;
  set.MINIMUM_EWALD_OFFSET_CORRECTION = par.MINIMUM_EWALD_OFFSET_CORRECTION;
  set.OVERLOAD = par.OVERLOAD;
  set.NSEG = par.NSEG;
  set.QX = par.QX;
  set.QY = par.QY;
  set.MAXNAMLEN = par.MAXNAMLEN;
  set.SEGMENT = par.SEGMENT;

  // The arrays are sized for the whole job before any file is read, as each file fills its own
  // section starting at its offset.
  const auto nimg = static_cast<size_t>(par.NIMGTOT);
  job.files.assign(static_cast<size_t>(par.NFILES), InputFileData{});
  job.images.assign(nimg, ImageParameters{});
  job.alt.assign(nimg, AlternativeIndexings{});
  job.image_cell.assign(nimg, Cell{});
  job.obs.allocate(par.NREFTOT);

  DataCrystal& cr = job.crystal;
  // Starts at the largest float so that the first file sets the minimum.
  cr.S2MIN = std::numeric_limits<float>::max();
  cr.S2MAX = 0.0f;
  int32_t offset = 0;
  for (size_t f = 0; f < job.files.size(); ++f) {
    assemble_file(job, f, set, offset);
    cr.S2MIN = std::min(cr.S2MIN, job.files[f].s2min);
    cr.S2MAX = std::max(cr.S2MAX, job.files[f].s2max);
    offset += job.files[f].image_count;
  }
  // The image counts of the files must add up to the size of the arrays above.
  if (offset != par.NIMGTOT) engine_error("ASSERTION #1 in RDINT");

  // The argument is 1/d squared: 0.25 gives 2 Angstrom. The floor of 0.001 limits the result to
  // 1000 and prevents division by zero.
  const auto resolution = [](float q) { return 1.0f / std::max(std::sqrt(q), 0.001f); };
  lp.line("");
  lp.line(kRule);
  lp.line(fmt::format("(' Resolution of data (Angstroem)',2F10.2)", resolution(cr.S2MIN),
                      resolution(cr.S2MAX)));

  // The order is binding: the cells feed the median, the median its error, and both the
  // tolerances; cell_test then changes NALT, on which the earlier steps depend.
  image_cells(job, ics);
  cr.median_cell = medcell(job.image_cell, job.alt);
  cr.cell_sigma = cell_error(job, cr.median_cell);
  std::array<float, 6> tol{};
  for (size_t i = 0; i < 3; ++i) {
    // Axes use the wider of a relative and a statistical limit: for an axis of 100, an allowed
    // error of 0.03 and a sigma of 0.5 it is max(3, 2) = 3, but a sigma of 1 raises it to 4. The
    // angle limit is absolute, in degrees.
    tol[i] = std::max(cr.median_cell[i] * par.MAX_CELL_AXIS_ERROR, 4.0f * cr.cell_sigma);
    tol[i + 3] = par.MAX_CELL_ANGLE_ERROR;
  }
  cr.cell_images = cell_test(job, cr.median_cell, tol);
  cr.bad_cell_images = 0;
  // Counts images for which no alternative was found as well as those that failed the test; beam
  // and origin outliers have negative NALT and are not included.
  for (const AlternativeIndexings& s : job.alt)
    if (s.NALT == 0) ++cr.bad_cell_images;

  both(lp, "");
  both(lp, kRule);
  both(lp, fmt::format("(' MEDIAN CELL CONSTANTS FOR',I7,' IMAGES')", cr.cell_images));
  both(lp, fmt::format("(7X,3F8.2,3F8.3)", cr.median_cell));
  both(lp, fmt::format("(' r.m.s. error (Angstrom) of median cell constants ',F10.3)", cr.cell_sigma));
  both(lp, fmt::format("(' NUMBER OF IMAGES WITH BAD CELL CONSTANTS ',I7)", cr.bad_cell_images));
  if (cr.bad_cell_images > 0) {
    lp.line(" IMAGE#           CELL PARAMETERS              IMAGE NAME");
    const fmt::Format row("(I7,3F7.1,3F6.1,1X,A)");
    for (size_t g = 0; g < nimg; ++g)
      if (job.alt[g].NALT == 0)
        lp.line(row(static_cast<int32_t>(g) + 1, job.image_cell[g], name_of(job.images[g])));
  }
}

}  // namespace zirp
