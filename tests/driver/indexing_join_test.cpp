// The ZODUVA join: the indexed SPOT.ZIRP, KPARM.ZIRP and the listing's
// means and legend against golden files made from the layouts
// (golden/join_files.py, same fixture), the acceptance rule at its
// boundary, hand-computed medians and e.s.d., no accepted image (the step
// stops, the earlier SPOT.ZIRP and KPARM.ZIRP stay), the readers of later
// steps on the written files, and the failures.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "driver/input_parameters.hpp"
#include "driver/joins.hpp"
#include "driver/step_preparations.hpp"
#include "job_file_writer.hpp"
#include "join_test_support.hpp"
#include "lib/file_units.hpp"

namespace zirp {
namespace {

using namespace test;

constexpr const char* kDirectory = "/data/run1/img_?????.cbf";
const std::array<std::array<int32_t, 4>, 2> kSegments = {
    {{1, 1024, 1, 1024}, {1025, 2048, 1, 1024}}};
const Mat3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
const Mat3 kNoYAxis{1, 0, 0, 0, 0, 0, 0, 0, 1};
const Mat3 kSwapped{0, 1, 0, 1, 0, 0, 0, 0, 1};

IndexedImage image(const char* name, int32_t NSPOT, int32_t NBKG, int32_t NSTRONG, int32_t NIDX,
                   int32_t NTRUST, Vec3 beam, Vec3 a, Vec3 b, Vec3 c, Vec3 origin,
                   std::array<float, 2> ORGXS, std::array<float, 2> ORGYS, std::array<float, 2> FS,
                   std::array<Mat3, 2> EDS) {
  IndexedImage m;
  m.name = name;
  m.NSPOT = NSPOT;
  m.NBKG = NBKG;
  m.NSTRONG = NSTRONG;
  m.NIDX = NIDX;
  m.NTRUST = NTRUST;
  m.wavelength = 0.98f;
  m.beam = beam;
  m.cell_rows = {a[0], b[0], c[0], a[1], b[1], c[1], a[2], b[2], c[2]};
  m.ORGX = origin[0];
  m.ORGY = origin[1];
  m.F = origin[2];
  m.ED = kIdentity;
  m.ORGXS.assign(ORGXS.begin(), ORGXS.end());
  m.ORGYS.assign(ORGYS.begin(), ORGYS.end());
  m.FS.assign(FS.begin(), FS.end());
  m.EDS.assign(EDS.begin(), EDS.end());
  return m;
}

// Accepted: images 1 (40 indexed of 100 trusted spots at a fraction of
// 0.4: 40.0 is not above 40), 4 and 5. Image 2 has 39 of 100 and is left
// out; image 3 was not indexed and has no spots.
IndexedImage image1() {
  return image("img_001.cbf", 2, 1000, 40, 40, 100, {0.001f, 0.002f, 1.0204f}, {50, 0, 0.5f},
               {0, 60, 0}, {0, 0, 70}, {100, 200, 150}, {0.5f, 1024.5f}, {0.25f, 0.75f},
               {0.125f, -0.2f}, {Mat3{1, 0, 0, 0, 1, 0.01f, 0, -0.01f, 1}, kNoYAxis});
}
IndexedImage image2() {
  return image("img_002.cbf", 1, 900, 39, 39, 100, {0.5f, 0.5f, 0.5f}, {9, 0, 0}, {0, 9, 0},
               {0, 0, 9}, {999, 999, 999}, {99, 99}, {99, 99}, {99, 99}, {kSwapped, kSwapped});
}
IndexedImage image3() {
  return image("img_003.cbf", 0, 800, 0, -1, -1, {0.5f, 0.5f, 0.5f}, {9, 0, 0}, {0, 9, 0},
               {0, 0, 9}, {999, 999, 999}, {99, 99}, {99, 99}, {99, 99}, {kSwapped, kSwapped});
}
IndexedImage image4() {
  return image("img_004.cbf", 1, 700, 10, 5, 10, {0.003f, 0.0f, 1.0203f}, {51, 0, 0}, {0, 61, 0},
               {0, 0, 69}, {104, 202, 153}, {0.7f, 1024.1f}, {0.35f, 0.55f}, {0.225f, -0.1f},
               {Mat3{1, 0.02f, 0, 0, 1, 0, 0, 0, 1}, Mat3{0.5f, 0, 0, 0, 0, 0, 0, 0, 1}});
}
IndexedImage image5() {
  return image("img_005.cbf", 2, 600, 2, 2, 2, {0.002f, 0.001f, 1.0205f}, {50, 0, 0},
               {30, 51.96152f, 0}, {0, 0, 70}, {101, 201, 151}, {0.6f, 1024.3f}, {0.45f, 0.65f},
               {0.325f, -0.3f}, {Mat3{1, 0, 0, 0, 0.99f, 0, 0, 0, 1}, kNoYAxis});
}

void write_jobs() {
  IndexingJobFile job1;
  job1.images = {image1(), image2()};
  job1.spots = {{10.3f, 20.7f, 500.0f, 1, 1, -2, 3},
                {1500.6f, 30.4f, 12345678.0f, 2, 0, 0, 0},
                {5.6f, 6.7f, 100.0f, 1, -10, 20, -30}};
  job1.times = Times{2.5f, 3.75f};
  IndexingJobFile job2;
  job2.images = {image3(), image4(), image5()};
  job2.spots = {{700.1f, 800.9f, 1e9f, 2, 100, -100, 999},
                {1.1f, 2.2f, 3.0f, 1, 1, 1, 1},
                {3.3f, 4.4f, 5.0f, 999, 0, 0, 0}};
  job2.times.reset();
  write_indexing_job(1, 11, job1);
  write_indexing_job(2, 11, job2);
  // A line of 150 characters is cut to 132; trailing blanks go.
  write_listing_piece(1, {" ACCEPTING IMAGE  img_001.cbf", std::string(140, 'X') + "0123456789",
                          "  trailing blanks   ", ""});
  write_listing_piece(2, {});
}

// The work handle is the lowest free one, as the driver's may be.
ZoduvaJoinInput input(int32_t NJOBS, int32_t NIMG, int32_t spots) {
  ZoduvaJoinInput in;
  std::array<int32_t, 1> unit{};
  freelun(unit);
  in.work_unit = unit[0];
  in.header.NSEG = 2;
  in.SEGMENT = kSegments;
  in.NJOBS = NJOBS;
  in.header.NIMG = NIMG;
  in.total_spots = spots;
  in.header.directory = "/data/run1/img_?????.cbf     ";
  in.NAMLEN = 11;
  in.MINIMUM_FRACTION_OF_INDEXED_SPOTS = 0.4f;
  in.X_RAY_WAVELENGTH = 0.98f;
  in.header.NX = 2048;
  in.header.NY = 1024;
  in.header.QX = 0.075f;
  in.header.QY = 0.075f;
  in.header.SPACE_GROUP_NUMBER = 19;
  in.header.OSCILLATION_RANGE = 0.1f;
  in.header.ROTATION_AXIS = {1, 0, 0};
  return in;
}

TEST(IndexingJoin, TwoJobsGiveTheIndexedSpotListTheMeansAndTheGeometryFile) {
  ScratchFolder dir;
  dir.write("SPOT.ZIRP", "the unindexed spot list\n");
  write_jobs();
  std::array<float, 4> TIMES{-1.0f, -1.0f, -1.0f, -1.0f};
  const JoinRun r = run_join([&](TextWriter& LP) { join_zoduva(LP, input(2, 5, 6), TIMES); });

  EXPECT_EQ(read_file("SPOT.ZIRP"), golden_join("zoduva_SPOT.ZIRP"));
  EXPECT_EQ(read_file("KPARM.ZIRP"), golden_join("zoduva_KPARM.ZIRP"));
  EXPECT_EQ(r.listing, golden_join("zoduva_listing.txt"));
  EXPECT_EQ(r.out, golden_join("zoduva_stdout.txt"));
  EXPECT_EQ(TIMES, (std::array<float, 4>{2.5f, 3.75f, -1.0f, -1.0f}));
  for (const char* f : {"bin1_01.tmp", "bin1_02.tmp", "LP_01.tmp", "LP_02.tmp", "SPOT.ZIRP.new",
                        "KPARM.ZIRP.new"}) {
    EXPECT_FALSE(dir.exists(f)) << f;
  }

  // By hand: ORGX 100, 104, 101 give the median 101 and the deviations 1,
  // 3, 0, whose median 1 times 1.4826 is the e.s.d.; ORGY 200, 202, 201
  // the same; F 150, 153, 151 the median 151 and deviations 1, 2, 0.
  EXPECT_NE(r.out.find(" MEAN VALUES OF CRYSTAL AND DETECTOR PARAMETERS FROM      3 IMAGES\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("      ORGX=    101.00  ORGY=    201.00  DETECTOR_DISTANCE=   151.000\n"
                       "                 1.48             1.48                         1.483"),
            std::string::npos);

  // What later steps read: the indexed spot list as the unindexed one, the
  // header of KPARM.ZIRP before INTEGRATE.
  const SpotListScan scan = scan_spot_list("SPOT.ZIRP", 0, kDirectory);
  EXPECT_EQ(scan.status, SpotListScan::Status::Ok);
  EXPECT_EQ(scan.NIMG, 5);
  EXPECT_EQ(scan.total_spots, 6);
  InputParameters p;
  p.IMAGE_DIRECTORY = kDirectory;
  p.NSEG = 2;
  ASSERT_EQ(read_kparm_header("KPARM.ZIRP", 0, p), KparmStatus::Ok);
  EXPECT_EQ(p.NIMG, 3);
  EXPECT_EQ(p.SPACE_GROUP_NUMBER, 19);
  // 4 + NSEG header lines and nine per accepted image.
  EXPECT_EQ(lines_of(read_file("KPARM.ZIRP")).size(), 4u + 2u + 3u * 9u);
}

// No accepted image: the jobs' listing, the zero means and the legend,
// then the step stops; the SPOT.ZIRP and KPARM.ZIRP of an earlier run stay
// as they were, never replaced by a geometry file without images.
TEST(IndexingJoinDeathTest, NoAcceptedImageKeepsTheSpotListAndGeometryFile) {
  ScratchFolder dir;
  dir.write("SPOT.ZIRP", "the spot list of an earlier run\n");
  dir.write("KPARM.ZIRP", "the geometry file of an earlier run\n");
  IndexingJobFile job;
  job.images = {image3()};
  write_indexing_job(1, 11, job);
  write_listing_piece(1, {});
  std::array<float, 2> TIMES{};
  const std::string message =
      " !!! ERROR !!! NO IMAGE ACCEPTED AS INDEXED (SEE \"ZODUVA.LP\"); \"SPOT.ZIRP\" AND "
      "\"KPARM.ZIRP\" NOT CHANGED";
  const std::string listing = expect_join_failure(
      dir, [&](TextWriter& LP) { join_zoduva(LP, input(1, 1, 0), TIMES); },
      "NO IMAGE ACCEPTED AS INDEXED", {"bin1_01.tmp", "LP_01.tmp"});
  EXPECT_EQ(listing, golden_join("zoduva_none_listing.txt") + "\n" + message + "\n");
  for (const char* f : {"bin1_01.tmp", "LP_01.tmp", "SPOT.ZIRP.new", "KPARM.ZIRP.new"}) {
    EXPECT_FALSE(dir.exists(f)) << f;
  }
}

// A full disk while KPARM.ZIRP is written: the indexed SPOT.ZIRP, already
// complete, is not replaced either, so the two always come from one run.
TEST(IndexingJoinDeathTest, FullDiskKeepsTheSpotListAndGeometryFile) {
  ScratchFolder dir;
  dir.write("SPOT.ZIRP", "the unindexed spot list\n");
  dir.write("KPARM.ZIRP", "an earlier geometry file\n");
  write_jobs();
  std::array<float, 4> TIMES{};
  expect_join_failure(
      dir,
      [&](TextWriter& LP) {
        limit_file_size(1000);  // SPOT.ZIRP (526 bytes) fits, KPARM.ZIRP (1502 bytes) does not
        join_zoduva(LP, input(2, 5, 6), TIMES);
      },
      " !!! ERROR !!! CANNOT OPEN OR WRITE KPARM.ZIRP",
      {"bin1_01.tmp", "bin1_02.tmp", "LP_01.tmp", "LP_02.tmp"});
  for (const char* f : {"SPOT.ZIRP.new", "KPARM.ZIRP.new"}) EXPECT_FALSE(dir.exists(f)) << f;
}

// Each failure names the file on the listing and on standard output after
// an empty line, and leaves SPOT.ZIRP, KPARM.ZIRP and the job files not yet
// read as they were.
TEST(IndexingJoinDeathTest, FailuresLeaveTheSpotListAndGeometryFileAsTheyWere) {
  struct Case {
    const char* what;
    void (*setup)();
    int32_t NIMG;
    int32_t spots;
    const char* file;
    std::vector<std::string> consumed;
  };
  const Case cases[] = {
      {"second record file missing",
       [] { std::filesystem::remove("bin1_02.tmp"); },
       5,
       6,
       "bin1_02.tmp",
       {"bin1_01.tmp"}},
      {"record cut short",
       [] { std::filesystem::resize_file("bin1_01.tmp", 100); },
       5,
       6,
       "bin1_01.tmp",
       {}},
      {"more images than the spot list holds", [] {}, 4, 6, "bin1_02.tmp", {"bin1_01.tmp"}},
      {"more spots than the spot list holds", [] {}, 5, 5, "bin1_02.tmp", {"bin1_01.tmp"}},
      {"fewer images than the spot list holds",
       [] {},
       6,
       6,
       "bin1_02.tmp",
       {"bin1_01.tmp", "bin1_02.tmp"}},
      {"spot count that is not the sum of the images' spots",
       [] {
         IndexingJobFile f;
         f.images = {image3(), image4(), image5()};
         f.spots = {{1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0}};
         f.spot_count = 2;
         write_indexing_job(2, 11, f);
       },
       5,
       6,
       "bin1_02.tmp",
       {"bin1_01.tmp"}},
      {"listing piece missing",
       [] { std::filesystem::remove("LP_02.tmp"); },
       5,
       6,
       "LP_02.tmp",
       {"bin1_01.tmp", "bin1_02.tmp", "LP_01.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    dir.write("SPOT.ZIRP", "the unindexed spot list\n");
    dir.write("KPARM.ZIRP", "an earlier geometry file\n");
    write_jobs();
    c.setup();
    std::array<float, 4> TIMES{};
    const std::string message = std::string(" !!! ERROR !!! CANNOT OPEN OR READ ") + c.file;
    const std::string listing = expect_join_failure(
        dir, [&](TextWriter& LP) { join_zoduva(LP, input(2, c.NIMG, c.spots), TIMES); }, message,
        c.consumed);
    EXPECT_TRUE(listing.ends_with("\n" + message + "\n")) << listing;
  }
}

}  // namespace
}  // namespace zirp
