// The COLSPOT job run in process: job blocks and tasks, the console of job
// 1, SPOT_nn.tmp with its kept counts, images that are missing, of another
// size or listed with a second word, the control image, what is left in
// the folder, and planted Gaussian spots found at their centres.
#include "spots/colspot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/getfrm.hpp"
#include "spot_fixtures.hpp"
#include "support/text_lines.hpp"
#include "support/scratch_dir.hpp"
#include "worker/job_files.hpp"

namespace zirp {
namespace {

using test::lines_of;

using test::ColspotSetup;
using test::Image;
using test::JobFile;
using test::JobImage;
using test::ScratchDir;

constexpr int32_t kNX = 64, kNY = 48;

// Background of 10 counts with `spots` Gaussian spots (sigma 1 pixel, peak
// 400 counts) at the given centres.
Image spotted(uint32_t seed, const std::vector<std::array<double, 2>>& spots) {
  Image m = test::poisson_image(kNX, kNY, 10.0, seed);
  std::mt19937 rng(seed + 1000);
  for (const auto& c : spots) test::add_spot(m, c[0], c[1], 1.0, 400.0, rng);
  return m;
}

// `n` spots on a grid 16 pixels apart, away from the edges.
std::vector<std::array<double, 2>> grid_spots(int n, double dx = 0.3, double dy = 0.6) {
  std::vector<std::array<double, 2>> v;
  for (int k = 0; k < n; ++k) v.push_back({10.0 + 16.0 * (k % 4) + dx, 10.0 + 14.0 * (k / 4) + dy});
  return v;
}

void write_list(const std::vector<std::string>& lines) {
  std::ofstream list("LIST");
  for (const std::string& l : lines) list << l << '\n';
}

std::string run_job(const ColspotSetup& setup, int32_t job) {
  testing::internal::CaptureStdout();
  colspot(setup.input(), job);
  return testing::internal::GetCapturedStdout();
}

JobFile job_file(int32_t job) {
  JobFile f = test::read_job_file(job_file_name("SPOT_", job));
  EXPECT_TRUE(f.complete) << job;
  EXPECT_GE(f.cpu, 0.0f);
  EXPECT_GE(f.elapsed, 0.0f);
  return f;
}

std::vector<int32_t> positions(const JobFile& f) {
  std::vector<int32_t> v;
  for (const JobImage& m : f.images) v.push_back(m.header[0]);
  return v;
}

// Files a job may leave besides SPOT_nn.tmp.
std::vector<std::string> leftovers(const ScratchDir& dir) {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n.rfind("SCRATCH_", 0) == 0 || (n.rfind("SPOT_", 0) == 0 && n.size() == 13)) v.push_back(n);
  }
  return v;
}

TEST(ColspotJob, TenImagesInThreeJobsOfTwoThreads) {
  ScratchDir dir(true);
  ASSERT_TRUE(test::write_plain_tables(kNX, kNY));
  std::vector<std::string> list;
  for (int i = 1; i <= 10; ++i) {
    const std::string name = "i" + std::to_string(i) + ".cbf";
    ASSERT_TRUE(test::write_image(name, spotted(i, grid_spots(i % 5))));
    list.push_back(name);
  }
  write_list(list);
  ColspotSetup setup(kNX, kNY, 10, 7);
  setup.in.NJOBS = 3;
  setup.in.NTHREADS = 2;

  const std::vector<std::string> out = lines_of(run_job(setup, 1));
  const std::vector<std::string> block{"", " RESULTS FOR INDEPENDENT TASK #01",
                                       " NUMBER OF PARALLEL PROCESSES IN THIS TASK    2",
                                       " PROCESS #  1 ANALYZES IMAGES        1 ...       2",
                                       " PROCESS #  2 ANALYZES IMAGES        3 ...       4"};
  ASSERT_GE(out.size(), block.size() + 16);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 5), block);
  EXPECT_EQ(out[7], " A gliding box of size    7 X  7 pixels is centered at each image pixel.");
  EXPECT_EQ(out[10], " (pixel_value - background)/e.s.d. exceeds    5.0");
  EXPECT_EQ(out[13], " NSPOT       number of SPOTS formed from at least    1 STRONG pixels");
  EXPECT_EQ(out[out.size() - 3], " FRAME #    NBKG NSTRONG   NSPOT");
  // Task 1's images only, one line each: position, NBKG, NSTRONG, NSPOT.
  const JobFile f1 = job_file(1);
  ASSERT_EQ(positions(f1), (std::vector<int32_t>{1, 2, 3, 4}));
  for (int k = 0; k < 2; ++k) {
    const auto& h = f1.images[static_cast<size_t>(k)].header;
    std::ostringstream line;
    line << std::setw(7) << h[0] << std::setw(9) << h[1] << std::setw(8) << h[2] << std::setw(8)
         << h[3];
    EXPECT_EQ(out[out.size() - 2 + static_cast<size_t>(k)], line.str());
  }
  EXPECT_EQ(run_job(setup, 2), "");
  EXPECT_EQ(run_job(setup, 3), "");
  const JobFile f2 = job_file(2), f3 = job_file(3);
  EXPECT_EQ(positions(f2), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(positions(f3), (std::vector<int32_t>{8, 9, 10}));
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});

  // One job of one thread writes the same images and spots.
  std::vector<JobImage> jobs;
  for (const JobFile* f : {&f1, &f2, &f3}) jobs.insert(jobs.end(), f->images.begin(), f->images.end());
  setup.in.NJOBS = 1;
  setup.in.NTHREADS = 1;
  run_job(setup, 1);
  EXPECT_EQ(job_file(1).images, jobs);
  for (const JobImage& m : jobs) {
    EXPECT_EQ(m.header[3], (m.header[0] % 5)) << m.header[0];
    EXPECT_EQ(m.header[1] + m.header[2], kNX * kNY);
  }
}

// Spots of sigma 1 pixel and 400 counts over 10: one spot each, within
// 0.3 pixel of its centre; X entries of 5 move every centroid by half a
// pixel and nothing else.
TEST(ColspotJob, PlantedSpotsAreFoundAtTheirCentres) {
  ScratchDir dir(true);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> frac(-0.5, 0.5);
  std::vector<std::vector<std::array<double, 2>>> truth;
  std::vector<std::string> list;
  for (int i = 0; i < 4; ++i) {
    truth.push_back(grid_spots(12, frac(rng), frac(rng)));
    for (auto& c : truth.back()) c = {c[0] + frac(rng), c[1] + frac(rng)};
    list.push_back("s" + std::to_string(i) + ".cbf");
    ASSERT_TRUE(test::write_image(list.back(), spotted(50 + i, truth.back())));
  }
  write_list(list);
  ColspotSetup setup(kNX, kNY, 4, 6);
  setup.in.NTHREADS = 2;
  std::vector<JobImage> plain;
  for (const int32_t x_entry : {0, 5}) {
    SCOPED_TRACE(x_entry);
    ASSERT_TRUE(test::write_tables(kNX, kNY, x_entry, 0, Image(kNX, kNY, 1000),
                                           Image(kNX, kNY, 1000)));
    run_job(setup, 1);
    const JobFile f = job_file(1);
    ASSERT_EQ(f.images.size(), 4u);
    if (x_entry == 0) {
      plain = f.images;
      for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(f.images[i].spot.size(), truth[i].size());
        for (const auto& c : truth[i]) {
          int near = 0;
          for (const auto& s : f.images[i].spot) {
            near += std::hypot(s[0] - c[0], s[1] - c[1]) < 0.3;
          }
          EXPECT_EQ(near, 1) << c[0] << " " << c[1];
        }
      }
      continue;
    }
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(f.images[i].header, plain[i].header);
      ASSERT_EQ(f.images[i].spot.size(), plain[i].spot.size());
      for (size_t k = 0; k < plain[i].spot.size(); ++k) {
        EXPECT_NEAR(f.images[i].spot[k][0], plain[i].spot[k][0] + 0.5f, 1e-4);
        EXPECT_EQ(f.images[i].spot[k][1], plain[i].spot[k][1]);
        EXPECT_EQ(f.images[i].spot[k][2], plain[i].spot[k][2]);
      }
    }
  }
}

// Within a task the pixel array still holds the previous image: an image
// that is missing, larger or smaller than NX x NY keeps its place with
// zero counts; a list line's entry is its first word.
TEST(ColspotJob, MissingOrWrongSizeImagesKeepTheirPlace) {
  ScratchDir dir(true);
  ASSERT_TRUE(test::write_plain_tables(kNX, kNY));
  ASSERT_TRUE(test::write_image("a.cbf", spotted(1, grid_spots(3))));
  Image large = spotted(2, grid_spots(3));
  large.nx = kNX + 4;
  large.pixels.resize(static_cast<size_t>(large.nx * kNY), 10);
  ASSERT_TRUE(test::write_image("large.cbf", large));
  Image small = spotted(3, grid_spots(3));
  small.ny = kNY - 8;
  small.pixels.resize(static_cast<size_t>(kNX * small.ny));
  ASSERT_TRUE(test::write_image("small.cbf", small));
  write_list({"a.cbf x", "gone.cbf", "large.cbf", "  a.cbf", "small.cbf"});
  ColspotSetup setup(kNX, kNY, 5, 9);
  const std::vector<std::string> out = lines_of(run_job(setup, 1));
  const JobFile f = job_file(1);
  ASSERT_EQ(f.images.size(), 5u);
  const std::array<int32_t, 5> none{0, 0, 0, 0, 0};
  for (size_t i : {1, 2, 4}) {
    EXPECT_EQ(f.images[i].header, (std::array<int32_t, 5>{static_cast<int32_t>(i) + 1, 0, 0, 0, 0}));
  }
  EXPECT_NE(f.images[0].header, none);
  EXPECT_EQ(f.images[0].spot.size(), 3u);
  EXPECT_EQ(f.images[3], (JobImage{{4, f.images[0].header[1], f.images[0].header[2], 3, 3},
                                   f.images[0].segment, f.images[0].spot}));
  // The console: status -1 for the missing image, -2 for the wrong sizes.
  const auto at = std::find(out.begin(), out.end(),
                            " !!! ERROR !!! I/O-FLAG  =   -1 CANNOT READ ");
  ASSERT_NE(at, out.end());
  EXPECT_EQ(*(at + 1), "               ./gone.cbf");
  EXPECT_EQ(*(at + 2), "               DOES FILE EXIST AND HAS \"READ\" ACCESS ?");
  EXPECT_EQ(*(at + 4), "      2        0       0       0");
  EXPECT_EQ(std::count(out.begin(), out.end(), " !!! ERROR !!! I/O-FLAG  =   -2 CANNOT READ "), 2);
}

// Images with 0, 2 and 3 spots: with MINIMUM_NUMBER_OF_SPOTS= 3 only the
// last one passes its spots on; at 0 or below every image does.
TEST(ColspotJob, KeptCountAndMinimumNumberOfSpots) {
  ScratchDir dir(true);
  ASSERT_TRUE(test::write_plain_tables(kNX, kNY));
  for (int n : {0, 2, 3}) {
    ASSERT_TRUE(test::write_image("n" + std::to_string(n) + ".cbf", spotted(n + 7, grid_spots(n))));
  }
  write_list({"n0.cbf", "n2.cbf", "n3.cbf"});
  struct Case {
    int32_t minimum;
    std::array<int32_t, 3> kept;
  };
  for (const Case& c : {Case{3, {0, 0, 3}}, Case{0, {0, 2, 3}}, Case{-1, {0, 2, 3}}}) {
    SCOPED_TRACE(c.minimum);
    ColspotSetup setup(kNX, kNY, 3, 6);
    setup.in.MINIMUM_NUMBER_OF_SPOTS = c.minimum;
    run_job(setup, 1);
    const JobFile f = job_file(1);
    ASSERT_EQ(f.images.size(), 3u);
    const int32_t found[] = {0, 2, 3};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(f.images[i].header[3], found[i]);
      EXPECT_EQ(f.images[i].header[4], c.kept[i]);
      EXPECT_EQ(f.images[i].spot.size(), static_cast<size_t>(c.kept[i]));
    }
  }
}

// BKGINIT.cbf: -3 makes a pixel untrusted (not valid, never strong); an
// entry below 1 (under 0.01 counts) leaves it valid but without gain, so
// it is never strong either; 1 and above is an ordinary pixel.
TEST(ColspotJob, BackgroundTableMarksUntrustedAndGainlessPixels) {
  ScratchDir dir(true);
  const std::vector<std::array<double, 2>> centres{{12.4, 12.2}, {30.6, 24.3}, {50.1, 36.7}};
  ASSERT_TRUE(test::write_image("a.cbf", spotted(9, centres)));
  write_list({"a.cbf"});
  Image background(kNX, kNY, 1);
  int32_t untrusted = 0;
  for (int32_t y = 6; y <= 18; ++y)
    for (int32_t x = 6; x <= 18; ++x) {
      background.at(x, y) = -3;
      ++untrusted;
    }
  for (int32_t y = 18; y <= 30; ++y)
    for (int32_t x = 24; x <= 36; ++x) background.at(x, y) = 0;
  ASSERT_TRUE(test::write_tables(kNX, kNY, 0, 0, Image(kNX, kNY, 1000), background));
  ColspotSetup setup(kNX, kNY, 1, 5);
  run_job(setup, 1);
  const JobFile f = job_file(1);
  ASSERT_EQ(f.images.size(), 1u);
  ASSERT_EQ(f.images[0].spot.size(), 1u);
  EXPECT_NEAR(f.images[0].spot[0][0], 50.1, 0.3);
  EXPECT_NEAR(f.images[0].spot[0][1], 36.7, 0.3);
  EXPECT_EQ(f.images[0].header[1] + f.images[0].header[2], kNX * kNY - untrusted);
}

// The image at list position 1 is written, as read, to TEST000001.cbf with
// its name as header line; not by job 2, and not when it cannot be read.
TEST(ColspotJob, ControlImageOfTheFirstListPosition) {
  ScratchDir dir(true);
  ASSERT_TRUE(test::write_plain_tables(kNX, kNY));
  Image first = spotted(4, grid_spots(2));
  first.at(3, 3) = -7;  // below the lowest valid value: masked in the job, not in the copy
  ASSERT_TRUE(test::write_image("first.cbf", first));
  ASSERT_TRUE(test::write_image("second.cbf", spotted(5, grid_spots(2))));
  write_list({"first.cbf", "second.cbf"});
  ColspotSetup setup(kNX, kNY, 2, 10);
  setup.in.NJOBS = 2;
  run_job(setup, 2);
  EXPECT_FALSE(dir.exists("TEST000001.cbf"));
  run_job(setup, 1);
  ASSERT_TRUE(dir.exists("TEST000001.cbf"));
  std::vector<int32_t> pixels(static_cast<size_t>(kNX * kNY));
  std::string format = "CBF       ";
  ImageHeader h;
  ASSERT_EQ(getfrm(0, 0, "TEST000001.cbf", pixels, format, h), 0);
  EXPECT_EQ(pixels, first.pixels);
  EXPECT_NE(test::read_file("TEST000001.cbf").find("\n./first.cbf"), std::string::npos);

  std::filesystem::remove("TEST000001.cbf");
  write_list({"missing.cbf", "second.cbf"});
  setup.in.NJOBS = 1;
  run_job(setup, 1);
  EXPECT_FALSE(dir.exists("TEST000001.cbf"));
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
}

}  // namespace
}  // namespace zirp
