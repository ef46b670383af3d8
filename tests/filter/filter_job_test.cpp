// The FILTER job run in process: its job block and tasks and the console
// block of job 1, FILTER_nn.tmp with the accepted entries, images that are
// missing, compressed, of another size or in lines with a second word, and
// acceptance strictly above the threshold. Images are made by the test with
// known good-box counts: 54 for 64 x 48 pixels of flat Poisson background,
// none for an image of zeros or of one constant value.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filter/filter.hpp"
#include "filter_fixtures.hpp"
#include "lib/free_read.hpp"
#include "support/text_lines.hpp"
#include "support/scratch_dir.hpp"
#include "worker/job_files.hpp"

namespace zirp {
namespace {

using test::lines_of;

using test::FilterSetup;
using test::Image;
using test::read_file;
using test::ScratchDir;

constexpr int32_t kNX = 64, kNY = 48;

// What a job left in FILTER_nn.tmp: the lines before the times line, which
// must hold two numbers that are not negative.
std::vector<std::string> job_file_entries(int job) {
  std::vector<std::string> lines = lines_of(read_file(job_file_name("FILTER_", job)));
  EXPECT_GE(lines.size(), 2u);
  if (lines.size() < 2) return lines;
  float cpu = -1.0f, elapsed = -1.0f;
  EXPECT_EQ(read_list(lines.back(), cpu, elapsed), ReadStatus::Ok) << lines.back();
  EXPECT_GE(cpu, 0.0f);
  EXPECT_GE(elapsed, 0.0f);
  lines.pop_back();
  return lines;
}

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

Image background(uint32_t seed) { return test::poisson_image(kNX, kNY, 50.0, seed); }

// Writes the image files and the list file (one line per entry).
void write_images(const std::vector<std::pair<std::string, Image>>& images,
                  const std::vector<std::string>& list_lines) {
  for (const auto& [name, m] : images) ASSERT_TRUE(test::write_image(name, m));
  std::ofstream list("LIST");
  for (const std::string& l : list_lines) list << l << '\n';
}

// Runs job `job` in process; returns its standard output.
std::string run_job(const FilterSetup& setup, int32_t job) {
  testing::internal::CaptureStdout();
  filter(setup.input(), job);
  return testing::internal::GetCapturedStdout();
}

TEST(FilterJob, SevenImagesInTwoJobsOfTwoThreads) {
  ScratchDir dir(true);
  const Image zeros = test::Image(kNX, kNY, 0);
  const Image flat = test::Image(kNX, kNY, 1200);
  write_images({{"i1.cbf", background(1)},
                {"i2.cbf", background(2)},
                {"i3.cbf", zeros},
                {"i4.cbf", background(4)},
                {"i5.cbf", background(5)},
                {"i6.cbf", flat},
                {"i7.cbf", background(7)}},
               {"i1.cbf", "i2.cbf", "i3.cbf", "i4.cbf", "i5.cbf", "i6.cbf", "i7.cbf"});
  FilterSetup setup(kNX, kNY, 7, 6);
  setup.in.minimum_good_pixels = 40;
  setup.in.NJOBS = 2;
  setup.in.NTHREADS = 2;

  const std::vector<std::string> block{"", " RESULTS FOR INDEPENDENT TASK # 1",
                                       " NUMBER OF PARALLEL PROCESSES IN THIS TASK    2",
                                       " PROCESS #  1 ANALYZES IMAGES        1 ...       2",
                                       " PROCESS #  2 ANALYZES IMAGES        3 ...       4"};
  std::vector<std::string> twice = block;
  twice.insert(twice.end(), block.begin(), block.end());
  EXPECT_EQ(lines_of(run_job(setup, 1)), twice);
  EXPECT_EQ(run_job(setup, 2), "");  // only job 1 prints its block

  EXPECT_EQ(job_file_entries(1),
            (std::vector<std::string>{"i1.cbf", "i2.cbf", "i4.cbf", padded("", 6)}));
  EXPECT_EQ(job_file_entries(2), (std::vector<std::string>{"i5.cbf", "i7.cbf", padded("", 6)}));
  EXPECT_FALSE(dir.exists("SCRATCH_0101.tmp"));
  EXPECT_FALSE(dir.exists("SCRATCH_0202.tmp"));
}

TEST(FilterJob, AllRejectedJobLeavesTheBlankAndTimesLines) {
  ScratchDir dir(true);
  write_images({{"z.cbf", test::Image(kNX, kNY, 0)}}, {"z.cbf", "gone.cbf"});
  FilterSetup setup(kNX, kNY, 2, 8);
  run_job(setup, 1);
  EXPECT_EQ(job_file_entries(1), std::vector<std::string>{padded("", 8)});
}

// Accepted strictly above the threshold: 54 good boxes pass 53, not 54.
TEST(FilterJob, AcceptanceIsStrictlyAboveTheThreshold) {
  ScratchDir dir(true);
  write_images({{"a.cbf", background(11)}}, {"a.cbf"});
  for (const auto& [threshold, accepted] : {std::pair(53, true), std::pair(54, false)}) {
    SCOPED_TRACE(threshold);
    FilterSetup setup(kNX, kNY, 1, 5);
    setup.in.minimum_good_pixels = threshold;
    run_job(setup, 1);
    EXPECT_EQ(job_file_entries(1).size(), accepted ? 2u : 1u);
  }
}

// A missing image is not waited for when SECONDS is 0, nor when a "stop"
// file is present; a compressed image is read from its ".gz" file.
TEST(FilterJob, MissingAndCompressedImages) {
  ScratchDir dir(true);
  write_images({{"g.cbf", background(3)}, {"p.cbf", background(5)}}, {"p.cbf", "m.cbf", "g.cbf"});
  ASSERT_TRUE(test::gzip_file("g.cbf"));
  ASSERT_TRUE(dir.exists("g.cbf.gz"));
  for (const auto& [seconds, stop] : {std::pair(0, false), std::pair(60, true)}) {
    SCOPED_TRACE(seconds);
    if (stop) dir.write("stop", "");
    FilterSetup setup(kNX, kNY, 3, 5);
    setup.in.SECONDS = seconds;
    const auto start = std::chrono::steady_clock::now();
    run_job(setup, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // With the stop file every look ends at once, found or not.
    const std::vector<std::string> expected =
        stop ? std::vector<std::string>{padded("", 5)}
             : std::vector<std::string>{"p.cbf", "g.cbf", padded("", 5)};
    EXPECT_EQ(job_file_entries(1), expected);
    EXPECT_FALSE(dir.exists("SCRATCH_0101.tmp"));
  }
}

// Within one task the pixel array keeps the previous image: an image larger
// or smaller than NX x NY read after a good one must not be judged on it.
TEST(FilterJob, ImageOfAnotherSizeIsRejected) {
  ScratchDir dir(true);
  write_images({{"good1.cbf", background(1)},
                {"large.cbf", test::poisson_image(kNX + 1, kNY, 50.0, 2)},
                {"good2.cbf", background(3)},
                {"small.cbf", test::poisson_image(kNX, kNY - 8, 50.0, 4)},
                {"wide.cbf", test::poisson_image(kNX + 16, kNY - 8, 50.0, 5)}},
               {"good1.cbf", "large.cbf", "good2.cbf", "small.cbf", "good1.cbf", "wide.cbf"});
  FilterSetup setup(kNX, kNY, 6, 9);
  setup.in.minimum_good_pixels = 40;
  run_job(setup, 1);
  EXPECT_EQ(job_file_entries(1),
            (std::vector<std::string>{"good1.cbf", "good2.cbf", "good1.cbf", padded("", 9)}));
}

// The entry of a list line is its first word, as the parser counts it.
TEST(FilterJob, EntryIsTheFirstWordOfTheLine) {
  ScratchDir dir(true);
  write_images({{"a.cbf", background(1)}, {"b.cbf", background(2)}},
               {"a.cbf x", "   b.cbf", "a.cbf   "});
  FilterSetup setup(kNX, kNY, 3, 5);
  run_job(setup, 1);
  EXPECT_EQ(job_file_entries(1),
            (std::vector<std::string>{"a.cbf", "b.cbf", "a.cbf", padded("", 5)}));
}

// Image numbers with a name template.
TEST(FilterJob, ImageNumbersThroughTheNameTemplate) {
  ScratchDir dir(true);
  write_images({{"img_0007.cbf", background(1)}, {"img_0012.cbf", background(2)}},
               {"     7", "    12", "    13"});
  FilterSetup setup(kNX, kNY, 3, 6);
  setup.directory = "img_????.cbf";
  run_job(setup, 1);
  EXPECT_EQ(job_file_entries(1),
            (std::vector<std::string>{padded("7", 6), padded("12", 6), padded("", 6)}));
}

}  // namespace
}  // namespace zirp
