// Stand-in job routines (see fake_jobs.hpp).
#include "fake_jobs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "filter/filter_parameters.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "integration/integrate_parameters.hpp"
#include "job_file_writer.hpp"
#include "spots/colspot_parameters.hpp"
#include "worker/job_files.hpp"

namespace zirp::test {

namespace {

// Both ends are inclusive, so the default 1 .. 0 is an empty share and a loop over it does
// nothing.
struct Share {
  int32_t first = 1;  // 1-based positions first .. last
  int32_t last = 0;
};

// A job's last position and the next job's first come from the same quotient, so the shares cover
// 1 .. NIMG without gap or overlap. With NIMG 7 and NJOBS 2 they are 1 .. 3 and 4 .. 7; with more
// jobs than images some are empty. The product is formed in 64 bits so that it cannot overflow
// before the division. NJOBS must not be 0.
Share share_of(int32_t NIMG, int32_t NJOBS, int32_t job) {
  return {static_cast<int32_t>(int64_t{job - 1} * NIMG / NJOBS) + 1,
          static_cast<int32_t>(int64_t{job} * NIMG / NJOBS)};
}

Times times_of(int32_t job) {
  return {0.5f * static_cast<float>(job), 1.5f * static_cast<float>(job)};
}

// Clears the plan in a copy, since the callers still need their own NJOBS for share_of afterwards.
template <class Input>
Input without_plan(Input in) {
  in.NJOBS = 0;
  in.NTHREADS = 0;
  return in;
}

// Ends the program with status 3, before the job writes its result files.
void write_input(bool ok) {
  if (!ok) {
    std::fprintf(stderr, "fake job: cannot write INPUT\n");
    std::exit(3);
  }
}

std::string image_name(int32_t pos) { return std::to_string(pos); }

}  // namespace

void fake_filter(const FilterInput& in, int32_t job) {
  write_input(
      write_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""));
  // The entries of the job's share: first words of the list lines.
  std::ifstream list{std::string(in.images.IMAGE_LIST)};
  const Share s = share_of(in.images.NIMG, in.NJOBS, job);
  FilterJobFile f;
  f.times = times_of(job);
  std::string line;
  // The list can only be read from its start, so the lines before the share are read and dropped.
  // The position is tested before the read, and a list that is too short ends the loop early.
  for (int32_t pos = 1; pos <= s.last && std::getline(list, line); ++pos) {
    const size_t b = line.find_first_not_of(' ');
    // A blank line gives an empty entry. When no blank follows the word, find returns npos and
    // substr stops at the end of the line.
    const std::string entry = b == std::string::npos ? "" : line.substr(b, line.find(' ', b) - b);
    // The threshold only sets the parity here: 40 keeps the odd positions, 41 the even ones, so a
    // changed input changes the result.
    if (pos >= s.first && (pos + in.minimum_good_pixels) % 2 == 1) f.entries.push_back(entry);
  }
  write_filter_job(job, in.images.NAMLEN, f);
}

void fake_colspot(const ColspotInput& in, int32_t job) {
  write_input(
      write_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""));
  const Share s = share_of(in.images.NIMG, in.NJOBS, job);
  SpotJobFile f;
  f.times = times_of(job);
  for (int32_t pos = s.first; pos <= s.last; ++pos) {
    // Positions 1, 2, 3, 4 get 1, 2, 0, 1 spots, so images without spots occur regularly.
    const int32_t nspot = pos % 3;
    SpotImage& m = f.images.emplace_back();
    m = {pos, 100 + pos, pos, nspot, nspot >= 1 ? nspot : 0, {}};
    for (int32_t k = 1; k <= nspot; ++k) {
      // QEDSL and STRONG_PIXEL go into the spots so that the file shows which input the job
      // received.
      m.spots.push_back(
          {1, in.QEDSL[0][0] * static_cast<float>(pos), static_cast<float>(k), in.STRONG_PIXEL});
    }
  }
  write_spot_job(job, f);
}

// The images of SPOT.ZIRP have pos % 3 spots each; an image without spots
// is not indexed.
void fake_zoduva(const ZoduvaInput& in, int32_t job) {
  write_input(
      write_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""));
  const Share s = share_of(in.NIMG, in.NJOBS, job);
  IndexingJobFile f;
  f.times = times_of(job);
  std::vector<std::string> listing;
  for (int32_t pos = s.first; pos <= s.last; ++pos) {
    const int32_t nspot = pos % 3;
    IndexedImage& m = f.images.emplace_back();
    m.name = image_name(pos);
    // The job's spots before the image are not used by the join; the
    // stand-in leaves them 0 so that no record depends on the split.
    m.NSPOT = nspot;
    m.NBKG = 100 + pos;
    m.NSTRONG = pos;
    // An image without spots carries -1 in both counts, not 0.
    m.NIDX = nspot >= 1 ? nspot : -1;
    m.NTRUST = nspot >= 1 ? nspot : -1;
    m.wavelength = in.X_RAY_WAVELENGTH;
    m.beam = in.INCIDENT_BEAM_DIRECTION;
    // The cell constants fill the front of the matrix and the rotation starts at element 6;
    // together they must fit its nine elements. The values only carry the input through and are
    // not cell axes.
    std::copy(in.UNIT_CELL_CONSTANTS.begin(), in.UNIT_CELL_CONSTANTS.end(), m.cell_rows.begin());
    std::copy(in.rotation.begin(), in.rotation.end(), m.cell_rows.begin() + 6);
    // The shift by the position makes each image's origin different, so exchanged images can be
    // noticed.
    m.ORGX = in.detector.ORGX + static_cast<float>(pos);
    m.ORGY = in.detector.ORGY;
    m.F = in.detector.DETECTOR_DISTANCE;
    m.ED = in.detector.ED;
    m.ORGXS.assign(in.detector.ORGXS.begin(), in.detector.ORGXS.end());
    m.ORGYS.assign(in.detector.ORGYS.begin(), in.detector.ORGYS.end());
    m.FS.assign(in.detector.FS.begin(), in.detector.FS.end());
    m.EDS.assign(in.detector.EDS.begin(), in.detector.EDS.end());
    // Spots of all images go into one list in image order; only NSPOT tells where an image's spots
    // end. The position is also stored as a 16-bit index, so it must stay within 32767.
    for (int32_t k = 1; k <= nspot; ++k) {
      f.spots.push_back({static_cast<float>(pos), static_cast<float>(k), 2.0f, 1,
                         static_cast<int16_t>(pos), static_cast<int16_t>(k), 0});
    }
    listing.push_back((nspot >= 1 ? " ACCEPTING IMAGE  " : " EXCLUDING IMAGE  ") + m.name);
  }
  write_indexing_job(job, in.NAMLEN, f);
  write_listing_piece(job, listing);
}

void fake_integrate(const IntegrateInput& in, int32_t job) {
  write_input(
      write_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""));
  const Share s = share_of(in.NIMG, in.NJOBS, job);
  const Mat3 unit{1, 0, 0, 0, 1, 0, 0, 0, 1};
  IntegrationJobFile f;
  f.times = times_of(job);
  std::vector<std::string> listing;
  for (int32_t pos = s.first; pos <= s.last; ++pos) {
    const int32_t reflections = pos % 2;
    IntegratedImage& m = f.images.emplace_back();
    m.name = image_name(pos);
    m.wavelength = 1.0f;
    // Input values are placed in fields of other meaning from here on, just to make them visible
    // in the output.
    m.beam = in.POLARIZATION_PLANE_NORMAL;
    m.basis = unit;
    m.ORGX = in.CUT;
    m.ORGY = in.MINPK;
    m.F = in.MINIMUM_ZETA;
    m.frame = unit;
    m.ORGXS.assign(static_cast<size_t>(in.NSEG), 0.0f);
    m.ORGYS = m.ORGXS;
    m.FS = m.ORGXS;
    m.frames.assign(static_cast<size_t>(in.NSEG), unit);
    // The first control number must equal the count of reflections added below, because bin2
    // itself does not say which image a record belongs to.
    m.control = {reflections, 1, 2, 3, 4, 5};
    m.profile = {0, 1, 2, 3, 4, 5};
    for (int32_t k = 0; k < reflections; ++k) {
      Reflection& x = m.reflections.emplace_back();
      // The offsets from SIGNAL_PIXEL differ from field to field, so two exchanged columns give
      // different numbers.
      x = {pos,
           k,
           0,
           1,
           in.OVERLOAD,
           in.SIGNAL_PIXEL,
           in.SIGNAL_PIXEL + 1.0f,
           0.5f,
           in.SIGNAL_PIXEL + 3.0f,
           in.SIGNAL_PIXEL + 4.0f,
           in.SIGNAL_PIXEL + 5.0f,
           in.SIGNAL_PIXEL + 6.0f,
           in.SIGNAL_PIXEL + 7.0f};
    }
    listing.push_back(" INTEGRATED IMAGE " + m.name);
  }
  write_integration_job(job, in.NAMLEN, f);
  write_listing_piece(job, listing);
}

}  // namespace zirp::test
