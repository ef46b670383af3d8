// Merging a job's task files into SPOT_nn.tmp: kept counts, spot records
// copied byte for byte only for kept images; a task file that is short,
// holds another image or more than its images ends the process with every
// file of the job removed.
#include "spots/spot_job_file.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "spot_fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

// Builds small task files record by record, runs merge_task_files on them, and checks the job file
// that results or, in a child process, the error line and which files are gone. Both tests use the
// task list of two_tasks, so the names and list positions they write have to agree with it. Spot
// counts announced and spot records written are given separately, which is how a short file is
// made.
struct TaskImage {
  int32_t L, NSPOT;
  int32_t written_spots;  // spot records actually in the file
};

// Returns void because ASSERT_TRUE needs that; a failed assertion leaves only this function, not
// the calling test.
void write_task_file(const std::string& name, const std::vector<TaskImage>& images,
                     bool extra_record = false) {
  RecordWriter out;
  ASSERT_TRUE(out.open(name));
  RecordBuilder b;
  for (const TaskImage& m : images) {
    b.clear();
    // Four values here against five in the job file: the merge adds the kept count.
    out.write(b.i32(m.L).i32(1000 + m.L).i32(10 * m.L).i32(m.NSPOT));
    for (int32_t k = 0; k < m.written_spots; ++k) {
      b.clear();
      // One int and five floats make the 24 bytes that read_job_file expects. Image 6, k = 1 gives
      // x 6.25 and strength 61.
      out.write(b.i32(1).f32(m.L + 0.25f * k).f32(7.5f).f32(60.0f + k).f32(1e-6f).f32(2e-6f));
    }
  }
  if (extra_record) {
    b.clear();
    out.write(b.i32(0));
  }
  ASSERT_TRUE(out.close());
}

// Job 2 with offset 4: task 1 holds block positions 1..2, task 2 position 3.
std::vector<TaskFile> two_tasks() {
  // With offset 4, positions 1 and 2 are images 5 and 6, and position 3 is image 7.
  return {{"SPOT_0201.tmp", 0, {1, 2}}, {"SPOT_0202.tmp", 0, {3, 3}}};
}

TEST(SpotJobFile, MergeAddsKeptCountsAndCopiesKeptSpots) {
  ScratchDir dir(true);
  write_task_file("SPOT_0201.tmp", {{5, 0, 0}, {6, 2, 2}});
  write_task_file("SPOT_0202.tmp", {{7, 1, 1}});
  dir.write("SCRATCH_0201.tmp", "");
  const std::vector<std::string> scratch{"SCRATCH_0201.tmp"};
  // The minimum here is 2 spots, so image 7 with its single spot gets a kept count of 0 and its
  // spot record is not copied.
  merge_task_files(2, 0, 4, 2, two_tasks(), scratch, cpu_seconds(), wctime());
  const test::JobFile f = test::read_job_file("SPOT_02.tmp");
  ASSERT_TRUE(f.complete);
  ASSERT_EQ(f.images.size(), 3u);
  EXPECT_EQ(f.images[0].header, (std::array<int32_t, 5>{5, 1005, 50, 0, 0}));
  EXPECT_EQ(f.images[1].header, (std::array<int32_t, 5>{6, 1006, 60, 2, 2}));
  EXPECT_EQ(f.images[2].header, (std::array<int32_t, 5>{7, 1007, 70, 1, 0}));
  ASSERT_EQ(f.images[1].spot.size(), 2u);
  EXPECT_EQ(f.images[1].spot[1], (std::array<float, 5>{6.25f, 7.5f, 61.0f, 1e-6f, 2e-6f}));
  EXPECT_TRUE(f.images[2].spot.empty());
  EXPECT_FALSE(dir.exists("SPOT_0201.tmp"));
  EXPECT_FALSE(dir.exists("SPOT_0202.tmp"));
}

TEST(SpotJobFile, BrokenTaskFileEndsTheJob) {
  struct Case {
    const char* what;
    std::vector<TaskImage> second;
    bool extra;
  };
  // The first task file is good in each case, so the error has to name the second.
  const Case cases[] = {
      {"fewer spot records than announced", {{7, 3, 2}}, false},
      {"another list position", {{8, 1, 1}}, false},
      {"a record after its images", {{7, 1, 1}}, true},
      {"no image at all", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir(true);
    write_task_file("SPOT_0201.tmp", {{5, 0, 0}, {6, 2, 2}});
    write_task_file("SPOT_0202.tmp", c.second, c.extra);
    dir.write("SCRATCH_0202.tmp", "");
    // SCRATCH_0201.tmp is listed but not created, so the clean-up also meets a name with no file
    // behind it.
    const std::vector<std::string> scratch{"SCRATCH_0201.tmp", "SCRATCH_0202.tmp"};
    // The merge ends its process, so it runs in a child. EXPECT_EXIT matches only stderr, hence
    // stdout goes to a file read afterwards; status 99 tells a failed redirection from the
    // expected 1.
    EXPECT_EXIT(
        {
          if (std::freopen("out.txt", "w", stdout) == nullptr) std::_Exit(99);
          merge_task_files(2, 0, 4, 1, two_tasks(), scratch, 0.0f, wctime());
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(test::read_file("out.txt"),
              "  !!! ERROR !!! CANNOT OPEN OR READ \"SPOT_0202.tmp\"\n");
    for (const char* f : {"SPOT_02.tmp", "SPOT_0201.tmp", "SPOT_0202.tmp", "SCRATCH_0202.tmp"}) {
      EXPECT_FALSE(dir.exists(f)) << f;
    }
  }
}

}  // namespace
}  // namespace zirp
