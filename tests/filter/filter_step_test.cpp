// The FILTER step as the driver runs it, with the real job routine and
// worker program and a trusted-pixel mask built by the test: one job in
// the driver and three jobs of two threads started through forkzirp
// rewrite the image list to the same accepted images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/worker_step.hpp"
#include "filter/filter.hpp"
#include "filter_fixtures.hpp"
#include "lib/file_units.hpp"
#include "lib/runtime.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using filter_testing::read_text;

constexpr int32_t kNX = 64, kNY = 48;

// Puts the build's forkzirp and worker programs first on PATH while it lives.
class ProgramsOnPath {
 public:
  ProgramsOnPath() {
    const char* old = std::getenv("PATH");
    old_ = old != nullptr ? old : "";
    const std::string bin(ZIRP_BINARY_DIR);
    setenv("PATH", (bin + "/driver:" + bin + "/filter:" + old_).c_str(), 1);
  }
  ~ProgramsOnPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

DriverRun filter_run(int32_t NIMG, int32_t max_jobs, int32_t max_threads) {
  DriverRun run;
  std::array<int32_t, 3> units{};
  freelun(units);
  run.input_unit = units[0];
  run.listing_unit = units[1];
  run.work_unit = units[2];
  run.version = vers();
  run.banner_version = banner_version();
  run.date = datum();
  run.NPROC = 2;
  InputParameters& p = run.par;
  p.MAXIMUM_NUMBER_OF_JOBS = max_jobs;
  p.MAXIMUM_NUMBER_OF_PROCESSORS = max_threads;
  p.IMAGE_DIRECTORY = "./";
  p.IMAGE_LIST = "LIST";
  p.IMGFORMAT = "CBF       ";
  p.NIMG = NIMG;
  p.NAMLEN = 7;
  p.NX = kNX;
  p.NY = kNY;
  p.NSEG = 1;
  p.SEGMENT = {{1, kNX, 1, kNY}};
  p.NBX = 3;
  p.NBY = 3;
  // 0.65 / 49 of 3072 trusted pixels: an image needs more than 40 good boxes.
  p.GFRACT = 0.65f;
  p.BACKGROUND_RANGE = {1, NIMG};
  return run;
}

TEST(FilterStep, OneJobAndThreeJobsOfTwoThreadsKeepTheSameImages) {
  test_support::ScratchDir dir(true);
  ProgramsOnPath path;
  std::string list, accepted;
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "im" + std::to_string(i) + ".cbf";
    // Every third image is one constant value, so no box is good.
    const bool good = i % 3 != 0;
    const filter_testing::Image m = good ? filter_testing::poisson_image(kNX, kNY, 80.0, i)
                                         : filter_testing::constant_image(kNX, kNY, 90);
    ASSERT_TRUE(filter_testing::write_image(name, m));
    list += name + "\n";
    if (good) accepted += name + "\n";
  }
  WorkerRoutines routines;
  routines.trusted_pixels = [](const InputParameters&, std::span<int8_t> mask) {
    std::fill(mask.begin(), mask.end(), int8_t{-1});
    return static_cast<int64_t>(mask.size());
  };
  routines.filter = filter;
  for (const auto& [jobs, threads] : {std::pair(1, 1), std::pair(3, 2)}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs of " << threads << " threads");
    dir.write("LIST", list);
    DriverRun run = filter_run(9, jobs, threads);
    testing::internal::CaptureStdout();
    run_worker_step(Step::FILTER, run, routines);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_text("LIST"), accepted) << out;
    EXPECT_EQ(run.par.NIMG, 6);
    EXPECT_NE(out.find("         6 out of          9 images accepted"), std::string::npos) << out;
    // The plan is the one asked for.
    const std::string listing = read_text("FILTER.LP");
    EXPECT_NE(listing.find(" number of forked FILTER tasks   " + std::to_string(jobs)),
              std::string::npos);
    EXPECT_NE(listing.find(" number of OpenMP threads used   " + std::to_string(threads)),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zirp
