// Speed of the ZODUVA job: the worker program zirplattice_par on a
// SPOT.ZIRP of simulated stills (tests/indexing/spot_list_fixture.hpp),
// known cell, the default 1,000,000 tested orientations, for two
// detectors:
//   small: 512 x 512 pixels of 0.172 mm at 100 mm, a P4(3)2(1)2 crystal of
//          79.1 79.1 38, 45 images of about 365 spots, 310 trusted (as
//          scripts/example.sh);
//   large: 1475 x 1679 pixels of 0.172 mm at 150.5 mm, a P2(1)2(1)2(1)
//          crystal of 50 62 74, 200 images of about 210 spots.
// Each job runs once with all processors and once with one thread. Printed
// per detector: the candidate table (setbases, built once per job) on its
// own, then per run the job's elapsed and CPU seconds as its result file
// records them, milliseconds per image of wall time and of CPU time (per
// image per core) and the accepted images; last the difference-vector
// clusters (difvec) alone on the same images, one thread, CPU milliseconds
// per image (best of three passes) and their share of the one-thread job's
// CPU time.
//
// Usage: bench_zoduva [small|large|both]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "indexing/candidate_bases.hpp"
#include "indexing/difference_vectors.hpp"
#include "indexing/image_indexing.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "worker/run_detector.hpp"
#include "tests/indexing/spot_list_fixture.hpp"

namespace {

using namespace zirp;
using Clock = std::chrono::steady_clock;

struct JobTimes {
  float cpu = 0, elapsed = 0;
  int accepted = 0;
  int images = 0;
};

// Runs job 1 through the worker program and reads its result file.
JobTimes run_job(const std::filesystem::path& dir, const ZoduvaInput& in) {
  JobTimes t;
  if (!write_parameters((dir / "zirplattice.tmp").string(), 0, vers(), in, "")) return t;
  const std::string program = std::string(ZIRP_BINARY_DIR) + "/indexing/zirplattice_par";
  int fds[2];
  if (pipe(fds) != 0) return t;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    close(fds[1]);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || chdir(dir.c_str()) != 0) _exit(127);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  if (write(fds[1], "1\n", 2) != 2) std::perror("write");
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("zirplattice_par failed\n");
    return t;
  }
  RecordReader bin1;
  if (!bin1.open((dir / "bin1_01.tmp").string())) return t;
  std::vector<std::byte> rec;
  int32_t nj = 0, nsj = 0;
  if (bin1.next(rec) != RecordReader::Status::Ok) return t;
  RecordCursor(rec).i32(nj).i32(nsj);
  t.images = nj;
  for (int32_t i = 0; i < nj && bin1.next(rec) == RecordReader::Status::Ok; ++i) {
    std::string name;
    int32_t v[6];
    RecordCursor c(rec);
    c.text(name, static_cast<size_t>(in.NAMLEN));
    for (int32_t& x : v) c.i32(x);
    if (v[4] >= 1 && float(v[5]) * in.MINIMUM_FRACTION_OF_INDEXED_SPOTS <= float(v[4])) ++t.accepted;
  }
  for (int32_t k = 0; k < nsj; ++k) bin1.next(rec);
  if (bin1.next(rec) == RecordReader::Status::Ok) RecordCursor(rec).f32(t.cpu).f32(t.elapsed);
  return t;
}

// CPU time of the calling thread, milliseconds (comparable with the job's
// CPU time on a busy machine).
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return 1000.0 * static_cast<double>(ts.tv_sec) + 1e-6 * static_cast<double>(ts.tv_nsec);
}

struct DifvecTimes {
  double ms = 0;       // per image
  double spots = 0;    // per image
};

// difvec alone on the images' spots, with the arguments the indexing
// pipeline derives from the run's detector and beam: the trusted spots as
// reciprocal vectors (select_trusted_spots), the grid step of
// histogram_step, SEPMIN= and CLUSTER_RADIUS= turned from pixels.
DifvecTimes time_difvec(const ZoduvaInput& in, const std::vector<test::TrueImage>& images) {
  const float lambda = in.X_RAY_WAVELENGTH;
  const ImageGeometry g = image_geometry(in.detector, lambda, in.INCIDENT_BEAM_DIRECTION);
  std::vector<SegmentLab> lab(g.segments.size());
  const float pixel = det2lab(in.detector.QX, in.detector.QY, g, lab) / lambda;  // 1/Angstrom
  const float l = std::sqrt(dot(g.beam, g.beam)) * lambda;
  const Vec3 s0{g.beam[0] / l, g.beam[1] / l, g.beam[2] / l};
  const auto maxcl = static_cast<size_t>(in.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS);
  DifvecWork work;
  std::vector<Vec3> xc(maxcl);
  std::vector<float> freq(maxcl);
  std::vector<int16_t> segment;
  std::vector<float> x, y;
  TrustedSpots trusted;
  DifvecTimes t;
  for (const test::TrueImage& im : images) {
    segment.clear();
    x.clear();
    y.clear();
    for (const test::TrueSpot& s : im.spots) {
      segment.push_back(static_cast<int16_t>(s.segment));
      x.push_back(static_cast<float>(s.x));
      y.push_back(static_cast<float>(s.y));
    }
    select_trusted_spots(in, lab, s0, lambda, segment, x, y, trusted);
    const float step = histogram_step(in.RGRID, trusted.v, pixel);
    double best = 1e30;
    for (int pass = 0; pass < 3; ++pass) {
      const double t0 = thread_cpu_ms();
      difvec(trusted.v, step, in.SEPMIN * pixel, in.CLUSTER_RADIUS * pixel,
             static_cast<int32_t>(maxcl), work, xc, freq);
      best = std::min(best, thread_cpu_ms() - t0);
    }
    t.ms += best;
    t.spots += static_cast<double>(trusted.size());
  }
  t.ms /= static_cast<double>(images.size());
  t.spots /= static_cast<double>(images.size());
  return t;
}

struct Detector {
  const char* title;
  test::StillSetup setup;
  test::Crystal crystal;
  int32_t space_group;
  int hits, spots;
};

void run_detector(const Detector& det, int cores) {
  test::SpotListOptions o;
  o.crystal = det.crystal;
  o.hits = det.hits;
  o.target_spots = det.spots;
  o.seed = 3;
  const std::vector<test::TrueImage> images = test::simulate_images(det.setup, o);
  size_t total = 0;
  for (const auto& im : images) total += im.spots.size();

  char tmpl[] = "/tmp/zirp_bench_zoduvaXXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  {
    std::FILE* f = std::fopen((dir / "SPOT.ZIRP").c_str(), "w");
    const std::string text = test::spot_list_text(images);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const auto& c = det.crystal.cell;
  std::printf("%s: %dx%d pixels, %zu images, %.0f spots per image (mean), space group %d, cell %g %g %g\n",
              det.title, det.setup.nx, det.setup.ny, images.size(), double(total) / double(images.size()),
              det.space_group, c[0], c[1], c[2]);

  test::RunValues v(det.setup, static_cast<int32_t>(images.size()));
  v.known_cell(det.space_group, c);
  {
    std::vector<Mat3> table(static_cast<size_t>(v.in.NUMBER_OF_TESTED_BASIS_ORIENTATIONS));
    const auto t0 = Clock::now();
    const CandidateBases cb = setbases(det.space_group, v.in.UNIT_CELL_CONSTANTS, table);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("  setbases: %d candidates in %.0f ms (once per job)\n", cb.nbas, ms);
  }
  JobTimes one;
  for (const int threads : {cores, 1}) {
    v.in.NTHREADS = threads;
    const JobTimes t = run_job(dir, v.in);
    if (t.images == 0) break;
    std::printf(
        "  %2d threads: elapsed %6.2f s, CPU %6.2f s; %6.1f ms per image (wall), %6.1f ms per image "
        "per core (CPU); %d of %d accepted\n",
        threads, t.elapsed, t.cpu, 1000.0 * t.elapsed / t.images, 1000.0 * t.cpu / t.images, t.accepted,
        t.images);
    if (threads == 1) one = t;
  }
  const DifvecTimes d = time_difvec(v.in, images);
  std::printf("  difvec alone: %.2f ms per image (%.0f trusted spots), %.0f %% of the one-thread job's CPU time\n\n",
              d.ms, d.spots, one.images > 0 ? 100.0 * d.ms / (1000.0 * one.cpu / one.images) : 0.0);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "both";
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  Detector small{"small detector", {}, {}, 96, 45, 370};
  small.setup.nx = small.setup.ny = 512;
  small.setup.dist = 100.0;
  small.setup.input_dist = 100.0;
  small.setup.orgx = 259.3;
  small.setup.orgy = 247.6;
  small.crystal.cell = {79.1, 79.1, 38.0, 90, 90, 90};

  Detector large{"large detector", {}, {}, 19, 200, 210};
  large.crystal.cell = {50, 62, 74, 90, 90, 90};

  if (which == "small" || which == "both") run_detector(small, cores);
  if (which == "large" || which == "both") run_detector(large, cores);
  return 0;
}
