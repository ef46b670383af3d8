// The FILTER step in a whole run of the driver (zirp_par with
// JOB= XYCORR FILTER: the spatial correction tables, the trusted-pixel
// mask, the jobs and the join): one job in the driver, and three jobs of
// two threads started through forkzirp as zirpsieve_par, rewrite the image
// list to the same images, those made with good boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/image_fixtures.hpp"
#include "filter_fixtures.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::read_file;

constexpr int32_t kNX = 64, kNY = 48;

// Puts the build's forkzirp and worker programs first on PATH while it
// lives (the programs started by the run inherit it).
class ProgramsOnPath {
 public:
  ProgramsOnPath() {
    const char* old = std::getenv("PATH");
    old_ = old != nullptr ? old : "";
    const std::string bin(ZIRP_BINARY_DIR);
    setenv("PATH", (bin + "/driver:" + bin + "/filter:" + old_).c_str(), 1);
  }
  ~ProgramsOnPath() { setenv("PATH", old_.c_str(), 1); }
  ProgramsOnPath(const ProgramsOnPath&) = delete;
  ProgramsOnPath& operator=(const ProgramsOnPath&) = delete;

 private:
  std::string old_;
};

TEST(FilterStep, OneJobAndThreeJobsOfTwoThreadsKeepTheSameImages) {
  ProgramsOnPath path;
  struct Plan {
    const char* keywords;
    const char* listing_lines[2];
  };
  const Plan plans[] = {
      {"MAXIMUM_NUMBER_OF_JOBS= 1 MAXIMUM_NUMBER_OF_PROCESSORS= 1\n",
       {" number of OpenMP threads used   1", " number of forked FILTER tasks   1"}},
      {"MAXIMUM_NUMBER_OF_JOBS= 3 MAXIMUM_NUMBER_OF_PROCESSORS= 2\n",
       {" number of OpenMP threads used   2", " number of forked FILTER tasks   3"}},
  };
  for (const Plan& plan : plans) {
    SCOPED_TRACE(plan.keywords);
    test::ScratchDir dir;
    std::string expected;
    for (int i = 1; i <= 9; ++i) {
      // Every third image is one constant value: no box is good.
      const bool good = i % 3 != 0;
      const test::Image m = good ? test::poisson_image(kNX, kNY, 80.0, i)
                                           : test::Image(kNX, kNY, 90);
      ASSERT_TRUE(test::write_image(dir.file("img_00" + std::to_string(i) + ".cbf"), m));
      if (good) expected += std::to_string(i) + "\n";
    }
    dir.write("ZIRP.INP", std::string("JOB= XYCORR FILTER\n") +
                              "NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 9\n" +
                              "DETECTOR_DISTANCE= 100\n" + plan.keywords +
                              test::required_keywords_and_pixel_size());
    const test::ProgramRun run =
        test::run_program(std::string(ZIRP_BINARY_DIR) + "/driver/zirp_par", dir.path());
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("         6 out of          9 images accepted"), std::string::npos)
        << run.out;
    EXPECT_EQ(read_file(dir.file("SHOTNUMBERS")), expected);
    const std::string listing = read_file(dir.file("FILTER.LP"));
    for (const char* line : plan.listing_lines) {
      EXPECT_NE(listing.find(line), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace zirp
