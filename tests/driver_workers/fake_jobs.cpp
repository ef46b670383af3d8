// Stand-in job routines (see fake_jobs.hpp).
#include "fake_jobs.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include "driver/job_files.hpp"
#include "driver/worker_parameters.hpp"
#include "lib/edit_format.hpp"
#include "lib/record_file.hpp"

namespace zirp::fake_jobs {
namespace {

struct Share {
  int32_t first = 1;  // 1-based positions first .. last
  int32_t last = 0;
};

Share share_of(int32_t NIMG, int32_t NJOBS, int32_t job) {
  return {static_cast<int32_t>(int64_t{job - 1} * NIMG / NJOBS) + 1,
          static_cast<int32_t>(int64_t{job} * NIMG / NJOBS)};
}

float cpu_of(int32_t job) { return 0.5f * static_cast<float>(job); }
float elapsed_of(int32_t job) { return 1.5f * static_cast<float>(job); }

RecordBuilder times_record(int32_t job) {
  RecordBuilder b;
  b.f32(cpu_of(job)).f32(elapsed_of(job));
  return b;
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fake job: cannot write %s\n", what);
    std::exit(3);
  }
}

template <class Input>
Input without_plan(Input in) {
  in.NJOBS = 0;
  in.NTHREADS = 0;
  return in;
}

std::string padded(std::string s, int32_t width) {
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

std::string image_name(int32_t pos) { return std::to_string(pos); }

}  // namespace

void filter(const FilterInput& in, int32_t job) {
  must(write_filter_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""),
       "INPUT");
  // The entries of the job's share: first words of the list lines.
  std::ifstream list{std::string(in.IMAGE_LIST)};
  std::ofstream out(job_file_name("FILTER_", job));
  const Share s = share_of(in.NIMG, in.NJOBS, job);
  std::string line;
  for (int32_t pos = 1; pos <= s.last && std::getline(list, line); ++pos) {
    const size_t b = line.find_first_not_of(' ');
    const std::string entry = b == std::string::npos ? "" : line.substr(b, line.find(' ', b) - b);
    if (pos >= s.first && (pos + in.minimum_good_pixels) % 2 == 1) {
      out << padded(entry, in.NAMLEN) << '\n';
    }
  }
  out << padded("", in.NAMLEN) << '\n' << fmt::list(cpu_of(job), elapsed_of(job)) << '\n';
}

void colspot(const ColspotInput& in, int32_t job) {
  must(write_colspot_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""),
       "INPUT");
  RecordWriter out;
  must(out.open(job_file_name("SPOT_", job)), "SPOT");
  const Share s = share_of(in.NIMG, in.NJOBS, job);
  for (int32_t pos = s.first; pos <= s.last; ++pos) {
    const int32_t nspot = pos % 3;
    RecordBuilder h;
    h.i32(pos).i32(100 + pos).i32(pos).i32(nspot).i32(nspot >= 1 ? nspot : 0);
    out.write(h);
    for (int32_t k = 1; k <= nspot; ++k) {
      RecordBuilder spot;
      spot.i32(1).f32(in.QEDSL[0][0] * static_cast<float>(pos)).f32(static_cast<float>(k));
      spot.f32(in.STRONG_PIXEL).f32(0.0f).f32(0.0f);
      out.write(spot);
    }
  }
  out.write(RecordBuilder().i32(0).i32(0).i32(0).i32(0).i32(0));
  out.write(times_record(job));
  must(out.close(), "SPOT");
}

void zoduva(const ZoduvaInput& in, int32_t job) {
  must(write_zoduva_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""),
       "INPUT");
  const Share s = share_of(in.NIMG, in.NJOBS, job);
  RecordWriter bin1;
  std::ofstream lp(job_file_name("LP_", job));
  must(bin1.open(job_file_name("bin1_", job)), "bin1");
  bin1.write(RecordBuilder().i32(s.last - s.first + 1).i32(s.last - s.first + 1));
  for (int32_t pos = s.first; pos <= s.last; ++pos) {
    RecordBuilder r;
    r.text(image_name(pos), static_cast<size_t>(in.NAMLEN));
    // The job's spots before the image are not used by the join; the
    // stand-in leaves them 0 so that no record depends on the split.
    r.i32(0).i32(1).i32(100 + pos).i32(pos).i32(1).i32(1);
    r.f32(in.X_RAY_WAVELENGTH).f32s(in.INCIDENT_BEAM_DIRECTION).f32s(in.UNIT_CELL_CONSTANTS);
    r.f32s(in.rotation).f32(in.ORGX).f32(in.ORGY).f32(in.DETECTOR_DISTANCE).f32s(in.ED);
    r.f32s(in.ORGXS).f32s(in.ORGYS).f32s(in.FS);
    for (const auto& e : in.EDS) r.f32s(e);
    bin1.write(r);
    lp << " ACCEPTING IMAGE  " << image_name(pos) << '\n';
  }
  for (int32_t pos = s.first; pos <= s.last; ++pos) {
    RecordBuilder spot;
    spot.f32(static_cast<float>(pos)).f32(1.0f).f32(2.0f);
    spot.i16(1).i16(static_cast<int16_t>(pos)).i16(0).i16(0);
    bin1.write(spot);
  }
  bin1.write(times_record(job));
  must(bin1.close(), "bin1");
}

void integrate(const IntegrateInput& in, int32_t job) {
  must(write_integrate_parameters(job_file_name("INPUT_", job), 0, "fake", without_plan(in), ""),
       "INPUT");
  const Share s = share_of(in.NIMG, in.NJOBS, job);
  RecordWriter bin1, bin2;
  std::ofstream lp(job_file_name("LP_", job));
  must(bin1.open(job_file_name("bin1_", job)) && bin2.open(job_file_name("bin2_", job)), "bin");
  bin1.write(RecordBuilder().i32(s.last - s.first + 1));
  const std::array<float, 9> unit{1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int32_t pos = s.first; pos <= s.last; ++pos) {
    const int32_t reflections = pos % 2;
    RecordBuilder r;
    r.text(image_name(pos), static_cast<size_t>(in.NAMLEN));
    r.f32(1.0f).f32s(in.POLARIZATION_PLANE_NORMAL).f32s(unit).f32(in.CUT).f32(in.MINPK);
    r.f32(in.MINIMUM_ZETA).f32s(unit);
    for (int32_t k = 0; k < 3 * in.NSEG; ++k) r.f32(0.0f);
    for (int32_t k = 0; k < in.NSEG; ++k) r.f32s(unit);
    r.i32(reflections).i32(1).i32(2).i32(3).i32(4).i32(5);
    for (int k = 0; k < 6; ++k) r.f32(static_cast<float>(k));
    bin1.write(r);
    for (int32_t k = 0; k < reflections; ++k) {
      RecordBuilder h;
      h.i32(pos).i32(k).i32(0).i32(1).i32(in.OVERLOAD);
      for (int v = 0; v < 8; ++v) h.f32(in.SIGNAL_PIXEL + static_cast<float>(v));
      bin2.write(h);
    }
    lp << " INTEGRATED IMAGE " << image_name(pos) << '\n';
  }
  bin1.write(times_record(job));
  must(bin1.close() && bin2.close(), "bin");
}

}  // namespace zirp::fake_jobs
