// How a worker step divides its images: among its jobs (the job block, a
// contiguous share of the step's images per job) and, inside one job,
// among the iterations of the job's parallel loop (the task split, a
// contiguous share of the block per task). Positions are 1-based and
// inclusive; a range with last < first is empty.
//
// Job block: with W = NIMG div D and R = NIMG mod D, job J (1..D) takes
// W + 1 images after (J - 1)(W + 1) when J <= R, else W images after
// (J - 1)W + R. D is NJOBS (INTEGRATE: min(NIMG, NJOBS), at least 1).
// Task split: a block of S images makes T = min(NTHREADS, S) tasks; with
// q = S div T and r = S mod T, tasks 1..r hold q + 1 images, the others q.
#pragma once

#include <cstdint>
#include <vector>

namespace zirp {

struct PositionRange {
  int32_t first = 1;
  int32_t last = 0;
  int32_t size() const { return last >= first ? last - first + 1 : 0; }
};

// The list positions (1..NIMG) of job `job` among `jobs` jobs; empty when
// the job number is not in 1..jobs or the block holds no image.
PositionRange job_block(int32_t NIMG, int32_t jobs, int32_t job);

// The tasks of a block of `size` images, as block positions 1..size in
// block order; no task when the block is empty (NTHREADS below 1 counts
// as 1).
std::vector<PositionRange> task_split(int32_t size, int32_t NTHREADS);

}  // namespace zirp
