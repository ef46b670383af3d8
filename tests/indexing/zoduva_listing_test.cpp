// The listing piece of a ZODUVA job for two images, one accepted (blocks A
// to D: clusters, reduced basis and cluster table, local indexing and
// index origin, index assignment, refined parameters, segment table,
// lattice characters, counts, verdict) and one of random spots, excluded
// (block E), against the golden file golden/two_images.lp. The golden
// file was checked line by line against the listing layouts; after a
// deliberate change it is rewritten by running this test with
// ZIRP_UPDATE_GOLDEN=1 and checked again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "indexing/zoduva.hpp"
#include "spot_list_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

TEST(ZoduvaListing, TwoImagesAsTheGoldenFile) {
  test::SpotListOptions o;
  o.crystal.cell = {50, 62, 74, 90, 90, 90};
  o.hits = 1;
  o.target_spots = 100;
  o.seed = 31;
  std::vector<test::TrueImage> images = test::simulate_images(test::StillSetup(), o);
  test::TrueImage blank;
  blank.name = "img_00002.cbf";
  for (int k = 0; k < 30; ++k) blank.spots.push_back({400.0 + 23 * k, 300.0 + 31 * k, {0, 0, 0}});
  images.push_back(blank);

  test::ScratchDir dir(true);
  dir.write("SPOT.ZIRP", test::spot_list_text(images));
  test::RunValues v(test::StillSetup(), 2);
  v.known_cell(19, {50, 62, 74, 90, 90, 90});
  v.in.NTHREADS = 2;
  zoduva(v.in, 1);
  const std::string piece = test::read_file("LP_01.tmp");

  const std::string path = std::string(ZIRP_SOURCE_DIR) + "/tests/indexing/golden/two_images.lp";
  if (std::getenv("ZIRP_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << piece;
  EXPECT_EQ(piece, test::read_file(path));
}

}  // namespace
}  // namespace zirp
