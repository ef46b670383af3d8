// ZODUVA job (see zoduva.hpp).
//
// File handles: NTHREADS + 2 taken before anything is opened; the first
// writes LP_nn.tmp, the second reads SPOT.ZIRP and later writes
// bin1_nn.tmp, handle 2 + k serves task k's listing piece LP_nnkk.tmp. All
// pieces are created before the parallel loop and merged after it in task
// order, so LP_nn.tmp lists the images in image order whatever the number
// of threads.
#include "indexing/zoduva.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "indexing/candidate_bases.hpp"
#include "indexing/image_indexing.hpp"
#include "indexing/job_spot_list.hpp"
#include "indexing/job_tables.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"
#include "lib/threads.hpp"
#include "worker/job_files.hpp"
#include "worker/job_split.hpp"
#include "worker/spot_file.hpp"

namespace zirp {
namespace {

constexpr size_t kListingWidth = 132;

[[noreturn]] void cannot_write_listing() { fatal_error("CANNOT OPEN OR WRITE ZODUVA.LP"); }

// An empty line and the error line, to the job's listing and standard
// output.
[[noreturn]] void stop(TextWriter& LP, const std::string& message) {
  stop_with_lines({"", " !!! ERROR !!! " + message}, &LP);
}

// Every row starts from the job's values.
void initialise(const ZoduvaInput& in, std::vector<JobImage>& images, JobSpots& spots) {
  const ImageGeometry given =
      image_geometry(in.detector, in.X_RAY_WAVELENGTH, in.INCIDENT_BEAM_DIRECTION);
  for (JobImage& m : images) {
    m.indexed = 0;
    m.trusted = 0;
    m.geometry = given;
  }
  std::fill(spots.hkl.begin(), spots.hkl.end(), Hkl{0, 0, 0});
}

void print_tasks(int32_t NJ, std::span<const PositionRange> tasks) {
  out_line("");
  out_line(" NUMBER OF IMAGES processed by forked task #1 :" + fmt::I(NJ, 8));
  out_line(" NUMBER OF PROCESSES RUNNING IN PARALLEL " +
           fmt::I(static_cast<int64_t>(tasks.size()), 4));
  for (size_t k = 0; k < tasks.size(); ++k) {
    out_line(" PROCESS #" + fmt::I(static_cast<int64_t>(k + 1), 3) + " INDEXES SPOTS FROM IMAGES " +
             fmt::I(tasks[k].first, 8) + " ..." + fmt::I(tasks[k].last, 8));
  }
}

}  // namespace

void zoduva(const ZoduvaInput& in, int32_t job) {
  const float cpu_start = cpu_seconds();
  const int32_t wall_start = wctime();
  const int32_t nthreads = std::max(in.NTHREADS, 1);
  const RunDetector& d = in.detector;
  const auto nseg = static_cast<size_t>(std::max(d.NSEG, 0));
  if (nseg < 1 || d.ORGXS.size() < nseg || d.ORGYS.size() < nseg || d.FS.size() < nseg ||
      d.EDS.size() < nseg) {
    internal_error(" !!! ERROR !!! ASSERTION #1 in ZODUVA");
  }

  if (nthreads > kMaxUnit - 2) cannot_write_listing();
  std::vector<int32_t> units(static_cast<size_t>(nthreads) + 2);
  freelun(units);
  for (int32_t u : units)
    if (u == 0) cannot_write_listing();
  const int job_unit = units[1];

  TextWriter LP;
  if (!LP.open(job_file_name(kListingPiecePrefix, job), units[0])) cannot_write_listing();

  // The geometry every image starts from (as a worker may read it from a
  // damaged parameter file): each segment at a distance from the crystal,
  // and a beam.
  std::vector<Mat3> lab;
  if (!segment_matrices(d, lab)) fatal_error(LP, "ILLEGAL DETECTOR PARAMETERS");
  if (!(dot(in.INCIDENT_BEAM_DIRECTION, in.INCIDENT_BEAM_DIRECTION) > 0.0f)) {
    fatal_error(LP, "UNDEFINED VALUE OF PARAMETER \"INCIDENT_BEAM_DIRECTION=\"");
  }

  const int32_t capacity =
      in.SPACE_GROUP_NUMBER < 1 ? 1 : std::max(in.NUMBER_OF_TESTED_BASIS_ORIENTATIONS, 0);
  const PositionRange block = job_block(in.NIMG, in.NJOBS, job);
  if (block.size() < 1) cannot_write_listing();

  // The job's images and spots; images without spots go through the
  // pipeline too and end excluded.
  const std::string cannot_read = "CANNOT OPEN OR READ " + std::string(kSpotFileName);
  std::vector<JobImage> images;
  JobSpots spots;
  std::vector<Mat3> candidates(static_cast<size_t>(capacity));
  const auto NAMLEN = static_cast<size_t>(std::max(in.NAMLEN, 0));
  if (!read_job_spots(kSpotFileName, job_unit, block, d.NSEG, NAMLEN, images, spots)) {
    stop(LP, cannot_read);
  }
  initialise(in, images, spots);

  KnownCellBases known;
  if (in.SPACE_GROUP_NUMBER >= 1) {
    const CandidateBases c = setbases(in.SPACE_GROUP_NUMBER, in.UNIT_CELL_CONSTANTS, candidates);
    if (c.nbas < 1) fatal_error(LP, "ILLEGAL SPACE GROUP OR CELL PARAMETERS");
    known.candidates = std::span<const Mat3>(candidates).first(static_cast<size_t>(c.nbas));
    known.idx = c.idx;
  }

  const auto NJ = static_cast<int32_t>(images.size());
  const std::vector<PositionRange> tasks = task_split(NJ, nthreads);
  if (job == 1) print_tasks(NJ, tasks);

  std::vector<std::string> pieces;
  std::vector<TextWriter> lp(tasks.size());
  for (size_t k = 0; k < tasks.size(); ++k) {
    pieces.push_back(task_file_name(kListingPiecePrefix, job, static_cast<int>(k + 1)));
    if (!lp[k].open(pieces[k], units[k + 2])) stop(LP, "CANNOT OPEN OR WRITE " + pieces[k]);
  }

  std::vector<uint8_t> written(tasks.size(), 0);
  parallel_for(nthreads, static_cast<int32_t>(tasks.size()), [&](int32_t k) {
    const auto i = static_cast<size_t>(k);
    written[i] = spotidx(lp[i], in, known, tasks[i], images, spots) ? 1 : 0;
  });

  for (size_t k = 0; k < tasks.size(); ++k) {
    if (written[k] == 0) stop(LP, "CANNOT OPEN OR WRITE " + pieces[k]);
    if (!copy_listing_piece(LP, pieces[k], kListingWidth, units[k + 2])) stop(LP, "CANNOT OPEN OR READ " + pieces[k]);
  }

  const std::string result = job_file_name(kStepResultPrefix, job);
  RecordWriter bin1;
  if (!bin1.open(result, job_unit)) stop(LP, "CANNOT OPEN OR WRITE " + result);
  const float cpu = cpu_seconds() - cpu_start;
  const float elapsed = elapsed_seconds(wall_start, wctime());
  if (!write_job_tables(bin1, NAMLEN, images, spots, cpu, elapsed) || !bin1.close()) {
    stop(LP, "CANNOT OPEN OR WRITE " + result);
  }
  if (!LP.close()) cannot_write_listing();
}

}  // namespace zirp
