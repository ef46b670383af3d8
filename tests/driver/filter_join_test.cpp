// The FILTER join: the image list rewritten with the entries the jobs
// accepted, the jobs' times, the count line; a missing, cut or oversized
// job file, or no accepted image, stops the run and leaves the list as it
// was.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "driver/joins.hpp"
#include "job_file_writer.hpp"
#include "join_test_support.hpp"

namespace zirp {
namespace {

using namespace test;

constexpr const char* kShots = "     1\n     2\n     3\n     4\n     5\n";

// NIMG entries of six characters in the list file `list`.
FilterJoinInput input(int32_t NJOBS, std::string_view list, int32_t NIMG) {
  FilterJoinInput in;
  in.NJOBS = NJOBS;
  in.images.IMAGE_LIST = list;
  in.images.NAMLEN = 6;
  in.images.NIMG = NIMG;
  return in;
}

TEST(FilterJoin, AcceptedEntriesOfAllJobsReplaceTheList) {
  ScratchFolder dir;
  // The list is reached through a link, which stays a link.
  std::filesystem::create_directory("lists");
  dir.write("lists/shots", kShots);
  std::filesystem::create_symlink("lists/shots", "run.lst");
  write_filter_job(1, 6, {{"1", "3"}, true, Times{1.5f, 2.25f}});
  // A line longer than NAMLEN gives its first NAMLEN characters.
  dir.write("FILTER_02.tmp", "5     further words\n      \n 0.5 0.75\n");
  write_filter_job(3, 6, {{}, true, Times{3.0f, 4.0f}});  // accepted nothing

  std::array<float, 6> TIMES{};
  int32_t accepted = -1;
  const JoinRun r = run_join([&](TextWriter& LP) {
    accepted = join_filter(LP, input(3, "run.lst   ", 5), TIMES);
  });

  EXPECT_EQ(accepted, 3);
  EXPECT_TRUE(std::filesystem::is_symlink("run.lst"));
  EXPECT_EQ(read_file("lists/shots"), "1\n3\n5\n");
  EXPECT_EQ(TIMES, (std::array<float, 6>{1.5f, 2.25f, 0.5f, 0.75f, 3.0f, 4.0f}));
  const std::string count = "\n         3 out of          5 images accepted\n\n";
  EXPECT_EQ(r.listing, count);
  EXPECT_EQ(r.out, count);
  for (const char* f : {"FILTER_01.tmp", "FILTER_02.tmp", "FILTER_03.tmp", "lists/shots.new"}) {
    EXPECT_FALSE(dir.exists(f)) << f;
  }
}

// No image accepted: the count line, then the step stops and the list
// stays as it was (an empty list would stop every later run).
TEST(FilterJoinDeathTest, AllImagesRejectedKeepTheList) {
  ScratchFolder dir;
  dir.write("SHOTNUMBERS", kShots);
  write_filter_job(1, 6, {{}, true, Times{}});
  std::array<float, 2> TIMES{};
  const std::string listing = expect_join_failure(
      dir, [&](TextWriter& LP) { join_filter(LP, input(1, "SHOTNUMBERS", 5), TIMES); },
      "NO IMAGE ACCEPTED BY FILTER; \"SHOTNUMBERS\" NOT CHANGED", {"FILTER_01.tmp"});
  EXPECT_EQ(read_file("SHOTNUMBERS"), kShots);
  EXPECT_FALSE(dir.exists("FILTER_01.tmp"));
  EXPECT_EQ(listing,
            "\n         0 out of          5 images accepted\n\n"
            "  !!! ERROR !!! NO IMAGE ACCEPTED BY FILTER; \"SHOTNUMBERS\" NOT CHANGED\n");
}

// Every failure names the job file, leaves the list and every job file as
// they were, and writes the same block to the listing.
TEST(FilterJoinDeathTest, MissingCutOrOversizedJobFiles) {
  struct Case {
    const char* what;
    const char* job2;  // FILTER_02.tmp; null: missing
    int32_t NIMG;
    const char* file;  // the file the message names
  };
  const Case cases[] = {
      {"missing", nullptr, 5, "FILTER_02.tmp"},
      {"without its times line", "4     \n      \n", 5, "FILTER_02.tmp"},
      {"without its blank line", "4     \n", 5, "FILTER_02.tmp"},
      {"times that are not numbers", "4     \n      \n cpu elapsed\n", 5, "FILTER_02.tmp"},
      {"more entries than images", "4     \n5     \n      \n 1.0 1.0\n", 3, "FILTER_02.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    dir.write("SHOTNUMBERS", kShots);
    write_filter_job(1, 6, {{"1", "3"}, true, Times{}});
    if (c.job2 != nullptr) dir.write("FILTER_02.tmp", c.job2);
    std::array<float, 4> TIMES{};
    const std::string listing = expect_join_failure(
        dir,
        [&](TextWriter& LP) {
          join_filter(LP, input(2, "SHOTNUMBERS", c.NIMG), TIMES);
        },
        std::string(" !!! ERROR !!! CANNOT OPEN OR READ FILE ") + c.file);
    EXPECT_EQ(listing,
              std::string(" !!! ERROR !!! CANNOT OPEN OR READ FILE ") + c.file +
                  "\n"
                  "               Presumably, the independent jobs supposed to have been started\n"
                  "               in the FILTER step have not run properly. This could be due\n"
                  "               to incomplete installation of ZIRP where some of the "
                  "executables\n"
                  "               of the package are not included in the search path.\n"
                  "\n");
  }
}

}  // namespace
}  // namespace zirp
