// The INTEGRATE join: INTEGRATE.HKL and the listing against golden files
// made from the layouts (golden/join_files.py, same fixture), images
// numbered without gaps, reflection lines read back in free format (also
// where a value fills or overflows its field), no accepted image (the step
// stops, the earlier INTEGRATE.HKL stays), and the failures.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "driver/joins.hpp"
#include "job_file_writer.hpp"
#include "join_test_support.hpp"
#include "lib/free_read.hpp"

namespace zirp {
namespace {

using namespace test;

const std::array<std::array<int32_t, 4>, 1> kSegment = {{{1, 2048, 1, 1024}}};

IntegratedImage result(const char* name, std::array<int32_t, 6> control,
                       std::array<float, 6> profile, Vec3 beam, Mat3 basis, Vec3 origin,
                       Mat3 frame, Vec3 segment, Mat3 segment_frame,
                       std::vector<Reflection> reflections) {
  IntegratedImage m;
  m.name = name;
  m.wavelength = 0.98f;
  m.beam = beam;
  m.basis = basis;
  m.ORGX = origin[0];
  m.ORGY = origin[1];
  m.F = origin[2];
  m.frame = frame;
  m.ORGXS = {segment[0]};
  m.ORGYS = {segment[1]};
  m.FS = {segment[2]};
  m.frames = {segment_frame};
  m.control = control;
  m.profile = profile;
  m.reflections = std::move(reflections);
  return m;
}

const Mat3 kNines{9, 9, 9, 9, 9, 9, 9, 9, 9};

// Image 1 with three reflections (the second and third with values that
// fill or overflow their fields), image 2 with none, image 3 not
// integrated, image 4 with two: images 1 and 4 become Image# 1 and 2.
IntegratedImage image1() {
  return result(
      "img_001.cbf", {3, 1000, 200, 30, 25, 1}, {0.1f, 0.2f, 1.5e-3f, 2e4f, -3.0f, 0.0f},
      {0.001f, 0.002f, 1.0204f}, {50, 0, 0.5f, 0, 60, 0, 0, 0, 70}, {1024.3f, 512.7f, 150.2f},
      {1, 0, 0, 0, 0.99f, 0.01f, 0, -0.01f, 1}, {0.2f, 0.3f, 0.1f}, {1, 0, 0, 0, 1, 0, 0, 0, 1},
      {{1, -2, 3, 1, 1000, 1234.5f, 35.2f, 0.95f, 100.4f, 200.6f, 100.3f, 200.7f, 0.987f},
       {-10, 0, 5, 1, 2147483647, -5.5f, 2.25f, 1.0f, 12345678.0f, 7.1f, 7.2f, 7.3f, 1.5e-7f},
       {1234567, -123456, 0, 123456, 0, 0.0f, 1e30f, -0.5f, -1234567.9f, 0.04f, 99999.99f, -0.06f,
        -2.5e12f}});
}
IntegratedImage image2() {
  return result("img_002.cbf", {0, 1, 2, 3, 4, 5}, {}, {9, 9, 9}, kNines, {999, 999, 999}, kNines,
                {99, 99, 99}, kNines, {});
}
IntegratedImage image3() {
  return result("img_003.cbf", {-1, 1, 2, 3, 4, 5}, {}, {9, 9, 9}, kNines, {999, 999, 999}, kNines,
                {99, 99, 99}, kNines, {});
}
IntegratedImage image4() {
  return result("img_004.cbf", {2, 2000, 300, 40, 35, 0},
                {0.15f, 0.25f, 2.5e-3f, 3e4f, 3.0f, 1e-9f}, {0.003f, 0.0f, 1.0203f},
                {51, 0, 0, 0, 61, 0, 0, 0.5f, 69}, {1023.9f, 511.9f, 149.8f},
                {0.999f, 0.02f, 0, -0.02f, 1, 0, 0, 0, 1}, {0.4f, 0.5f, 0.3f},
                {1, 0.01f, 0, 0, 1, 0, 0, 0, 1},
                {{2, 4, -6, 1, 65535, 9.87e5f, 1.23e3f, 0.5f, 1.1f, 2.2f, 3.3f, 4.4f, 1.0f},
                 {0, 0, 1, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0},
                 // after the last expected record: ignored
                 {7, 7, 7, 1, 7, 7, 7, 7, 7, 7, 7, 7, 7}});
}

void write_jobs() {
  IntegrationJobFile job1;
  job1.images = {image1(), image2()};
  job1.times = Times{10.5f, 20.25f};
  IntegrationJobFile job2;
  job2.images = {image3(), image4()};
  job2.times.reset();
  write_integration_job(1, 11, job1);
  write_integration_job(2, 11, job2);
  // A line of 200 characters is cut to 180; trailing blanks go.
  write_listing_piece(1, {"  job one listing   ", std::string(190, 'Y') + "0123456789", ""});
  write_listing_piece(2, {});
}

IntegrateJoinInput input(int32_t NJOBS, int32_t NIMG) {
  IntegrateJoinInput in;
  in.run.version = "Mar 30, 2022  BUILT=20220330            ";
  in.run.DETECTOR = "UNKNOWN     ";
  in.NJOBS = NJOBS;
  in.NIMG = NIMG;
  in.run.NSEG = 1;
  in.SEGMENT = kSegment;
  in.run.IMAGE_DIRECTORY = "/data/run1/img_?????.cbf   ";
  in.NAMLEN = 11;
  in.run.OSCILLATION_RANGE = 0.1f;
  in.run.ROTATION_AXIS = {1, 0, 0};
  in.run.FRACTION_OF_POLARIZATION = 0.99f;
  in.run.POLARIZATION_PLANE_NORMAL = {0, 1, 0};
  in.run.SPACE_GROUP_NUMBER = 19;
  in.run.NX = 2048;
  in.run.NY = 1024;
  in.run.QX = 0.075f;
  in.run.QY = 0.075f;
  return in;
}

TEST(IntegrationJoin, TwoJobsGiveTheReflectionFileAndTheSummary) {
  ScratchFolder dir;
  dir.write("INTEGRATE.HKL", "an earlier reflection file\n");
  write_jobs();
  std::array<float, 4> TIMES{-1.0f, -1.0f, -1.0f, -1.0f};
  const JoinRun r = run_join([&](TextWriter& LP) { join_integrate(LP, input(2, 4), TIMES); });

  const std::string hkl = read_file("INTEGRATE.HKL");
  EXPECT_EQ(hkl, golden_join("integrate_INTEGRATE.HKL"));
  EXPECT_EQ(r.listing, golden_join("integrate_listing.txt"));
  EXPECT_EQ(r.out, golden_join("integrate_stdout.txt"));
  EXPECT_EQ(TIMES, (std::array<float, 4>{10.5f, 20.25f, -1.0f, -1.0f}));
  for (const char* f : {"bin1_01.tmp", "bin1_02.tmp", "bin2_01.tmp", "bin2_02.tmp", "LP_01.tmp",
                        "LP_02.tmp", "INTEGRATE.HKL.new"}) {
    EXPECT_FALSE(dir.exists(f)) << f;
  }

  // Every reflection line holds 14 items in free format, begins and ends
  // with one blank and never holds two in a row.
  struct Expected {
    int32_t H, K, L, ISEG, MAXC;
    float XOBS;
    int32_t image;
  };
  const Expected expected[] = {{1, -2, 3, 1, 1000, 100.4f, 1},
                               {-10, 0, 5, 1, 2147483647, 12345678.0f, 1},
                               {1234567, -123456, 0, 123456, 0, -1234567.9f, 1},
                               {2, 4, -6, 1, 65535, 1.1f, 2},
                               {0, 0, 1, 1, 12, 0.0f, 2}};
  std::vector<std::string> reflections;
  for (const std::string& l : lines_of(hkl)) {
    if (!l.starts_with("!")) reflections.push_back(l);
  }
  ASSERT_EQ(reflections.size(), std::size(expected));
  for (size_t i = 0; i < reflections.size(); ++i) {
    const std::string& l = reflections[i];
    SCOPED_TRACE(l);
    EXPECT_TRUE(l.starts_with(" ") && l.ends_with(" ") && l.find("  ") == std::string::npos);
    Expected e = expected[i];
    int32_t H, K, L, ISEG, MAXC, image;
    float IOBS, SIGMA, POBS, XOBS, YOBS, XCAL, YCAL, Q;
    ASSERT_EQ(
        read_list(l, H, K, L, ISEG, MAXC, IOBS, SIGMA, POBS, XOBS, YOBS, XCAL, YCAL, Q, image),
        ReadStatus::Ok);
    EXPECT_EQ((std::array<int32_t, 6>{H, K, L, ISEG, MAXC, image}),
              (std::array<int32_t, 6>{e.H, e.K, e.L, e.ISEG, e.MAXC, e.image}));
    EXPECT_NEAR(XOBS, e.XOBS, 0.05f);
  }
}

// No accepted image: the jobs' listing and the summary, then the step
// stops; the INTEGRATE.HKL of an earlier run stays as it was, never
// replaced by one without reflections.
TEST(IntegrationJoinDeathTest, NoAcceptedImageKeepsTheReflectionFile) {
  ScratchFolder dir;
  dir.write("INTEGRATE.HKL", "the reflections of an earlier run\n");
  IntegrationJobFile job;
  job.images = {image2()};
  write_integration_job(1, 11, job);
  write_listing_piece(1, {});
  std::array<float, 2> TIMES{};
  const std::string listing = expect_join_failure(
      dir, [&](TextWriter& LP) { join_integrate(LP, input(1, 1), TIMES); },
      "NO IMAGE INTEGRATED", {"bin1_01.tmp", "bin2_01.tmp", "LP_01.tmp"});
  EXPECT_EQ(listing, golden_join("integrate_none_listing.txt") +
                         "  !!! ERROR !!! NO IMAGE INTEGRATED (SEE THE STATUS OF EACH IMAGE IN "
                         "\"INTEGRATE.LP\"); \"INTEGRATE.HKL\" NOT CHANGED\n");
  for (const char* f : {"bin1_01.tmp", "bin2_01.tmp", "LP_01.tmp"}) {
    EXPECT_FALSE(dir.exists(f)) << f;
  }
}

// Each failure names the file, in a field of 50 characters, on standard
// output only, and leaves INTEGRATE.HKL and the job files not yet read as
// they were.
TEST(IntegrationJoinDeathTest, FailuresLeaveTheReflectionFileAsItWas) {
  struct Case {
    const char* what;
    void (*setup)();
    int32_t NIMG;
    const char* file;
    std::vector<std::string> consumed;
  };
  const std::vector<std::string> bin1 = {"bin1_01.tmp", "bin1_02.tmp"};
  const Case cases[] = {
      {"image record file missing",
       [] { std::filesystem::remove("bin1_02.tmp"); },
       4,
       "bin1_02.tmp",
       {"bin1_01.tmp"}},
      {"image record cut short",
       [] { std::filesystem::resize_file("bin1_01.tmp", 200); },
       4,
       "bin1_01.tmp",
       {}},
      {"more images than the step has", [] {}, 3, "bin1_02.tmp", {"bin1_01.tmp"}},
      {"fewer images than the step has", [] {}, 5, "bin1_02.tmp", bin1},
      {"reflection file missing",
       [] { std::filesystem::remove("bin2_02.tmp"); },
       4,
       "bin2_02.tmp",
       {"bin1_01.tmp", "bin1_02.tmp", "bin2_01.tmp"}},
      {"reflection record cut short", [] { std::filesystem::resize_file("bin2_01.tmp", 150); }, 4,
       "bin2_01.tmp", bin1},
      {"fewer reflections than the image count says",
       [] {
         IntegrationJobFile f;
         IntegratedImage m = image4();
         m.reflections.resize(1);
         f.images = {image3(), m};
         write_integration_job(2, 11, f);
       },
       4,
       "bin2_02.tmp",
       {"bin1_01.tmp", "bin1_02.tmp", "bin2_01.tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    dir.write("INTEGRATE.HKL", "an earlier reflection file\n");
    write_jobs();
    c.setup();
    std::array<float, 4> TIMES{};
    std::string name = c.file;
    name.resize(50, ' ');
    const std::string listing = expect_join_failure(
        dir, [&](TextWriter& LP) { join_integrate(LP, input(2, c.NIMG), TIMES); },
        " !!! ERROR !!! CANNOT READ " + name + "\n", c.consumed);
    EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
  }
}

// A missing listing piece is noticed after INTEGRATE.HKL is complete.
TEST(IntegrationJoinDeathTest, MissingListingPiece) {
  ScratchFolder dir;
  write_jobs();
  std::filesystem::remove("LP_02.tmp");
  std::array<float, 4> TIMES{};
  std::string name = "LP_02.tmp";
  name.resize(50, ' ');
  expect_join_failure(
      dir, [&](TextWriter& LP) { join_integrate(LP, input(2, 4), TIMES); },
      " !!! ERROR !!! CANNOT READ " + name,
      {"bin1_01.tmp", "bin1_02.tmp", "bin2_01.tmp", "bin2_02.tmp", "LP_01.tmp", "INTEGRATE.HKL"});
  EXPECT_EQ(read_file("INTEGRATE.HKL"), golden_join("integrate_INTEGRATE.HKL"));
}

}  // namespace
}  // namespace zirp
