// The INIT step run by zirp and by zirp_par on 1 to 4 threads and on every
// processor, on simulated stills of the large detector (so that the passes
// over the tables run on several threads too) in two segments, with a zero
// image and an image of the wrong size among them (images that count for
// one table and not the other, a read error, rounds of images cut short)
// and three compressed images: the three tables are the same byte for byte
// and INIT.LP is the same apart from its date and times. The gain table
// holds the simulated gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "init_fixture.hpp"
#include "sim/sim_truth.hpp"
#include "support/run_program.hpp"
#include "support/whole_files.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::read_file;

// The value of `key` in truth_run.txt (one "key value" per line).
double run_truth(const std::string& key) {
  std::ifstream in("truth_run.txt");
  for (std::string k, rest; in >> k && std::getline(in, rest);)
    if (k == key) return std::stod(rest);
  return 0.0;
}

// INIT.LP without the banner's date and the two timing lines.
std::string listing_without_times(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(" ***** INIT *****") || line.starts_with(" cpu time used") ||
        line.starts_with(" elapsed wall-clock time"))
      continue;
    kept += line + "\n";
  }
  return kept;
}

// The first line where two texts differ, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string p, q;
  while (true) {
    const bool more_x = static_cast<bool>(std::getline(x, p));
    const bool more_y = static_cast<bool>(std::getline(y, q));
    if (!more_x && !more_y) return "";
    if (!more_x || !more_y || p != q) return "\"" + p + "\" against \"" + q + "\"";
  }
}

struct InitFiles {
  std::string BLANK, GAIN, BKGINIT, listing;
};

TEST(InitThreads, EveryThreadCountWritesTheSameTables) {
  test::ScratchDir dir(true);
  ASSERT_EQ(test::run_simulator(".", {"--images", "7", "--detector", "large", "--two-segments",
                                     "--gain", "2", "--zero-images", "4", "--odd-size-images", "6",
                                     "--seed", "3", "--jobs", "4"}),
            0);
  // Three images side by side compressed: each thread decompresses into
  // its own scratch file.
  for (const char* image : {"images/still_00001.cbf", "images/still_00002.cbf",
                            "images/still_00003.cbf"})
    ASSERT_TRUE(test::gzip_file(image));
  const std::string input = read_file("ZIRP.INP") + "JOB= XYCORR INIT\n";
  const std::string bin(ZIRP_BINARY_DIR);

  struct Case {
    std::string program;
    int threads;  // MAXIMUM_NUMBER_OF_PROCESSORS=; 0: not given (every processor)
  };
  const std::vector<Case> cases = {{"zirp", 0},     {"zirp_par", 1}, {"zirp_par", 2},
                                   {"zirp_par", 3}, {"zirp_par", 4}, {"zirp_par", 0}};
  std::vector<InitFiles> runs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " with MAXIMUM_NUMBER_OF_PROCESSORS= " + std::to_string(c.threads));
    for (const char* f : {"BLANK.cbf", "GAIN.cbf", "BKGINIT.cbf", "INIT.LP"})
      std::filesystem::remove(f);
    std::ofstream(dir.file("ZIRP.INP"))
        << input
        << (c.threads > 0 ? "MAXIMUM_NUMBER_OF_PROCESSORS= " + std::to_string(c.threads) + "\n"
                          : std::string());
    const test::ProgramRun run =
        test::run_program(bin + "/driver/" + c.program, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    runs.push_back({read_file("BLANK.cbf"), read_file("GAIN.cbf"), read_file("BKGINIT.cbf"),
                    listing_without_times(read_file("INIT.LP"))});
    EXPECT_FALSE(std::filesystem::exists("INIT.tmp"));
    EXPECT_FALSE(std::filesystem::exists("INIT_02.tmp"));
  }
  for (size_t k = 1; k < runs.size(); ++k) {
    SCOPED_TRACE(cases[k].program + " with MAXIMUM_NUMBER_OF_PROCESSORS= " +
                 std::to_string(cases[k].threads));
    EXPECT_TRUE(runs[k].BLANK == runs[0].BLANK);
    EXPECT_TRUE(runs[k].GAIN == runs[0].GAIN);
    EXPECT_TRUE(runs[k].BKGINIT == runs[0].BKGINIT);
    EXPECT_EQ(first_difference(runs[k].listing, runs[0].listing), "");
  }

  // The comparison is not an empty one: the image of the wrong size is a
  // read error in both tables' loops, the zero image gives no gain, and
  // the measured gain is the simulated 2 (1000 times in the table).
  const std::string& lp = runs[0].listing;
  size_t errors = 0;
  for (size_t at = lp.find("CANNOT READ IMAGE"); at != std::string::npos;
       at = lp.find("CANNOT READ IMAGE", at + 1))
    ++errors;
  EXPECT_EQ(errors, 2u);
  EXPECT_NE(lp.find("       4   0.000         0\n"), std::string::npos);
  const auto nx = static_cast<int32_t>(run_truth("nx")), ny = static_cast<int32_t>(run_truth("ny"));
  const std::vector<int32_t> gain = test::table("GAIN.cbf", nx, ny);
  ASSERT_FALSE(gain.empty());
  std::vector<int32_t> measured;
  for (int32_t g : gain)
    if (g > 0) measured.push_back(g);
  ASSERT_GT(measured.size(), gain.size() / 2);
  std::nth_element(measured.begin(), measured.begin() + measured.size() / 2, measured.end());
  EXPECT_NEAR(measured[measured.size() / 2], 1000.0 * run_truth("gain"), 100.0);
}

}  // namespace
}  // namespace zirp
