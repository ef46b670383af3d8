// ZODUVA join: the indexed SPOT.ZIRP, the mean crystal and detector
// parameters and the lattice-symmetry legend of ZODUVA.LP, and KPARM.ZIRP,
// from the indexing jobs' files.
//
// bin1_nn.tmp (indexing/job_tables.hpp), one file per job: the job's
// image and spot counts, one record per image (its counts NIDX = indexed
// and NTRUST = trusted, its refined geometry), one record per spot, the
// spots of the job's images one image after the other, and the job's CPU
// and elapsed seconds (may be missing). LP_nn.tmp: the job's listing,
// copied into ZODUVA.LP.
//
// The images of all jobs together must be the NIMG image blocks of
// SPOT.ZIRP with their spot total, and each job's spot count the sum of its
// images' NSPOT; a file that holds more or fewer is reported as unreadable,
// so that no image or spot is lost from the rewritten SPOT.ZIRP. The new
// SPOT.ZIRP is written while the record files are read, KPARM.ZIRP after
// the means; the two replace their previous versions together, once both
// are complete, so that they always come from the same run. Without an
// accepted image neither is replaced (a KPARM.ZIRP without images would
// stop INTEGRATE): the listing is written as usual, then the step stops
// with an error.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "indexing/job_tables.hpp"
#include "worker/job_files.hpp"
#include "driver/join_files.hpp"
#include "driver/joins.hpp"
#include "lib/kparm_file.hpp"
#include "worker/spot_file.hpp"
#include "lib/text_fields.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/record_file.hpp"
#include "lib/robust_stats.hpp"
#include "lib/small_linalg.hpp"
#include "lib/unit_cell.hpp"

namespace zirp {
namespace {

constexpr size_t kListingWidth = 132;
constexpr float kMadScale = 1.4826f;

const std::string kStars = " " + std::string(72, '*');

constexpr std::string_view kLatticeLegend[] = {
    "",
    " ************************************************************************",
    " ****** LATTICE SYMMETRY IMPLICATED BY SPACE GROUP SYMMETRY ******",
    " ************************************************************************",
    " For protein crystals the possible space group numbers corresponding  to",
    " each Bravais-type are given below for your convenience. Note, that",
    " reflection integration is based only on orientation and metric of the",
    " lattice. It does not require knowledge of the correct space group!",
    " Thus, if no such information is provided by the user in ZIRP.INP,",
    " reflections are integrated assuming a triclinic reduced cell lattice;",
    " the space group is assigned by the user in the last step (CORRECT)",
    " when integrated intensities are available.",
    "",
    "BRAVAIS-            POSSIBLE SPACE-GROUPS FOR PROTEIN CRYSTALS",
    "  TYPE                     [SPACE GROUP NUMBER,SYMBOL]",
    "  aP      [1,P1]",
    "  mP      [3,P2] [4,P2(1)]",
    " mC,mI    [5,C2]",
    "  oP      [16,P222] [17,P222(1)] [18,P2(1)2(1)2] [19,P2(1)2(1)2(1)]",
    "  oC      [21,C222] [20,C222(1)]",
    "  oF      [22,F222]",
    "  oI      [23,I222] [24,I2(1)2(1)2(1)]",
    "  tP      [75,P4] [76,P4(1)] [77,P4(2)] [78,P4(3)] [89,P422] [90,P42(1)2]",
    "          [91,P4(1)22] [92,P4(1)2(1)2] [93,P4(2)22] [94,P4(2)2(1)2]",
    "          [95,P4(3)22] [96,P4(3)2(1)2]",
    "  tI      [79,I4] [80,I4(1)] [97,I422] [98,I4(1)22]",
    "  hP      [143,P3] [144,P3(1)] [145,P3(2)] [149,P312] [150,P321] [151,P3(1)12]",
    "          [152,P3(1)21] [153,P3(2)12] [154,P3(2)21] [168,P6] [169,P6(1)]",
    "          [170,P6(5)] [171,P6(2)] [172,P6(4)] [173,P6(3)] [177,P622]",
    "          [178,P6(1)22] [179,P6(5)22] [180,P6(2)22] [181,P6(4)22] [182,P6(3)22]",
    "  hR      [146,R3] [155,R32]",
    "  cP      [195,P23] [198,P2(1)3] [207,P432] [208,P4(2)32] [212,P4(3)32]",
    "          [213,P4(1)32]",
    "  cF      [196,F23] [209,F432] [210,F4(1)32]",
    "  cI      [197,I23] [199,I2(1)3] [211,I432] [214,I4(1)32]",
    "",
    " ************************************************************************",
};

// The image's block of KPARM.ZIRP: its geometry as the job refined it
// (the segments are the run's).
KparmImage geometry_block(const JobImage& m) { return {m.name, without_segments(m.geometry)}; }

// An image counts in the means and in KPARM.ZIRP when at least one spot
// was indexed and NTRUST x the minimum fraction (single precision) does
// not exceed NIDX.
bool accepted(const JobImage& m, float MINIMUM_FRACTION_OF_INDEXED_SPOTS) {
  const float needed = static_cast<float>(m.trusted) * MINIMUM_FRACTION_OF_INDEXED_SPOTS;
  return m.indexed >= 1 && !(needed > static_cast<float>(m.indexed));
}

// Sums over the accepted images, then their means.
struct Geometry {
  int32_t n = 0;
  Cell cell{};
  Vec3 beam{};
  std::vector<DetectorSegment> segments;
  std::array<std::vector<float>, 3> origin;  // ORGX, ORGY, F of each image
  Vec3 median{};
  Vec3 esd{};

  explicit Geometry(size_t NSEG) : segments(NSEG, DetectorSegment{Mat3{}}) {}

  void add(const JobImage& m) {
    const ImageGeometry& g = m.geometry;
    ++n;
    Cell c{};
    metric(transposed(g.basis), c);  // the rows a, b, c; angles it cannot form stay 0
    for (size_t i = 0; i < 6; ++i) cell[i] += c[i];
    for (size_t i = 0; i < 3; ++i) beam[i] += g.beam[i];
    for (size_t s = 0; s < segments.size(); ++s) {
      const DetectorSegment& x = g.segments[s];
      DetectorSegment& sum = segments[s];
      for (size_t i = 0; i < 9; ++i) sum.eds[i] += x.eds[i];
      sum.orgxs += x.orgxs;
      sum.orgys += x.orgys;
      sum.fs += x.fs;
    }
    origin[0].push_back(g.ORGX);
    origin[1].push_back(g.ORGY);
    origin[2].push_back(g.F);
  }

  void finish(float X_RAY_WAVELENGTH) {
    if (n < 1) return;
    const auto count = static_cast<float>(n);
    for (float& v : beam) v /= count;
    for (float& v : cell) v /= count;
    const float t = std::sqrt(dot(beam, beam)) * X_RAY_WAVELENGTH;
    if (t > 0.0f) {
      for (float& v : beam) v /= t;
    }
    for (DetectorSegment& s : segments) {
      s.orgxs /= count;
      s.orgys /= count;
      s.fs /= count;
      for (float& v : s.eds) v /= count;
      unorm(s.eds);  // a degenerate mean frame is kept as it is
    }
    // Median (the lower middle value for even n) and 1.4826 x the median
    // absolute deviation.
    const int64_t k = (int64_t{n} + 1) / 2;
    for (size_t q = 0; q < 3; ++q) {
      std::vector<float>& v = origin[q];
      xmedian(v, k);
      median[q] = v[static_cast<size_t>(k - 1)];
      for (float& x : v) x = std::fabs(x - median[q]);
      xmedian(v, k);
      esd[q] = v[static_cast<size_t>(k - 1)] * kMadScale;
    }
  }
};

std::string mean_block(const Geometry& g) {
  std::string s = "\n" + kStars + "\n";
  s += fmt::format("(' MEAN VALUES OF CRYSTAL AND DETECTOR PARAMETERS FROM',I7,' IMAGES')", g.n);
  s += "\n" + kStars + "\n";
  s += fmt::format("(' MEAN CELL PARAMETERS ',3F10.3,3F8.3)", g.cell) + "\n";
  s += fmt::format("(' MEAN INCIDENT BEAM VECTOR ',3F10.6)", g.beam) + "\n";
  s += " Mean and e.s.d. of DETECTOR ORIGIN\n";
  s += fmt::format("('      ORGX=',F10.2,'  ORGY=',F10.2,'  DETECTOR_DISTANCE=',F10.3)", g.median);
  s += "\n";
  s += fmt::format("(11X,F10.2,7X,F10.2,20X,F10.3)", g.esd);
  return s;
}

// KPARM.ZIRP from the run's values, the means and the accepted images,
// written into `results`.
bool write_geometry_file(const ZoduvaJoinInput& in, const Geometry& geometry,
                         std::span<const KparmImage> blocks, ReplacedFileSet& results) {
  KparmHeader header = in.header;
  header.NIMG = geometry.n;
  std::vector<KparmSegment> segments(geometry.segments.size());
  for (size_t s = 0; s < segments.size(); ++s) {
    std::array<int32_t, 4> range{};
    if (s < in.SEGMENT.size()) range = in.SEGMENT[s];
    segments[s] = kparm_segment(range, geometry.segments[s]);
  }
  ReplacedFile kparm;
  if (!kparm.open(kKparmFileName, in.work_unit)) return false;
  std::string text;
  kparm_header(text, header, segments);
  kparm.out().write(text);
  for (const KparmImage& b : blocks) {
    text.clear();
    kparm_image(text, b);
    kparm.out().write(text);
  }
  return kparm.complete(results);
}

}  // namespace

void join_zoduva(TextWriter& LP, const ZoduvaJoinInput& in, std::span<float> TIMES) {
  const size_t NSEG = static_cast<size_t>(std::max(in.header.NSEG, 0));
  const int32_t NIMG = in.header.NIMG;
  const size_t NAMLEN = static_cast<size_t>(std::max(in.NAMLEN, 0));

  ReplacedFile spot_list;
  ReplacedFileSet results;
  auto stop = [&](const std::string& message) {
    spot_list.abandon();
    results.abandon();
    stop_with_lines({"", message}, &LP);
  };
  auto cannot_read = [&](const std::string& file) {
    stop(" !!! ERROR !!! CANNOT OPEN OR READ " + file);
  };
  auto cannot_write = [&](const std::string& file) {
    stop(" !!! ERROR !!! CANNOT OPEN OR WRITE " + file);
  };

  // The record files, in job order, on the work handle; the indexed spot
  // list is written on the way, on a handle of its own.
  const int spot_unit = free_unit_besides(in.work_unit);
  if (spot_unit == 0 || !spot_list.open(kSpotFileName, spot_unit)) cannot_write(kSpotFileName);
  spot_list.out().line(trim_right(in.header.directory));
  const SpotFileLayout layout(true);
  Geometry geometry(NSEG);
  std::vector<KparmImage> blocks;
  JobImage m;
  m.geometry.segments.resize(NSEG);
  std::vector<std::array<int32_t, 3>> job_images;  // NBKG, NSTRONG, NSPOT of each image
  std::vector<std::string> job_names;
  std::vector<std::byte> record;
  std::string line;
  int64_t images = 0, spots = 0;
  std::string last;
  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    last = job_file_name(kStepResultPrefix, j);
    RecordReader file;
    if (!file.open(last, in.work_unit)) cannot_read(last);
    int32_t job_image_count = 0, job_spot_count = 0;
    if (file.next(record) != RecordReader::Status::Ok ||
        !get_job_header(record, job_image_count, job_spot_count)) {
      cannot_read(last);
    }
    if (job_image_count < 0 || job_spot_count < 0 || images + job_image_count > NIMG ||
        spots + job_spot_count > in.total_spots) {
      cannot_read(last);
    }
    job_images.clear();
    job_names.clear();
    int64_t job_spots = 0;
    for (int32_t i = 0; i < job_image_count; ++i) {
      if (file.next(record) != RecordReader::Status::Ok || !get_job_image(record, NAMLEN, m) ||
          m.NSPOT < 0) {
        cannot_read(last);
      }
      job_spots += m.NSPOT;
      job_images.push_back({m.NBKG, m.NSTRONG, m.NSPOT});
      job_names.push_back(m.name);
      if (!accepted(m, in.MINIMUM_FRACTION_OF_INDEXED_SPOTS)) continue;
      geometry.add(m);
      blocks.push_back(geometry_block(m));
    }
    if (job_spots != job_spot_count) cannot_read(last);
    for (size_t i = 0; i < job_images.size(); ++i) {
      const auto [NBKG, NSTRONG, NSPOT] = job_images[i];
      spot_list.out().line(job_names[i]);
      layout.counts(line, NBKG, NSTRONG, NSPOT);
      spot_list.out().line(line);
      for (int32_t k = 0; k < NSPOT; ++k) {
        JobSpot s;
        if (file.next(record) != RecordReader::Status::Ok || !get_job_spot(record, s)) {
          cannot_read(last);
        }
        layout.spot(line, s.segment, s.x, s.y, s.strength, s.hkl[0], s.hkl[1], s.hkl[2]);
        spot_list.out().line(line);
      }
    }
    if (read_times(file, job_times(TIMES, j)) == TimesRecord::Bad) cannot_read(last);
    file.close();
    remove_job_file(last);
    images += job_image_count;
    spots += job_spot_count;
  }
  if (images != NIMG || spots != in.total_spots) cannot_read(last);

  for (int32_t j = 1; j <= in.NJOBS; ++j) {
    const std::string piece = job_file_name(kListingPiecePrefix, j);
    if (!copy_listing_piece(LP, piece, kListingWidth, in.work_unit)) cannot_read(piece);
  }
  if (!spot_list.complete(results)) cannot_write(kSpotFileName);

  geometry.finish(in.X_RAY_WAVELENGTH);
  to_listing_and_stdout(LP, mean_block(geometry));
  for (std::string_view l : kLatticeLegend) LP.line(l);

  if (geometry.n < 1) {
    stop(" !!! ERROR !!! NO IMAGE ACCEPTED AS INDEXED (SEE \"ZODUVA.LP\"); \"" +
         std::string(kSpotFileName) + "\" AND \"" + kKparmFileName + "\" NOT CHANGED");
  }
  if (!write_geometry_file(in, geometry, blocks, results)) cannot_write(kKparmFileName);
  std::string failed;
  if (!results.commit(failed)) cannot_write(failed);
}

}  // namespace zirp
