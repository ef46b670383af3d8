// The job plan against hand-worked cases: one processor, many processors,
// cluster node names, the maxima, and more jobs than images.
#include "driver/job_plan.hpp"

#include <gtest/gtest.h>

namespace zirp {
namespace {

// Passes the five inputs of each table row to opt_cpu and compares the returned job and thread
// counts exactly. The rows share no state in the test, so a new case can go anywhere.
TEST(JobPlan, Cases) {
  struct Case {
    const char* what;
    // Zero in max_processors (threads per job) or max_jobs leaves that number to opt_cpu.
    int32_t NIMG, NPROC, NNODES, max_processors, max_jobs;
    int32_t NJOBS, NTHREADS;
  };
  // Where there are images, NJOBS * NTHREADS never exceeds NIMG: 10 images in 4 given jobs leave 2
  // threads each, though 16 processors would allow 4.
  const Case cases[] = {
      {"one processor, automatic", 1000, 1, 0, 0, 0, 1, 1},
      {"one processor, cluster names", 1000, 1, 2, 0, 0, 2, 1},
      {"16 processors: all threads in one job", 100, 16, 0, 0, 0, 1, 16},
      {"3 nodes of 8 processors", 1000, 8, 3, 0, 0, 3, 8},
      {"few images: the tie (5,1) is beyond JMAX", 5, 6, 2, 0, 0, 1, 5},
      {"200 processors: JMAX 3, a tie won by more jobs", 10000, 200, 0, 0, 0, 3, 66},
      {"jobs given", 10, 16, 0, 0, 4, 4, 2},
      {"jobs given on one processor", 10, 1, 0, 0, 3, 3, 1},
      {"more jobs than images", 7, 1, 0, 0, 50, 7, 1},
      {"threads given", 3, 16, 0, 4, 0, 1, 3},
      {"threads given, bounded by nodes x processors", 1000, 8, 3, 4, 0, 6, 4},
      {"both given", 10, 8, 0, 4, 5, 2, 4},
      {"both given, few images", 3, 8, 0, 4, 5, 1, 3},
      {"no image, automatic", 0, 16, 3, 0, 0, 1, 1},
      {"no image, jobs given", 0, 16, 0, 0, 4, 1, 1},
      {"no image, threads given", 0, 16, 0, 4, 0, 1, 1},
      {"no image, both given", 0, 16, 0, 4, 4, 1, 1},
      {"node count above 99 is clamped", 100000, 1, 500, 0, 0, 99, 1},
  };
  for (const Case& c : cases) {
    const JobPlan p = opt_cpu(c.NIMG, c.NPROC, c.NNODES, c.max_processors, c.max_jobs);
    // EXPECT rather than ASSERT, so one wrong count hides neither the other nor later rows.
    EXPECT_EQ(p.NJOBS, c.NJOBS) << c.what;
    EXPECT_EQ(p.NTHREADS, c.NTHREADS) << c.what;
  }
}

}  // namespace
}  // namespace zirp
