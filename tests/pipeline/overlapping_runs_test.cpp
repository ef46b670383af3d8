// Two runs started in one folder: the second stops at once with the line
// that another run holds the folder and a non-zero status, and the first
// ends as a lone run in a folder of its own does, with the same result
// files. Small simulated stills, every step, three worker jobs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pipeline_files.hpp"
#include "sim/sim_truth.hpp"
#include "support/scratch_dir.hpp"

namespace zirp::test {
namespace {

constexpr const char* kAllSteps = "XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT";

std::vector<std::string> twelve_images() {
  return {"--images",     "12",    "--detector",     "small", "--dmin",   "3.0",
          "--mosaicity",  "0.1",   "--crystal-size", "0.2",   "--seed",   "11",
          "--bandwidth",  "0.006", "--photon-scale", "0.004", "--jobs",   "3",
          "--job",        kAllSteps};
}

// The driver started in `dir` without waiting; its standard output goes to
// the file `out`.
pid_t start_driver(const fs::path& dir, const fs::path& out) {
  const std::string exe = bin_dir() + "/driver/zirp_par";
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(out.c_str(), "w", stdout)) _exit(127);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Every file a run leaves, with its text for the result files (date lines
// left out) and for the others just its presence.
std::map<std::string, std::string> run_files(const fs::path& dir) {
  const std::set<std::string> results = {"SHOTNUMBERS",   "SPOT.ZIRP",      "KPARM.ZIRP",
                                         "INTEGRATE.HKL", "ZIRP_ASCII.HKL", "GKPARM.ZIRP",
                                         "COLSPOT.LST"};
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    files[name] = results.contains(name) ? without_dates(e.path()) : "";
  }
  return files;
}

TEST(OverlappingRuns, TheSecondRunStopsAndTheFirstEndsAsALoneRun) {
  ScratchDir top;
  const fs::path sim = top.path() / "sim";
  ASSERT_EQ(run_simulator(sim.string(), twelve_images()), 0);
  const std::string keywords = "MAXIMUM_NUMBER_OF_JOBS= 3\nMAXIMUM_NUMBER_OF_PROCESSORS= 2\n";
  const SearchPath path(program_dirs());

  const fs::path lone = top.path() / "lone";
  make_run_folder(lone, sim, keywords);
  const ProgramRun alone = run_driver("zirp_par", lone);
  ASSERT_EQ(alone.status, 0) << last_line(alone);

  const fs::path both = top.path() / "both";
  make_run_folder(both, sim, keywords);
  const pid_t first = start_driver(both, top.path() / "first.out");
  ASSERT_GT(first, 0);
  // The first run has taken the folder once its image list is written.
  bool started = false;
  for (int i = 0; i < 6000 && !started; ++i) {
    started = fs::exists(both / "SHOTNUMBERS");
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(started);
  const ProgramRun second = run_driver("zirp_par", both);
  int st = 0;
  ASSERT_EQ(waitpid(first, &st, 0), first);

  EXPECT_GT(second.status, 0);
  EXPECT_EQ(last_line(second),
            "  !!! ERROR !!! ANOTHER RUN HOLDS THIS FOLDER (LOCK ON \"zirp.lock\")");
  EXPECT_EQ(second.out.find("STEP"), std::string::npos) << "the second run started a step";

  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << read_file(top.path() / "first.out");
  EXPECT_EQ(run_files(both), run_files(lone));
}

}  // namespace
}  // namespace zirp::test
