// The ZODUVA job routine in process and as the worker programs zirplattice
// and zirplattice_par: the same SPOT.ZIRP and KPARM.ZIRP whatever the
// threads and jobs (and from a SPOT.ZIRP an earlier run rewrote), the
// files each job leaves and deletes, job 1's console lines, job blocks
// without spots, the result file's records, and each failure with its
// line and a non-zero exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "indexing/zoduva_parameters.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "spot_list_fixture.hpp"
#include "support/text_lines.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "zoduva_run.hpp"

namespace zirp {
namespace {

using test::lines_of;

using test::ScratchDir;

// Ten images of a P2(1)2(1)2(1) crystal, two of them blank.
std::vector<test::TrueImage> small_run(int hits = 8) {
  test::SpotListOptions o;
  o.crystal.cell = {50, 62, 74, 90, 90, 90};
  o.hits = hits;
  o.blank_every = 5;
  o.target_spots = 150;
  o.seed = 5;
  return test::simulate_images(test::StillSetup(), o);
}

// Images of 20 spots on a line, all in the trusted region: quick to
// index, and they all fail.
std::vector<test::TrueImage> blank_run(int n) {
  std::vector<test::TrueImage> v;
  for (int i = 1; i <= n; ++i) {
    test::TrueImage im;
    char name[32];
    std::snprintf(name, sizeof name, "img_%05d.cbf", i);
    im.name = name;
    for (int k = 0; k < 20; ++k) im.spots.push_back({300.0 + 15 * k, 300.0 + 15 * k + i, {0, 0, 0}});
    v.push_back(im);
  }
  return v;
}

bool exists(const std::string& name) { return std::filesystem::exists(name); }

// Job `job` of `in` through a worker program of the build, in the current
// folder (a job with threads cannot run in a forked copy of a process
// whose threads have already run).
test::ProgramRun worker(const ZoduvaInput& in, int job,
                                const char* program = "zirplattice_par") {
  EXPECT_TRUE(write_parameters("zirplattice.tmp", 0, vers(), in, ""));
  return test::run_program(std::string(ZIRP_BINARY_DIR) + "/indexing/" + program,
                                   std::filesystem::current_path(), std::to_string(job) + "\n");
}

TEST(ZoduvaJob, ThreadsAndJobsGiveTheSameFiles) {
  ScratchDir dir(true);
  const auto images = small_run();
  const std::string input = test::spot_list_text(images);
  const int32_t total = test::spot_total(images);
  test::RunValues v(test::StillSetup(), static_cast<int32_t>(images.size()));
  v.known_cell(19, {50, 62, 74, 90, 90, 90});

  dir.write("SPOT.ZIRP", input);
  const test::JoinedFiles one = test::run_jobs_and_join(v.in, 1, total);
  // Every hit accepted, with indices; the blank images not.
  EXPECT_EQ(test::read_geometry_file(one.geometry).size(), 8u);
  EXPECT_NE(one.spot_list, input);

  for (const auto& [jobs, threads] : {std::pair(1, 4), std::pair(3, 2), std::pair(3, 16)}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs of " << threads << " threads");
    dir.write("SPOT.ZIRP", input);
    v.in.NTHREADS = threads;
    const test::JoinedFiles other = test::run_jobs_and_join(v.in, jobs, total);
    EXPECT_EQ(other.spot_list, one.spot_list);
    EXPECT_EQ(other.geometry, one.geometry);
    EXPECT_EQ(other.listing, one.listing);
  }
  // The rewritten SPOT.ZIRP (spot lines with indices) reads as the
  // original did.
  v.in.NTHREADS = 1;
  const test::JoinedFiles again = test::run_jobs_and_join(v.in, 1, total);
  EXPECT_EQ(again.spot_list, one.spot_list);
  EXPECT_EQ(again.geometry, one.geometry);
}

// Job 1 with 10 images and 4 threads: its console lines; the files of
// job 3 of three with two tasks; the records of its result file.
TEST(ZoduvaJob, ConsoleLinesFilesAndRecords) {
  ScratchDir dir(true);
  const auto images = blank_run(10);
  dir.write("SPOT.ZIRP", test::spot_list_text(images));
  test::RunValues v(test::StillSetup(), 10);
  v.in.NTHREADS = 4;

  const test::ProgramRun one = worker(v.in, 1);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(lines_of(one.out),
            (std::vector<std::string>{
                "", " NUMBER OF IMAGES processed by forked task #1 :      10",
                " NUMBER OF PROCESSES RUNNING IN PARALLEL    4",
                " PROCESS #  1 INDEXES SPOTS FROM IMAGES        1 ...       3",
                " PROCESS #  2 INDEXES SPOTS FROM IMAGES        4 ...       6",
                " PROCESS #  3 INDEXES SPOTS FROM IMAGES        7 ...       8",
                " PROCESS #  4 INDEXES SPOTS FROM IMAGES        9 ...      10"}));
  EXPECT_TRUE(exists("LP_01.tmp") && exists("bin1_01.tmp"));
  for (const char* task : {"LP_0101.tmp", "LP_0102.tmp", "LP_0103.tmp", "LP_0104.tmp"})
    EXPECT_FALSE(exists(task)) << task;
  // Each image's listing once, in image order.
  const std::string piece = test::read_file("LP_01.tmp");
  size_t at = 0;
  for (const auto& im : images) {
    const size_t next = piece.find(" SPOT INDEXING FOR IMAGE  " + im.name + "\n", at);
    ASSERT_NE(next, std::string::npos) << im.name;
    at = next + 1;
  }

  // 16 threads on 10 images: ten tasks of one image.
  v.in.NTHREADS = 16;
  const test::ProgramRun sixteen = worker(v.in, 1);
  EXPECT_NE(sixteen.out.find(" NUMBER OF PROCESSES RUNNING IN PARALLEL   10\n"), std::string::npos);
  EXPECT_NE(sixteen.out.find(" PROCESS # 10 INDEXES SPOTS FROM IMAGES       10 ...      10\n"),
            std::string::npos);

  v.in.NJOBS = 3;
  v.in.NTHREADS = 2;
  const test::ProgramRun two = worker(v.in, 2);
  EXPECT_EQ(two.status, 0);
  EXPECT_EQ(two.out, "");
  const test::ProgramRun three = worker(v.in, 3);
  EXPECT_EQ(three.status, 0);
  EXPECT_EQ(three.out, "");
  EXPECT_TRUE(exists("LP_03.tmp") && exists("bin1_03.tmp"));
  EXPECT_FALSE(exists("LP_0301.tmp") || exists("LP_0302.tmp"));

  // Job 3 holds images 8 to 10: header, image records of NAMLEN + 124 +
  // 48 NSEG bytes, spot records of 20 bytes, the times.
  RecordReader bin1;
  ASSERT_TRUE(bin1.open("bin1_03.tmp"));
  std::vector<std::byte> rec;
  ASSERT_EQ(bin1.next(rec), RecordReader::Status::Ok);
  int32_t NJ = 0, NSJ = 0;
  RecordCursor(rec).i32(NJ).i32(NSJ);
  EXPECT_EQ(NJ, 3);
  EXPECT_EQ(NSJ, 60);
  for (int i = 8; i <= 10; ++i) {
    ASSERT_EQ(bin1.next(rec), RecordReader::Status::Ok);
    ASSERT_EQ(rec.size(), 13u + 124u + 48u);
    std::string name;
    int32_t first = 0, nspot = 0, nbkg = 0, nstrong = 0, indexed = 0, trusted = 0;
    float wavelength = 0, ORGX = 0, ORGY = 0, F = 0;
    std::array<float, 3> beam{};
    std::array<float, 9> basis{}, ED{};
    RecordCursor(rec)
        .text(name, 13)
        .i32(first).i32(nspot).i32(nbkg).i32(nstrong).i32(indexed).i32(trusted)
        .f32(wavelength).f32s(beam).f32s(basis).f32(ORGX).f32(ORGY).f32(F).f32s(ED);
    EXPECT_EQ(name, images[static_cast<size_t>(i - 1)].name);
    EXPECT_EQ(first, (i - 8) * 20);
    EXPECT_EQ(nspot, 20);
    EXPECT_EQ(nbkg, 1000);
    EXPECT_LE(indexed, 0);  // spots on a line index nothing
    EXPECT_EQ(trusted, 20);
    // Not indexed: the input geometry and a zero basis.
    EXPECT_EQ(wavelength, 1.0f);
    EXPECT_EQ(beam, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(basis, (std::array<float, 9>{}));
    EXPECT_EQ(ORGX, 737.0f);
    EXPECT_EQ(F, 150.0f);
  }
  for (int k = 0; k < 60; ++k) {
    ASSERT_EQ(bin1.next(rec), RecordReader::Status::Ok);
    ASSERT_EQ(rec.size(), 20u);
    float x = 0, y = 0, strength = 0;
    int16_t seg = 0, h = 1, kk = 1, l = 1;
    RecordCursor(rec).f32(x).f32(y).f32(strength).i16(seg).i16(h).i16(kk).i16(l);
    const test::TrueSpot& t = images[static_cast<size_t>(7 + k / 20)].spots[static_cast<size_t>(k % 20)];
    EXPECT_NEAR(x, t.x, 0.05);
    EXPECT_EQ(strength, 100.0f);
    EXPECT_EQ(seg, 1);
    EXPECT_TRUE(h == 0 && kk == 0 && l == 0);
  }
  ASSERT_EQ(bin1.next(rec), RecordReader::Status::Ok);
  EXPECT_EQ(rec.size(), 8u);
  EXPECT_EQ(bin1.next(rec), RecordReader::Status::End);
}

// Blocks whose images hold no spot (spot lists that were edited or merged)
// run through the pipeline: their images end excluded, both job files are
// written, and three jobs give what one job gives.
TEST(ZoduvaJob, ImagesWithoutSpotsEndExcluded) {
  ScratchDir dir(true);
  auto images = small_run(6);
  for (size_t i = 3; i < 6; ++i) images[i].spots.clear();  // job 2's block of three jobs
  const std::string input = test::spot_list_text(images);
  const int32_t total = test::spot_total(images);
  test::RunValues v(test::StillSetup(), static_cast<int32_t>(images.size()));
  v.known_cell(19, {50, 62, 74, 90, 90, 90});
  ASSERT_EQ(images.size(), 7u);

  dir.write("SPOT.ZIRP", input);
  const test::JoinedFiles one = test::run_jobs_and_join(v.in, 1, total);
  dir.write("SPOT.ZIRP", input);
  const test::JoinedFiles three = test::run_jobs_and_join(v.in, 3, total);
  EXPECT_EQ(three.spot_list, one.spot_list);
  EXPECT_EQ(three.geometry, one.geometry);
  const auto accepted = test::read_geometry_file(one.geometry);
  for (size_t i = 0; i < images.size(); ++i)
    EXPECT_EQ(accepted.contains(images[i].name), !images[i].spots.empty()) << images[i].name;
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_NE(one.listing.find(" EXCLUDING IMAGE  " + images[i].name), std::string::npos);
  }
  EXPECT_NE(one.listing.find("\n NUMBER OF OBSERVED SPOTS                         0\n"
                             " NUMBER OF SPOTS IN TRUSTED DETECTOR REGIONS      0\n"
                             " NUMBER OF INDEXED SPOTS                         -1\n"),
            std::string::npos);
}

// Each failure ends the process with a non-zero status and its line, which
// LP_nn.tmp ends with too; no result file is left.
TEST(ZoduvaJob, FailuresEndTheProcessWithTheirLine) {
  const std::string head = std::string(test::kImageDirectory) + "\nimg_00001.cbf\n";
  struct Case {
    const char* what;
    std::string spot_list;  // "" : no SPOT.ZIRP
    int32_t NIMG;
    int32_t space_group;
    std::string line;
    void (*spoil)(ZoduvaInput&) = nullptr;
  };
  const std::string cannot_read = " !!! ERROR !!! CANNOT OPEN OR READ SPOT.ZIRP";
  const Case cases[] = {
      {"segment 0", head + " 10 2 2\n    1    5.0    5.0    10.\n    0    6.0    6.0    10.\n", 1,
       0, cannot_read},
      {"segment above NSEG", head + " 10 1 1\n    2    5.0    5.0    10.\n", 1, 0, cannot_read},
      {"segment beyond 16 bits", head + " 10 1 1\n65537    5.0    5.0    10.\n", 1, 0, cannot_read},
      {"negative spot count",
       head + " 10 1 -1\nimg_00002.cbf\n 10 2 2\n    1    5.0    5.0    10.\n"
              "    1    6.0    6.0    10.\n",
       2, 0, cannot_read},
      {"a spot line missing", head + " 10 2 2\n    1    5.0    5.0    10.\n", 1, 0, cannot_read},
      {"fewer image blocks than NIMG", head + " 10 1 1\n    1    5.0    5.0    10.\n", 2, 0,
       cannot_read},
      {"no SPOT.ZIRP", "", 1, 0, cannot_read},
      {"impossible cell", head + " 10 1 1\n    1    5.0    5.0    10.\n", 1, 19,
       "  !!! ERROR !!! ILLEGAL SPACE GROUP OR CELL PARAMETERS"},
      {"detector distance 0", head + " 10 1 1\n    1    5.0    5.0    10.\n", 1, 0,
       "  !!! ERROR !!! ILLEGAL DETECTOR PARAMETERS",
       [](ZoduvaInput& in) { in.detector.DETECTOR_DISTANCE = 0.0f; }},
      {"no beam", head + " 10 1 1\n    1    5.0    5.0    10.\n", 1, 0,
       "  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"INCIDENT_BEAM_DIRECTION=\"",
       [](ZoduvaInput& in) { in.INCIDENT_BEAM_DIRECTION = {0, 0, 0}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir(true);
    if (!c.spot_list.empty()) dir.write("SPOT.ZIRP", c.spot_list);
    test::RunValues v(test::StillSetup(), c.NIMG);
    if (c.space_group > 0) v.known_cell(c.space_group, {50, 60, 70, 90, 90, 120});
    if (c.spoil != nullptr) c.spoil(v.in);
    const test::ProgramRun child = worker(v.in, 1, "zirplattice");
    EXPECT_NE(child.status, 0);
    EXPECT_TRUE(child.out.ends_with(c.line + "\n")) << child.out;
    EXPECT_TRUE(test::read_file("LP_01.tmp").ends_with(c.line + "\n"));
    EXPECT_FALSE(exists("bin1_01.tmp"));
  }
}

// The worker programs: three jobs through zirplattice (and one through
// zirplattice_par) join to the one-job result; a parameter file of
// another version, and none at all, end them with their lines.
TEST(ZoduvaJob, WorkerProgramsRunTheJobOfTheirNumber) {
  ScratchDir dir(true);
  const auto images = small_run(4);
  const std::string input = test::spot_list_text(images);
  const int32_t total = test::spot_total(images);
  test::RunValues v(test::StillSetup(), static_cast<int32_t>(images.size()));
  v.known_cell(19, {50, 62, 74, 90, 90, 90});
  dir.write("SPOT.ZIRP", input);
  const test::JoinedFiles one = test::run_jobs_and_join(v.in, 1, total);

  dir.write("SPOT.ZIRP", input);
  v.in.NJOBS = 3;
  v.in.NTHREADS = 2;
  for (int j = 1; j <= 3; ++j) {
    const test::ProgramRun run = worker(v.in, j, j == 2 ? "zirplattice_par" : "zirplattice");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.empty(), j != 1) << run.out;
  }
  const test::JoinedFiles three = test::join_jobs(v.in, 3, total);
  EXPECT_EQ(three.spot_list, one.spot_list);
  EXPECT_EQ(three.geometry, one.geometry);

  const std::string bin = std::string(ZIRP_BINARY_DIR) + "/indexing/";
  std::string other(vers());
  other[0] = other[0] == 'X' ? 'Y' : 'X';
  ASSERT_TRUE(write_parameters("zirplattice.tmp", 0, other, v.in, ""));
  const test::ProgramRun wrong = test::run_program(bin + "zirplattice", dir.path(), "1\n");
  EXPECT_NE(wrong.status, 0);
  EXPECT_EQ(wrong.lines(),
            (std::vector<std::string>{
                "", " !!! ERROR !!! INCOMPATIBLE VERSIONS OF \"zirplattice\" and \"ZIRP\"",
                " expected:" + vers(), " found:   " + other,
                "               Likely reason: INCORRECT INSTALLATION"}));
  std::filesystem::remove("zirplattice.tmp");
  const test::ProgramRun none = test::run_program(bin + "zirplattice_par", dir.path(), "1\n");
  EXPECT_NE(none.status, 0);
  EXPECT_EQ(none.lines().back(), "  !!! ERROR !!! CANNOT OPEN OR READ \"zirplattice.tmp\"");
}

// A listing line longer than 132 characters (a long image name) is cut to
// 132 characters in LP_nn.tmp.
TEST(ZoduvaJob, LongListingLinesAreCut) {
  ScratchDir dir(true);
  auto images = blank_run(1);
  images[0].name = std::string(150, 'n');
  dir.write("SPOT.ZIRP", test::spot_list_text(images));
  test::RunValues v(test::StillSetup(), 1);
  v.in.NAMLEN = 150;
  zoduva(v.in, 1);
  const std::string piece = test::read_file("LP_01.tmp");
  const std::string line = (" SPOT INDEXING FOR IMAGE  " + images[0].name).substr(0, 132);
  EXPECT_NE(piece.find("\n" + line + "\n"), std::string::npos);
  for (const std::string& l : lines_of(piece)) EXPECT_LE(l.size(), 132u);
}

}  // namespace
}  // namespace zirp
