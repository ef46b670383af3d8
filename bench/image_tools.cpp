// Speed of the image tools on 20 still images of the large detector
// (1475 x 1679 pixels) made by the still-image simulator, files in the
// temporary directory (page cache):
//   - framestack's read-and-add per input image and its write per output
//     image (the summation routines, one core);
//   - the framestack program on 20 images summed in groups of 10;
//   - the frameconv program on one image, plain and gzip-compressed.
// Each figure is the minimum and the median of several repetitions.
// Usage: bench_image_tools [repetitions, default 7]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/quiet_stdout.hpp"
#include "image/cbf_writer.hpp"
#include "tests/sim/sim_truth.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tools/frame_stack.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNx = 1475;
constexpr int kNy = 1679;
constexpr int kImages = 20;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Figures {
  std::vector<double> ms;
  double min() const { return *std::min_element(ms.begin(), ms.end()); }
  double median() const {
    std::vector<double> s = ms;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

void report(const char* what, const Figures& f, const char* target) {
  std::printf("%-46s min %8.2f ms   median %8.2f ms", what, f.min(), f.median());
  if (*target != '\0') std::printf("   (target %s)", target);
  std::printf("\n");
}

// Runs `exe` in `folder` with `input` on standard input; its output is
// discarded. Returns the wall time in ms (negative when it failed) and adds
// the program's CPU time (user and system) to `cpu`.
double run_program(const std::string& exe, const fs::path& folder, const std::string& input,
                   Figures& cpu) {
  const fs::path in_file = folder / "bench_stdin.txt";
  std::ofstream(in_file) << input;
  std::fflush(nullptr);
  const Clock::time_point t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int in = open(in_file.c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(null, 1);
    char* const argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    execv(exe.c_str(), argv);
    _exit(127);
  }
  int st = 0;
  struct rusage use {};
  wait4(pid, &st, 0, &use);
  const double ms = ms_since(t0);
  cpu.ms.push_back(1e3 * (use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                   1e-3 * (use.ru_utime.tv_usec + use.ru_stime.tv_usec));
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? ms : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path tools = fs::canonical("/proc/self/exe").parent_path().parent_path() / "tools";
  const zirp::test::ScratchDir scratch;
  const fs::path dir = scratch.path();
  if (zirp::test::run_simulator(dir.string(),
                               {"--images", std::to_string(kImages), "--jobs", "2"}) != 0) {
    std::fprintf(stderr, "the simulator failed\n");
    return 1;
  }
  std::printf("images: %d simulated stills of %d x %d pixels\n", kImages, kNx, kNy);

  // The summation routines: all images into one group, then one write.
  Figures add, write;
  for (int r = 0; r < reps; ++r) {
    zirp::StackRun run;
    run.NAME = (dir / "images/still_?????.cbf").string();
    run.IMGFORMAT = zirp::format_word("CBF");
    run.NAMOUT = (dir / "sum_?????.cbf").string();
    run.first = 1;
    run.last = kImages;
    run.N = kImages;
    run.NX = kNx;
    run.NY = kNy;
    zirp::FrameStacker stacker(run, 0, (dir / "scratch.tmp").string());
    stacker.allocate();
    fs::remove(dir / "sum_00001.cbf");
    zirp::bench::QuietStdout quiet;
    for (int i = 1; i <= kImages; ++i) {
      const Clock::time_point t0 = Clock::now();
      stacker.read_and_add(i);
      add.ms.push_back(ms_since(t0));
    }
    const Clock::time_point t0 = Clock::now();
    stacker.write_group();
    write.ms.push_back(ms_since(t0));
  }
  report("framestack read-and-add, per input image", add, "<= 15 ms");
  report("framestack write, per output image", write, "<= 30 ms");

  // The programs as a user runs them.
  std::ofstream(dir / "FRAMESTACK.INP")
      << "NAME_TEMPLATE_OF_DATA_FRAMES= images/still_?????.cbf CBF\nNX= 1475 NY= 1679\n"
         "DATA_RANGE= 1 20\nNAME_TEMPLATE_OF_OUTPUT_FRAMES= out_?????.cbf\n"
         "NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 10\n";
  Figures stack_run, stack_cpu;
  for (int r = 0; r < reps; ++r) {
    fs::remove(dir / "out_00001.cbf");
    fs::remove(dir / "out_00002.cbf");
    stack_run.ms.push_back(run_program((tools / "framestack").string(), dir, "", stack_cpu));
  }
  report("framestack program, 20 images in 2 outputs", stack_run, "<= 360 ms");
  report("  the same, CPU time", stack_cpu, "");

  fs::copy_file(dir / "images/still_00001.cbf", dir / "one.cbf");
  const std::string gz =
      "gzip -c '" + (dir / "one.cbf").string() + "' > '" + (dir / "one_gz.cbf.gz").string() + "'";
  if (std::system(gz.c_str()) != 0) return 1;
  Figures conv, conv_cpu, conv_gz, conv_gz_cpu, start_cpu;
  for (int r = 0; r < reps; ++r) {
    fs::remove(dir / "conv.cbf");
    conv.ms.push_back(
        run_program((tools / "frameconv").string(), dir, "one.cbf conv.cbf\n", conv_cpu));
    fs::remove(dir / "conv.cbf");
    conv_gz.ms.push_back(
        run_program((tools / "frameconv").string(), dir, "one_gz.cbf conv.cbf\n", conv_gz_cpu));
    // Start and end only: the line names no output.
    run_program((tools / "frameconv").string(), dir, "one.cbf\n", start_cpu);
  }
  report("frameconv program, one CBF image", conv, "<= 40 ms");
  report("  the same, CPU time", conv_cpu, "");
  report("frameconv program, one gzip CBF image", conv_gz, "none");
  report("  the same, CPU time (gunzip included)", conv_gz_cpu, "");
  report("frameconv start and end alone, CPU time", start_cpu, "");

  for (const Figures* f : {&stack_run, &conv, &conv_gz})
    if (f->min() < 0) std::printf("a program run failed\n");
  return 0;
}
