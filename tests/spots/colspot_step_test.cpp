// The COLSPOT step run by zirp on simulated still images (tests/sim/): one
// job in the driver and three jobs of two threads started through
// forkzirp write the same SPOT.ZIRP and COLSPOT.LST, and the spots lie
// where the simulator drew its strong reflections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/search_path.hpp"
#include "image/getfrm.hpp"
#include "sim/sim_truth.hpp"
#include "spot_fixtures.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

struct Spot {
  double x, y;
};

// SPOT.ZIRP: per image its list entry (here the image number) and spots.
std::map<int, std::vector<Spot>> spots_of(const std::string& text) {
  std::map<int, std::vector<Spot>> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the image directory
  while (std::getline(in, line)) {
    const int image = std::stoi(line);
    std::getline(in, line);
    std::istringstream counts(line);
    int nbkg = 0, nstrong = 0, nspot = 0;
    counts >> nbkg >> nstrong >> nspot;
    for (int k = 0; k < nspot && std::getline(in, line); ++k) {
      std::istringstream s(line);
      int seg = 0;
      Spot p{};
      s >> seg >> p.x >> p.y;
      out[image].push_back(p);
    }
  }
  return out;
}

TEST(ColspotStep, OneJobAndThreeJobsFindTheSimulatedSpots) {
  ScratchDir dir(true);
  ASSERT_EQ(test::run_simulator(".", {"--images", "7", "--detector", "small", "--sensor-thickness",
                                     "0", "--blank-fraction", "0", "--blank-images", "4", "--jobs", "2"}),
            0);
  // Tables: no corrections, gain 1, background 1 count, the module gap
  // (pixels reading -1) untrusted.
  const int32_t n = 512;
  std::vector<int32_t> first(static_cast<size_t>(n * n));
  std::string format = "CBF       ";
  ImageHeader h;
  ASSERT_EQ(getfrm(0, 0, "images/still_00001.cbf", first, format, h), 0);
  test::Image background(n, n, 100);
  for (size_t i = 0; i < first.size(); ++i)
    if (first[i] < 0) background.pixels[i] = -3;
  ASSERT_TRUE(test::write_tables(n, n, 0, 0, test::Image(n, n, 1000), background));
  const std::string input = test::read_file("ZIRP.INP") +
                            "JOB= COLSPOT\nMINIMUM_NUMBER_OF_SPOTS= 5\n";

  const std::string bin(ZIRP_BINARY_DIR);
  test::SearchPath path({bin + "/driver", bin + "/spots"});
  std::string spot_list, image_list;
  for (const auto& [jobs, threads] : {std::pair(1, 1), std::pair(3, 2)}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs of " << threads << " threads");
    std::ofstream(dir.file("ZIRP.INP"))
        << input << "MAXIMUM_NUMBER_OF_JOBS= " << jobs
        << "\nMAXIMUM_NUMBER_OF_PROCESSORS= " << threads << "\n";
    const test::ProgramRun run = test::run_program(bin + "/driver/zirp_par", dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string listing = test::read_file("COLSPOT.LP");
    EXPECT_NE(listing.find(" number of forked COLSPOT tasks   " + std::to_string(jobs)),
              std::string::npos);
    EXPECT_NE(listing.find(" number of OpenMP threads used   " + std::to_string(threads)),
              std::string::npos);
    if (jobs == 1) {
      spot_list = test::read_file("SPOT.ZIRP");
      image_list = test::read_file("COLSPOT.LST");
      continue;
    }
    EXPECT_EQ(test::read_file("SPOT.ZIRP"), spot_list);
    EXPECT_EQ(test::read_file("COLSPOT.LST"), image_list);
  }
  // Six hit images listed, the blank one not.
  EXPECT_EQ(image_list, "1\n2\n3\n5\n6\n7\n");

  // Every strong reflection drawn whole on usable pixels, with no other
  // reflection within 6 pixels, has one spot within half a pixel of its
  // centre, nearly all within 0.3 pixel, and the offsets show no bias;
  // nearly every spot has a reflection within a pixel.
  const std::map<int, std::vector<Spot>> found = spots_of(spot_list);
  const test::TruthTable truth("truth_reflections.txt");
  std::map<int, std::vector<Spot>> drawn;
  for (size_t r = 0; r < truth.size(); ++r) {
    drawn[truth.integer(r, "image")].push_back({truth.num(r, "xobs"), truth.num(r, "yobs")});
  }
  int strong = 0, matched = 0, close = 0;
  double sum_dx = 0.0, sum_dy = 0.0;
  for (size_t r = 0; r < truth.size(); ++r) {
    if (truth.num(r, "photons") < 400 || truth.num(r, "frac_valid") < 1.0) continue;
    const int image = truth.integer(r, "image");
    const Spot c{truth.num(r, "xobs"), truth.num(r, "yobs")};
    int neighbours = 0;
    for (const Spot& d : drawn[image]) neighbours += std::hypot(d.x - c.x, d.y - c.y) < 6.0;
    if (neighbours > 1) continue;
    ++strong;
    std::vector<Spot> near;
    if (found.count(image) != 0)
      for (const Spot& s : found.at(image))
        if (std::hypot(s.x - c.x, s.y - c.y) < 0.5) near.push_back(s);
    if (near.size() != 1) continue;
    ++matched;
    close += std::hypot(near[0].x - c.x, near[0].y - c.y) < 0.3;
    sum_dx += near[0].x - c.x;
    sum_dy += near[0].y - c.y;
  }
  EXPECT_GE(strong, 100);
  EXPECT_EQ(matched, strong);
  EXPECT_GE(close, strong * 95 / 100);
  EXPECT_LT(std::abs(sum_dx / matched), 0.03);
  EXPECT_LT(std::abs(sum_dy / matched), 0.03);
  int spots = 0, explained = 0;
  for (const auto& [image, list] : found) {
    for (const Spot& s : list) {
      ++spots;
      bool any = false;
      for (const Spot& d : drawn[image]) any |= std::hypot(d.x - s.x, d.y - s.y) < 1.0;
      explained += any;
    }
  }
  EXPECT_GE(explained, spots * 95 / 100) << explained << " of " << spots;
}

}  // namespace
}  // namespace zirp
