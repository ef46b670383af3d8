// The job plan (see job_plan.hpp). All divisions truncate toward zero.
//
// With both maxima given the threads come first and the jobs share the
// images; with the jobs alone the threads share each job's images; with
// the threads alone, or neither, the plan stays within LIMIT, the smaller
// of the image count and the processors of all nodes. With neither, the
// pair (jobs, threads) that fills LIMIT best is searched, more jobs
// winning a tie.
#include "driver/job_plan.hpp"

#include <algorithm>

namespace zirp {
namespace {

constexpr int64_t kMaxPerPlan = 99;
constexpr int64_t kMaxLimit = 9801;  // 99 jobs of 99 threads

int32_t at_least_one(int64_t v) { return static_cast<int32_t>(std::max<int64_t>(1, v)); }

}  // namespace

JobPlan opt_cpu(int32_t NIMG, int32_t NPROC, int32_t NNODES, int32_t max_processors,
                int32_t max_jobs) {
  const int64_t nimg = NIMG;
  const int64_t nproc = NPROC;
  const int64_t nn = std::clamp<int64_t>(NNODES, 1, kMaxPerPlan);
  const int64_t limit = std::max<int64_t>(1, std::min({nimg, kMaxLimit, nproc * nn}));

  JobPlan plan;
  if (max_processors > 0) {
    plan.NTHREADS = at_least_one(std::min({int64_t{max_processors}, nimg, kMaxPerPlan, nproc}));
  }
  if (max_jobs > 0 && max_processors > 0) {
    plan.NJOBS = at_least_one(std::min({nimg / plan.NTHREADS, kMaxPerPlan, int64_t{max_jobs}}));
  } else if (max_jobs > 0) {
    plan.NJOBS = at_least_one(std::min({nimg, kMaxPerPlan, int64_t{max_jobs}}));
    plan.NTHREADS = at_least_one(std::min({nimg / plan.NJOBS, kMaxPerPlan, nproc}));
  } else if (max_processors > 0) {
    plan.NJOBS = at_least_one(std::min(limit / plan.NTHREADS, kMaxPerPlan));
  } else {
    const int64_t jmax = std::min(kMaxPerPlan, nn * ((nproc - 1) / kMaxPerPlan + 1));
    const int64_t tmax = std::min(nproc, kMaxPerPlan);
    int64_t best = limit;  // every pair leaves at most LIMIT - 1 unused
    for (int64_t j = 1; j <= jmax; ++j) {
      for (int64_t t = 1; t <= tmax; ++t) {
        const int64_t left = limit - j * t;
        if (left >= 0 && left <= best) {
          best = left;
          plan.NJOBS = static_cast<int32_t>(j);
          plan.NTHREADS = static_cast<int32_t>(t);
        }
      }
    }
  }
  return plan;
}

}  // namespace zirp
