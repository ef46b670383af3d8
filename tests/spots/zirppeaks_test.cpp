// The worker programs zirppeaks and zirppeaks_par as the driver starts
// them (job number on standard input, zirppeaks.tmp in the working folder):
// the same job file as the job run in process; each failure with its line,
// a non-zero exit status, no SPOT_nn.tmp and no task file; a parameter file
// of another version or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "image/plugin_test_support.hpp"
#include "lib/runtime.hpp"
#include "spot_fixtures.hpp"
#include "spots/colspot.hpp"
#include "spots/colspot_parameters.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "worker/job_files.hpp"

namespace zirp {
namespace {

using test::ColspotSetup;
using test::Image;
using test::ProgramRun;
using test::ScratchDir;

// Runs the worker programs as child processes in a scratch folder and judges them by exit status,
// printed lines and the files they leave. A test lays out its input, writes zirppeaks.tmp from a
// ColspotSetup and passes the job number as a line on standard input. The order matters: the
// folder comes first because most files are written by bare name, and changes to the setup must
// come before the parameter file is written.
constexpr int32_t kNX = 48, kNY = 40;

std::string program(const char* name) { return std::string(ZIRP_BINARY_DIR) + "/spots/" + name; }

// The seed fixes both the background and the spot counts, so a given seed repeats the same image
// while different seeds tell images apart.
Image image_with_spots(uint32_t seed) {
  Image m = test::poisson_image(kNX, kNY, 20.0, seed);
  std::mt19937 rng(seed);
  test::add_spot(m, 12.3, 14.6, 1.2, 500.0, rng);
  test::add_spot(m, 31.8, 22.1, 1.0, 300.0, rng);
  return m;
}

// SPOT_nn.tmp without its times record.
test::JobFile images_of(int32_t job) {
  test::JobFile f = test::read_job_file(job_file_name("SPOT_", job));
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(f.complete);
  return f;
}

std::vector<std::string> files_in(const ScratchDir& dir) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    v.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets two listings be compared directly.
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Zirppeaks, JobTwoWritesWhatTheJobWritesInProcess) {
  ScratchDir dir(true);
  ASSERT_TRUE(test::write_plain_tables(kNX, kNY));
  std::ofstream list("LIST");
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "i" + std::to_string(i) + ".cbf";
    ASSERT_TRUE(test::write_image(name, image_with_spots(static_cast<uint32_t>(i))));
    list << name << '\n';
  }
  // Closing flushes the names to disk before colspot reads the list.
  list.close();
  // Five images with names of 6 characters, such as i1.cbf; the last argument has to match that
  // length.
  ColspotSetup setup(kNX, kNY, 5, 6);
  setup.in.NJOBS = 2;
  setup.in.NTHREADS = 2;
  colspot(setup.input(), 2);
  const test::JobFile in_process = images_of(2);
  ASSERT_EQ(in_process.images.size(), 2u);
  EXPECT_EQ(in_process.images[0].spot.size(), 2u);
  // The file made in process must go, or a worker that wrote nothing would still pass the
  // comparison. The loop below removes it again between the two programs for the same reason.
  std::filesystem::remove("SPOT_02.tmp");

  ASSERT_TRUE(write_parameters("zirppeaks.tmp", 0, vers(), setup.input(), ""));
  for (const char* name : {"zirppeaks", "zirppeaks_par"}) {
    SCOPED_TRACE(name);
    const ProgramRun run = test::run_program(program(name), dir.path(), "2\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // Only the images are compared, because the processor and elapsed times differ from run to
    // run.
    EXPECT_EQ(images_of(2).images, in_process.images);
    EXPECT_FALSE(dir.exists("SPOT_01.tmp"));
    EXPECT_FALSE(dir.exists("TEST000001.cbf"));
    std::filesystem::remove("SPOT_02.tmp");
  }
}

// Each case starts from a good folder (tables, two images, LIST) and
// spoils one thing.
TEST(Zirppeaks, FailuresPrintTheirLineAndLeaveNoJobFile) {
  struct Case {
    const char* what;
    std::function<void(ColspotSetup&)> spoil;
    const char* line;
    // Job 1 unless a case says otherwise; with 3 jobs for 2 images, it is job 3 that has no image.
    int32_t job = 1;
  };
  const auto table = [](const char* name, int32_t w, int32_t h) {
    // Captures by value, since the returned function is called after this one has ended.
    return [=](ColspotSetup&) {
      const std::vector<int32_t> v(static_cast<size_t>(w * h), 1000);
      ASSERT_EQ(fcb_write(0, name, {}, v, w, h), kCbfWritten);
    };
  };
  const auto dev_full = [](const char* name) {
    // On Linux /dev/full can be opened, but writing to it fails as if the disk were full. A link
    // under the output's name thus makes the write fail rather than the open.
    return [=](ColspotSetup&) { std::filesystem::create_symlink("/dev/full", name); };
  };
  const Case cases[] = {
      {"no GAIN.cbf", [](ColspotSetup&) { std::filesystem::remove("GAIN.cbf"); },
       "  !!! ERROR !!! CANNOT READ GAIN.cbf"},
      {"GAIN.cbf of another size", table("GAIN.cbf", kNX, kNY + 1),
       "  !!! ERROR !!! CANNOT READ GAIN.cbf"},
      {"BKGINIT.cbf of another size", table("BKGINIT.cbf", kNX - 1, kNY),
       "  !!! ERROR !!! CANNOT READ BKGINIT.cbf"},
      {"X table of another detector", table("X-CORRECTIONS.cbf", 13, 10),
       "  !!! ERROR !!! CANNOT READ \"X,Y-CORRECTIONS.cbf\""},
      {"no Y table", [](ColspotSetup&) { std::filesystem::remove("Y-CORRECTIONS.cbf"); },
       "  !!! ERROR !!! CANNOT READ \"X,Y-CORRECTIONS.cbf\""},
      {"more jobs than images", [](ColspotSetup& s) { s.in.NJOBS = 3; },
       "  !!! ERROR !!! NO DATA IMAGES REQUESTED FOR PROCESSING", 3},
      {"blank line in the block",
       [](ColspotSetup&) { std::ofstream("LIST") << "a.cbf\n   \nb.cbf\n"; },
       "  !!! ERROR !!! MISSING OR ILLEGAL IMAGE NAME"},
      {"list shorter than its block", [](ColspotSetup&) { std::ofstream("LIST") << "a.cbf\n"; },
       "  !!! ERROR !!! MISSING OR ILLEGAL IMAGE NAME"},
      {"STRONG_PIXEL= 0", [](ColspotSetup& s) { s.in.STRONG_PIXEL = 0.0f; },
       "  !!! ERROR !!! SCANIMG :: SNRS<=0"},
      {"a damaged NBX", [](ColspotSetup& s) { s.in.NBX = std::numeric_limits<int32_t>::min(); },
       "               NBX= -2147483648 IS OUTSIDE THE RANGE [2, 100]"},
      {"task file cannot be written", dev_full("SPOT_0101.tmp"),
       "  !!! ERROR !!! CANNOT OPEN OR WRITE \"SPOT_0101.tmp\""},
      {"job file cannot be written", dev_full("SPOT_01.tmp"),
       "  !!! ERROR !!! CANNOT OPEN OR WRITE \"SPOT_01.tmp\""},
  };
  for (const Case& c : cases) {
    for (const char* name : {"zirppeaks", "zirppeaks_par"}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << name);
      ScratchDir dir(true);
      ASSERT_TRUE(test::write_plain_tables(kNX, kNY));
      ASSERT_TRUE(test::write_image("a.cbf", image_with_spots(1)));
      ASSERT_TRUE(test::write_image("b.cbf", image_with_spots(2)));
      std::ofstream("LIST") << "a.cbf\nb.cbf\n";
      // Names of 5 characters, as in a.cbf.
      ColspotSetup setup(kNX, kNY, 2, 5);
      setup.in.NTHREADS = 2;
      c.spoil(setup);
      // Taken after the spoiling, so that a removed table or an added link counts as part of the
      // starting state, and before zirppeaks.tmp exists.
      const std::vector<std::string> before = files_in(dir);
      ASSERT_TRUE(write_parameters("zirppeaks.tmp", 0, vers(), setup.input(), ""));
      const ProgramRun run =
          test::run_program(program(name), dir.path(), std::to_string(c.job) + "\n");
      EXPECT_NE(run.status, 0);
      ASSERT_FALSE(run.lines().empty());
      // Only the last line is compared, so a message may print other lines before it.
      EXPECT_EQ(run.lines().back(), c.line);
      // Nothing is left but what was there: no job or task file, no
      // scratch file; the control image only when an image was read.
      std::vector<std::string> after = files_in(dir);
      std::erase(after, "zirppeaks.tmp");
      std::erase(after, "TEST000001.cbf");
      std::vector<std::string> expected = before;
      // The links to /dev/full were in the folder beforehand under these two names and must be
      // removed with the job's files. In the other cases the names are absent and erasing them
      // changes nothing.
      std::erase(expected, "SPOT_0101.tmp");
      std::erase(expected, "SPOT_01.tmp");
      EXPECT_FALSE(dir.exists(job_file_name("SPOT_", c.job)));
      EXPECT_EQ(after, expected);
      // This text occurs only in the table errors, which must come before an image is read, so
      // here even the control image may not exist.
      if (std::string(c.line).find("CANNOT READ") != std::string::npos) {
        EXPECT_FALSE(dir.exists("TEST000001.cbf"));
      }
    }
  }
}

TEST(Zirppeaks, ParameterFileOfAnotherVersionOrMissing) {
  ScratchDir dir;
  ProgramRun run = test::run_program(program("zirppeaks"), dir.path(), "1\n");
  EXPECT_NE(run.status, 0);
  // The whole output is compared here: the missing file gives this one line and nothing else.
  EXPECT_EQ(run.lines(),
            std::vector<std::string>{"  !!! ERROR !!! CANNOT OPEN OR READ \"zirppeaks.tmp\""});

  ColspotSetup setup(kNX, kNY, 1, 5);
  ASSERT_TRUE(
      write_parameters(dir.file("zirppeaks.tmp"), 0, "Jan  1, 2000", setup.input(), ""));
  run = test::run_program(program("zirppeaks_par"), dir.path(), "1\n");
  EXPECT_NE(run.status, 0);
  const std::vector<std::string> lines = run.lines();
  // Stops the test before the indexing below if there are fewer lines.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], " !!! ERROR !!! INCOMPATIBLE VERSIONS OF \"zirppeaks\" and \"ZIRP\"");
  // The version found is padded to 40 columns: 12 characters and 28 blanks.
  EXPECT_EQ(lines[3], " found:   Jan  1, 2000" + std::string(28, ' '));
}

// Images served by the example plug-in (one data set of one frame): the
// plug-in is closed when the job has ended.
TEST(Zirppeaks, PluginIsClosedAtTheEnd) {
  ScratchDir dir(true);
  ASSERT_TRUE(test::write_plain_tables(16, 12));
  test::write_frames("frames_a.dat", {16, 12, 0, 1, 3, 0, "0.172 0.172", "ok"});
  dir.write("LIST", "frames_a.dat\n");
  ColspotSetup setup(16, 12, 1, 12);
  // Padded with blanks to ten characters, like the default format of ColspotSetup.
  setup.format = "GENERIC   ";
  ASSERT_TRUE(write_parameters("zirppeaks.tmp", 0, vers(), setup.input(),
                                       test::kPlugin));
  const ProgramRun run = test::run_program(program("zirppeaks"), dir.path(), "1\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_FALSE(run.lines().empty());
  // Being the last line shows that the close came after all other output; the full output is
  // printed if this fails.
  EXPECT_EQ(run.lines().back(), " [example plug-in] close") << run.out;
  const test::JobFile f = images_of(1);
  ASSERT_EQ(f.images.size(), 1u);
  // The second and third header values must add up to the pixel count, 16 * 12 = 192.
  EXPECT_EQ(f.images[0].header[1] + f.images[0].header[2], 16 * 12);
}

}  // namespace
}  // namespace zirp
