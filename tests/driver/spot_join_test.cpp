// The COLSPOT join: SPOT.ZIRP, COLSPOT.LST and the listing's per-image
// table against golden files made from the layouts
// (golden/join_files.py, same fixture), numbers that fill or overflow
// their fields read back in free format, and the failures.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "driver/joins.hpp"
#include "driver/step_preparations.hpp"
#include "job_file_writer.hpp"
#include "join_test_support.hpp"
#include "lib/free_read.hpp"

namespace zirp {
namespace {

using namespace test;

// Leading blanks and further words are dropped; lines after NIMG unread.
constexpr const char* kList =
    "img_001.cbf\n   img_002.cbf  trailing words\nimg_003.cbf\nimg_004.cbf\nimg_005.cbf\n"
    "img_006.cbf\n";

void write_jobs() {
  SpotJobFile job1;
  job1.images = {
      {1, 1000, 50, 2, 2, {{1, 10.3f, 20.7f, 1234.4f}, {2, 1023.9f, 0.04f, 12345678.0f}}},
      {2, 900, 3, 3, 0, {}},   // not kept: no spot records
      {3, 800, 0, 0, 1, {}}};  // kept without spots
  job1.times = Times{1.25f, 2.5f};
  SpotJobFile job2;
  job2.images = {{4, 1234567890, 7, 1, 1, {{12345, -12.5f, 1234567.0f, 1e9f}}},
                 {5, 0, 0, -1, 0, {}}};
  job2.times.reset();  // ends after its terminating header
  write_spot_job(1, job1);
  write_spot_job(2, job2);
}

// The image list, and the result files of an earlier run.
void earlier_run(const ScratchFolder& dir) {
  dir.write("images.lst", kList);
  dir.write("SPOT.ZIRP", "previous spot list\n");
  dir.write("COLSPOT.LST", "previous image list\n");
}

ColspotJoinInput input(int32_t NJOBS) {
  ColspotJoinInput in;
  in.NJOBS = NJOBS;
  in.images.IMAGE_DIRECTORY = "/data/run1/   ";
  in.images.IMAGE_LIST = "images.lst";
  in.images.NAMLEN = 11;
  in.images.NIMG = 5;
  return in;
}

TEST(SpotJoin, TwoJobsGiveTheSpotListTheImageListAndTheTable) {
  ScratchFolder dir;
  dir.write("images.lst", kList);
  write_jobs();
  std::array<float, 4> TIMES{-1.0f, -1.0f, -1.0f, -1.0f};
  const JoinRun r = run_join([&](TextWriter& LP) { join_colspot(LP, input(2), TIMES); });

  EXPECT_EQ(read_file("SPOT.ZIRP"), golden_join("colspot_SPOT.ZIRP"));
  EXPECT_EQ(read_file("COLSPOT.LST"), golden_join("colspot_COLSPOT.LST"));
  EXPECT_EQ(r.listing, golden_join("colspot_listing.txt"));
  EXPECT_EQ(r.out,
            "\n         3 out of          5 images contain a sufficient number of "
            "diffraction spots\n\n");
  EXPECT_EQ(TIMES, (std::array<float, 4>{1.25f, 2.5f, -1.0f, -1.0f}));
  for (const char* f : {"SPOT_01.tmp", "SPOT_02.tmp", "SPOT.ZIRP.new", "COLSPOT.LST.new"}) {
    EXPECT_FALSE(dir.exists(f)) << f;
  }

  // The driver's own reader before ZODUVA counts what was written, and the
  // line whose numbers fill or overflow their fields reads back in free
  // format item by item.
  const SpotListScan scan = scan_spot_list("SPOT.ZIRP", 0, "/data/run1/");
  EXPECT_EQ(scan.status, SpotListScan::Status::Ok);
  EXPECT_EQ(scan.NIMG, 3);
  EXPECT_EQ(scan.total_spots, 3);
  const std::vector<std::string> lines = lines_of(read_file("SPOT.ZIRP"));
  int32_t nbkg = 0, nstrong = 0, nspot = 0, segment = 0;
  float x = 0.0f, y = 0.0f, strength = 0.0f;
  ASSERT_EQ(read_list(lines.at(8), nbkg, nstrong, nspot), ReadStatus::Ok);
  EXPECT_EQ(nbkg, 1234567890);
  EXPECT_EQ(nspot, 1);
  ASSERT_EQ(read_list(lines.at(9), segment, x, y, strength), ReadStatus::Ok);
  EXPECT_EQ(segment, 12345);
  EXPECT_EQ(y, 1234567.0f);
  EXPECT_EQ(strength, 1e9f);
  ASSERT_EQ(read_list(lines.at(4), segment, x, y, strength), ReadStatus::Ok);
  EXPECT_EQ(strength, 12345678.0f);
}

// No image with enough spots (none kept, or jobs without images): the
// table and the summary, then the step stops; the SPOT.ZIRP and
// COLSPOT.LST of an earlier run stay as they were, never replaced by a
// spot list without images.
TEST(SpotJoinDeathTest, NoImageWithSpotsKeepsTheSpotListAndTheImageList) {
  const std::string golden = golden_join("colspot_listing.txt");
  const std::string legend = golden.substr(0, golden.find('\n', golden.find(" FRAME #")) + 1);
  const std::string summary =
      "\n         0 out of          5 images contain a sufficient number of diffraction spots\n\n"
      "  !!! ERROR !!! NO IMAGE WITH A SUFFICIENT NUMBER OF DIFFRACTION SPOTS; \"SPOT.ZIRP\" AND "
      "\"COLSPOT.LST\" NOT CHANGED\n";
  struct Case {
    const char* what;
    SpotJobFile job1;
    std::string lines;  // the table's image lines
  };
  SpotJobFile none_kept;
  none_kept.images = {{1, 1000, 50, 2, 0, {}}, {2, 900, 3, 3, 0, {}}};
  const Case cases[] = {
      {"no image kept", none_kept,
       "       1      1000          50       2\n       2       900           3       3\n"},
      {"jobs without images", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    earlier_run(dir);
    write_spot_job(1, c.job1);
    write_spot_job(2, {});
    std::array<float, 4> TIMES{};
    const std::string listing = expect_join_failure(
        dir, [&](TextWriter& LP) { join_colspot(LP, input(2), TIMES); },
        "NO IMAGE WITH A SUFFICIENT NUMBER OF DIFFRACTION SPOTS", {"SPOT_01.tmp", "SPOT_02.tmp"});
    EXPECT_EQ(listing, legend + c.lines + summary);
    for (const char* f : {"SPOT_01.tmp", "SPOT_02.tmp", "SPOT.ZIRP.new", "COLSPOT.LST.new"}) {
      EXPECT_FALSE(dir.exists(f)) << f;
    }
  }
}

// Each failure leaves SPOT.ZIRP, COLSPOT.LST, the list and every job file
// not yet read as they were.
TEST(SpotJoinDeathTest, FailuresLeaveTheResultFilesAsTheyWere) {
  struct Case {
    const char* what;
    void (*setup)(const ScratchFolder&);
    const char* message;
    std::vector<std::string> consumed;
    rlim_t file_limit = 0;  // a full disk: no file may grow beyond it
  };
  const Case cases[] = {
      {"second job file missing",
       [](const ScratchFolder&) { std::filesystem::remove("SPOT_02.tmp"); },
       "CANNOT OPEN OR READ FILE SPOT_02.tmp",
       {"SPOT_01.tmp"}},
      {"record cut short",
       [](const ScratchFolder&) { std::filesystem::resize_file("SPOT_01.tmp", 50); },
       "CANNOT OPEN OR READ FILE SPOT_01.tmp",
       {}},
      {"file ends where a spot is due",
       [](const ScratchFolder&) {
         SpotJobFile f;
         f.images = {{1, 10, 1, 2, 2, {{1, 1.0f, 1.0f, 1.0f}}}};
         write_spot_job(1, f);
       },
       "CANNOT OPEN OR READ FILE SPOT_01.tmp",
       {}},
      {"list position beyond the images of the step",
       [](const ScratchFolder&) {
         SpotJobFile f;
         f.images = {{6, 10, 1, 0, 0, {}}};
         write_spot_job(2, f);
       },
       "CANNOT OPEN OR READ FILE SPOT_02.tmp",
       {"SPOT_01.tmp"}},
      {"more images than the step has",
       [](const ScratchFolder&) {
         SpotJobFile f;
         f.images = {{3, 10, 1, 0, 0, {}}, {4, 10, 1, 0, 0, {}}, {5, 10, 1, 0, 0, {}}};
         write_spot_job(2, f);
       },
       "CANNOT OPEN OR READ FILE SPOT_02.tmp",
       {"SPOT_01.tmp"}},
      {"list shorter than the images of the step",
       [](const ScratchFolder& d) { d.write("images.lst", "img_001.cbf\nimg_002.cbf\n"); },
       "CANNOT OPEN OR READ LIST OF IMAGE FILE NAMES",
       {}},
      {"blank list line",
       [](const ScratchFolder& d) { d.write("images.lst", "img_001.cbf\n   \nimg_003.cbf\n"); },
       "CANNOT OPEN OR READ LIST OF IMAGE FILE NAMES",
       {}},
      {"list entry longer than NAMLEN",
       [](const ScratchFolder& d) { d.write("images.lst", "img_0001.cbf\n"); },
       "IMAGE FILE NAME EXCEEDS +11 +CHARACTERS",
       {}},
      // COLSPOT.LST (36 bytes), complete, is not replaced without SPOT.ZIRP
      // (245 bytes), so the two always come from one run.
      {"a full disk at the spot list", [](const ScratchFolder&) {},
       "CANNOT OPEN OR WRITE \"SPOT.ZIRP\"", {"SPOT_01.tmp", "SPOT_02.tmp"}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    earlier_run(dir);
    write_jobs();
    c.setup(dir);
    std::array<float, 4> TIMES{};
    expect_join_failure(
        dir,
        [&](TextWriter& LP) {
          if (c.file_limit > 0) limit_file_size(c.file_limit);
          join_colspot(LP, input(2), TIMES);
        },
        std::string("!!! ERROR !!! ") + c.message, c.consumed);
    for (const char* f : {"SPOT.ZIRP.new", "COLSPOT.LST.new"}) EXPECT_FALSE(dir.exists(f)) << f;
  }
}

}  // namespace
}  // namespace zirp
