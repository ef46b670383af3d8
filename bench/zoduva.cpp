// Speed of the ZODUVA job: the worker program zirplattice_par on a
// SPOT.ZIRP of simulated stills (tests/indexing/spot_list_fixture.hpp) of
// a P2(1)2(1)2(1) crystal, 200 hit images of about 300 spots, known cell,
// the default 1,000,000 tested orientations, once with all processors and
// once with one thread. Printed: the candidate table (setbases, built once
// per job) on its own, then per run the job's elapsed and CPU seconds as
// its result file records them, milliseconds per image of wall time and of
// CPU time (per image per core), and the accepted images.
//
// Usage: bench_zoduva [images [spots]]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "indexing/candidate_bases.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "tests/indexing/spot_list_fixture.hpp"

namespace {

using namespace zirp;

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

}  // namespace

int main(int argc, char** argv) {
  const int hits = argc > 1 ? std::atoi(argv[1]) : 200;
  const int spots = argc > 2 ? std::atoi(argv[2]) : 300;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  const test::StillSetup d;
  test::SpotListOptions o;
  o.crystal.cell = {50, 62, 74, 90, 90, 90};
  o.hits = hits;
  o.target_spots = spots;
  o.seed = 3;
  const std::vector<test::TrueImage> images = test::simulate_images(d, o);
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
  std::printf("%zu images, %.0f spots per image (mean), P212121 50 62 74, known cell\n",
              images.size(), double(total) / double(images.size()));

  test::RunValues v(d, static_cast<int32_t>(images.size()));
  v.known_cell(19, {50, 62, 74, 90, 90, 90});
  {
    std::vector<Mat3> table(static_cast<size_t>(v.in.NUMBER_OF_TESTED_BASIS_ORIENTATIONS));
    const auto t0 = std::chrono::steady_clock::now();
    const CandidateBases c = setbases(19, v.in.UNIT_CELL_CONSTANTS, table);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("setbases: %d candidates in %.0f ms (once per job)\n", c.nbas, ms);
  }
  for (const int threads : {cores, 1}) {
    v.in.NTHREADS = threads;
    const JobTimes t = run_job(dir, v.in);
    if (t.images == 0) break;
    std::printf(
        "%2d threads: elapsed %6.2f s, CPU %6.2f s; %6.1f ms per image (wall), %6.1f ms per image "
        "per core (CPU); %d of %d accepted\n",
        threads, t.elapsed, t.cpu, 1000.0 * t.elapsed / t.images, 1000.0 * t.cpu / t.images,
        t.accepted, t.images);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
