// Job blocks and task splits: the worked cases of seven images in two jobs
// of two threads, and over many sizes the properties every split must
// have: contiguous, in order, covering every image once, the larger parts
// first and no two parts differing by more than one image.
#include "worker/job_split.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zirp {
namespace {

std::vector<std::pair<int32_t, int32_t>> pairs(const std::vector<PositionRange>& v) {
  std::vector<std::pair<int32_t, int32_t>> p;
  for (const PositionRange& r : v) p.emplace_back(r.first, r.last);
  return p;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST(JobSplit, SevenImagesInTwoJobsOfTwoThreads) {
  const PositionRange j1 = job_block(7, 2, 1), j2 = job_block(7, 2, 2);
  EXPECT_EQ(std::pair(j1.first, j1.last), std::pair(1, 4));
  EXPECT_EQ(std::pair(j2.first, j2.last), std::pair(5, 7));
  EXPECT_EQ(pairs(task_split(j1.size(), 2)), (Pairs{{1, 2}, {3, 4}}));
  EXPECT_EQ(pairs(task_split(j2.size(), 2)), (Pairs{{1, 2}, {3, 3}}));
}

TEST(JobSplit, EmptyBlocksAndTaskLists) {
  EXPECT_EQ(job_block(2, 3, 3).size(), 0);  // more jobs than images
  EXPECT_EQ(job_block(2, 3, 2).size(), 1);
  EXPECT_EQ(job_block(0, 1, 1).size(), 0);
  EXPECT_EQ(job_block(5, 2, 0).size(), 0);  // job numbers outside 1..jobs
  EXPECT_EQ(job_block(5, 2, 3).size(), 0);
  EXPECT_TRUE(task_split(0, 4).empty());
  EXPECT_EQ(pairs(task_split(3, 8)), (Pairs{{1, 1}, {2, 2}, {3, 3}}));  // one image a task
  EXPECT_EQ(pairs(task_split(3, 0)), (Pairs{{1, 3}}));
}

// Parts of 1..n in order, contiguous, sizes within one of each other and
// never smaller than a later one.
void expect_even_cover(const std::vector<PositionRange>& parts, int32_t n) {
  int32_t next = 1;
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].first, next);
    EXPECT_GE(parts[i].size(), 0);
    next = parts[i].last + 1;
    if (i > 0) {
      EXPECT_LE(parts[i].size(), parts[i - 1].size());
      EXPECT_GE(parts[i].size() + 1, parts[0].size());
    }
  }
  EXPECT_EQ(next, n + 1);
}

TEST(JobSplit, EveryImageInExactlyOnePart) {
  for (int32_t n = 1; n <= 40; ++n) {
    for (int32_t parts = 1; parts <= 12; ++parts) {
      SCOPED_TRACE(testing::Message() << n << " images, " << parts << " parts");
      std::vector<PositionRange> blocks;
      for (int32_t j = 1; j <= parts; ++j) blocks.push_back(job_block(n, parts, j));
      expect_even_cover(blocks, n);
      const std::vector<PositionRange> tasks = task_split(n, parts);
      EXPECT_EQ(tasks.size(), static_cast<size_t>(std::min(n, parts)));
      for (const PositionRange& t : tasks) EXPECT_GE(t.size(), 1);
      expect_even_cover(tasks, n);
    }
  }
}

}  // namespace
}  // namespace zirp
