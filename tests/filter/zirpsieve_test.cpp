// The worker programs zirpsieve and zirpsieve_par run as the driver starts
// them: the job number on standard input, zirpsieve.tmp in the working
// folder. The same entries as the job run in process; the failures of the
// job, each with its line, a non-zero exit status and no FILTER_nn.tmp;
// and the detector-data plug-in closed at the end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "filter/filter.hpp"
#include "filter/filter_parameters.hpp"
#include "filter_fixtures.hpp"
#include "lib/runtime.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "worker/job_files.hpp"

namespace zirp {
namespace {

using test::FilterSetup;
using test::Image;
using test::read_file;
using test::ProgramRun;
using test::ScratchDir;

constexpr int32_t kNX = 64, kNY = 48;

std::string program(const char* name) { return std::string(ZIRP_BINARY_DIR) + "/filter/" + name; }

// FILTER_nn.tmp without its times line.
std::string entries_of(const std::string& path) {
  // The times line differs between runs, so it is cut off before texts are compared. The search
  // for a newline starts at size - 2 to pass over the one that ends the file. In "a.cbf\n
  // \nT\n" (14 characters) it starts at 12, finds the newline at 11 and keeps the first 12
  // characters. A text of one line gives an empty string.
  std::string text = read_file(path);
  const size_t end = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Stamps the file with vers(), the version the programs expect. A failed ASSERT_TRUE here returns
// from this helper only; the calling test is marked failed but runs on.
void write_parameters(const ScratchDir& dir, const FilterSetup& setup,
                      const std::string& library = "") {
  ASSERT_TRUE(
      write_parameters(dir.file("zirpsieve.tmp"), 0, vers(), setup.input(), library));
}

TEST(Zirpsieve, JobTwoWritesWhatTheJobWritesInProcess) {
  ScratchDir dir(true);
  std::ofstream list("LIST");
  for (int i = 1; i <= 7; ++i) {
    const std::string name = "i" + std::to_string(i) + ".cbf";
    // Images 3 and 6 are flat, the others Poisson noise, so the job has both an image to drop and
    // images to keep.
    const Image m = i % 3 == 0 ? test::Image(kNX, kNY, 7)
                               : test::poisson_image(kNX, kNY, 30.0, i);
    ASSERT_TRUE(test::write_image(name, m));
    list << name << '\n';
  }
  // Closing flushes the names to disk before the job opens LIST.
  list.close();
  // The last argument matches the length of the names, "i5.cbf" having 6 characters; the blank
  // line that ends the entries has the same width.
  FilterSetup setup(kNX, kNY, 7, 6);
  setup.in.minimum_good_pixels = 40;
  setup.in.NJOBS = 2;
  setup.in.NTHREADS = 2;
  filter(setup.input(), 2);
  const std::string in_process = entries_of("FILTER_02.tmp");
  // The flat i6.cbf is absent. Fixing the text here keeps the later comparison from passing on two
  // equally wrong or empty results.
  EXPECT_EQ(in_process, "i5.cbf\ni7.cbf\n      \n");
  // Removed here and after each program, so that a file left by an earlier run cannot pass for the
  // output of the next.
  std::filesystem::remove("FILTER_02.tmp");

  write_parameters(dir, setup);
  for (const char* name : {"zirpsieve", "zirpsieve_par"}) {
    SCOPED_TRACE(name);
    const ProgramRun run = test::run_program(program(name), dir.path(), "2\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(entries_of("FILTER_02.tmp"), in_process);
    EXPECT_FALSE(dir.exists("FILTER_01.tmp"));
    std::filesystem::remove("FILTER_02.tmp");
  }
}

TEST(Zirpsieve, FailuresPrintTheirLineAndLeaveNoJobFile) {
  struct Case {
    const char* what;
    const char* list;
    const char* directory;
    int32_t NIMG, NJOBS, job;
    const char* line;
  };
  const Case cases[] = {
      {"more jobs than images", "a.cbf\nb.cbf\n", "./", 2, 3, 3,
       "  !!! ERROR !!! NO DATA IMAGES REQUESTED FOR PROCESSING"},
      {"blank line in the block", "a.cbf\n\nb.cbf\n", "./", 3, 1, 1,
       "  !!! ERROR !!! MISSING OR ILLEGAL IMAGE NAME"},
      {"template too short for the number", "123\n", "img_??.cbf", 1, 1, 1,
       "  !!! ERROR !!! ILLEGAL FRAME-NAME CONSTRUCT"},
      {"entry not a number with a template", "a.cbf\n", "img_??.cbf", 1, 1, 1,
       "  !!! ERROR !!! ILLEGAL FRAME-NAME CONSTRUCT"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"zirpsieve", "zirpsieve_par"}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << name);
      // A new folder for each program, so neither sees files of the run before.
      ScratchDir dir;
      dir.write("LIST", c.list);
      FilterSetup setup(kNX, kNY, c.NIMG, 5);
      setup.directory = c.directory;
      setup.in.NJOBS = c.NJOBS;
      write_parameters(dir, setup);
      const ProgramRun run =
          test::run_program(program(name), dir.path(), std::to_string(c.job) + "\n");
      EXPECT_NE(run.status, 0);
      // back() on an empty vector is undefined, hence ASSERT and not EXPECT.
      ASSERT_FALSE(run.lines().empty());
      EXPECT_EQ(run.lines().back(), c.line);
      EXPECT_FALSE(dir.exists(job_file_name("FILTER_", c.job)));
    }
  }
}

TEST(Zirpsieve, ParameterFileOfAnotherVersionOrMissing) {
  ScratchDir dir;
  ProgramRun run = test::run_program(program("zirpsieve"), dir.path(), "1\n");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.lines(),
            std::vector<std::string>{"  !!! ERROR !!! CANNOT OPEN OR READ \"zirpsieve.tmp\""});

  FilterSetup setup(kNX, kNY, 1, 5);
  // Calls the five-argument function directly, because the helper above would stamp the file with
  // the current version.
  ASSERT_TRUE(
      write_parameters(dir.file("zirpsieve.tmp"), 0, "Jan  1, 2000", setup.input(), ""));
  run = test::run_program(program("zirpsieve_par"), dir.path(), "1\n");
  EXPECT_NE(run.status, 0);
  const std::vector<std::string> lines = run.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], " !!! ERROR !!! INCOMPATIBLE VERSIONS OF \"zirpsieve\" and \"ZIRP\"");
  // The 12 characters of the version and 28 blanks fill a field of 40.
  EXPECT_EQ(lines[3], " found:   Jan  1, 2000" + std::string(28, ' '));
}

// Images served by the example plug-in (one data set of one frame each):
// the plug-in is closed when the job has ended.
void write_frames(const std::string& path, const Image& m) {
  // A text header closed by END, then the pixels as 4-byte integers, low byte first.
  std::ofstream out(path, std::ios::binary);
  out << "ZIRP EXAMPLE FRAMES\nNX= " << m.nx << "\nNY= " << m.ny
      << "\nFIRST_FRAME= 0\nNUMBER_OF_FRAMES= 1\nPIXEL_SIZE= 0.172 0.172\nEND\n";
  for (int32_t v : m.pixels) {
    // Unsigned, so that the shifts are well defined for negative pixels too. A pixel of 300
    // becomes the bytes 2C 01 00 00.
    const auto u = static_cast<uint32_t>(v);
    const char b[4] = {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
                       static_cast<char>((u >> 16) & 0xff), static_cast<char>(u >> 24)};
    out.write(b, 4);
  }
}

TEST(Zirpsieve, PluginIsClosedAtTheEnd) {
  ScratchDir dir(true);
  write_frames("frames_a.dat", test::poisson_image(kNX, kNY, 40.0, 9));
  dir.write("LIST", "frames_a.dat\n");
  FilterSetup setup(kNX, kNY, 1, 12);
  setup.format = "GENERIC   ";
  setup.in.minimum_good_pixels = 40;
  write_parameters(dir, setup, std::string(ZIRP_BINARY_DIR) + "/plugins/zirp_example_plugin.so");
  const ProgramRun run = test::run_program(program("zirpsieve"), dir.path(), "1\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_FALSE(run.lines().empty());
  // The message has to be the last line: a close before the job's final output would fail here.
  EXPECT_EQ(run.lines().back(), " [example plug-in] close") << run.out;
  EXPECT_EQ(entries_of("FILTER_01.tmp"), "frames_a.dat\n            \n");
}

}  // namespace
}  // namespace zirp
