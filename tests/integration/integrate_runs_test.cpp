// The INTEGRATE step as users run it: zirp and zirp_par on simulated stills
// with KPARM.ZIRP and the tables in place, in one job inside the driver
// and in three jobs of the worker programs started through forkzirp. The
// result, INTEGRATE.HKL, does not depend on the jobs and threads, and no
// per-job, per-task or scratch file stays behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "integrate_scene.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {
namespace {

std::string bin_dir() { return ZIRP_BINARY_DIR; }

// PATH with the build's forkzirp and worker programs in front, while alive.
class BuildPath {
 public:
  BuildPath() {
    const char* old = std::getenv("PATH");
    old_ = old != nullptr ? old : "";
    setenv("PATH", (bin_dir() + "/driver:" + bin_dir() + "/integration:" + old_).c_str(), 1);
  }
  ~BuildPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// INTEGRATE.HKL without its date line.
std::string hkl_without_date(const std::filesystem::path& dir) {
  std::istringstream in(read_file(dir / "INTEGRATE.HKL"));
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.find("DATE=") != std::string::npos) continue;
    out += line + "\n";
  }
  return out;
}

// Names in `dir` that a finished step must not leave.
std::vector<std::string> leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    for (const char* prefix : {"LP_", "bin", "SCRATCH_", "zirpmeasure.tmp"}) {
      if (n.rfind(prefix, 0) == 0) found.push_back(n);
    }
  }
  return found;
}

TEST(IntegrateRuns, SameResultForOneJobThreadsAndThreeWorkerJobs) {
  const BuildPath path;
  ScratchDir top;
  const std::filesystem::path dir = top.path();
  const std::vector<std::string> options = words(
      "--images 4 --detector small --gain 2 --dark 7 --sensor-thickness 0 --background 6 "
      "--blank-fraction 0 --jobs 1 --seed 3 --job INTEGRATE");
  const IntegrationScene scene(dir, options);
  const std::string zirp_inp = read_file(dir / "ZIRP.INP");
  struct Case {
    const char* program;
    const char* keywords;
    const char* plan;  // the job plan's lines of the step's header
  };
  const Case cases[] = {
      {"zirp", "MAXIMUM_NUMBER_OF_JOBS= 1\n",
       " number of OpenMP threads used   1\n MAXIMUM_NUMBER_OF_JOBS=   1"},
      {"zirp_par", "MAXIMUM_NUMBER_OF_JOBS= 1\nMAXIMUM_NUMBER_OF_PROCESSORS= 4\n",
       " number of OpenMP threads used   4\n MAXIMUM_NUMBER_OF_JOBS=   1"},
      {"zirp_par", "MAXIMUM_NUMBER_OF_JOBS= 3\n", " number of forked INTEGRATE tasks   3"},
  };
  std::string first;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.keywords);
    std::ofstream(dir / "ZIRP.INP") << zirp_inp << c.keywords;
    const auto run = run_program(bin_dir() + "/driver/" + c.program, dir);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(c.plan), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" RESULTS FOR INDEPENDENT TASK # 1"), std::string::npos) << run.out;
    const std::string hkl = hkl_without_date(dir);
    ASSERT_NE(hkl.find("!END_OF_DATA"), std::string::npos);
    if (first.empty()) {
      first = hkl;
    } else {
      EXPECT_EQ(hkl, first);
    }
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
  }
  // Four accepted images with their reflections.
  EXPECT_NE(first.find("!NUMBER_OF_IMAGES=        4   NUMBER_OF_REFLECTION_RECORDS="),
            std::string::npos);
}

}  // namespace
}  // namespace zirp::test
