// The ZODUVA step run by zirp on a SPOT.ZIRP of simulated stills: one job
// inside the driver and three jobs of two threads started through
// forkzirp (the worker programs found on PATH) write the same SPOT.ZIRP
// and KPARM.ZIRP, with the hit images accepted and the blank ones not.
#include <gtest/gtest.h>

#include <string>

#include "driver/image_fixtures.hpp"
#include "driver/search_path.hpp"
#include "spot_list_fixture.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

TEST(ZoduvaStep, OneJobAndThreeJobsWriteTheSameFiles) {
  test::SpotListOptions o;
  o.crystal.cell = {50, 62, 74, 90, 90, 90};
  o.hits = 10;
  o.blank_every = 6;
  o.target_spots = 150;
  o.seed = 8;
  o.numbered = true;  // the image list of a name template holds numbers
  const std::vector<test::TrueImage> images = test::simulate_images(test::StillSetup(), o);
  test::ScratchDir dir(true);
  // The driver looks at the first image of the data range.
  ASSERT_TRUE(test::write_cbf_image("img_00001.cbf", 1475, 1679));
  const std::string spot_list = test::spot_list_text(images);
  const std::string input =
      "JOB= ZODUVA\nNAME_TEMPLATE_OF_DATA_FRAMES= img_?????.cbf\nDATA_RANGE= 1 " +
      std::to_string(images.size()) +
      "\nDETECTOR= PILATUS MINIMUM_VALID_PIXEL_VALUE= 0 OVERLOAD= 65000\n"
      "NX= 1475 NY= 1679 QX= 0.172 QY= 0.172 ORGX= 737 ORGY= 840 DETECTOR_DISTANCE= 150\n"
      "X-RAY_WAVELENGTH= 1.0 INCIDENT_BEAM_DIRECTION= 0 0 1\n"
      "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0 DIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n"
      "FRACTION_OF_POLARIZATION= 0.99 POLARIZATION_PLANE_NORMAL= 0 1 0\n"
      "SPACE_GROUP_NUMBER= 19 UNIT_CELL_CONSTANTS= 50 62 74 90 90 90\n";

  const std::string bin(ZIRP_BINARY_DIR);
  test::SearchPath path({bin + "/driver", bin + "/indexing"});
  std::string indexed, geometry;
  for (const auto& [jobs, threads] : {std::pair(1, 1), std::pair(3, 2)}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs of " << threads << " threads");
    dir.write("SPOT.ZIRP", spot_list);
    dir.write("ZIRP.INP", input + "MAXIMUM_NUMBER_OF_JOBS= " + std::to_string(jobs) +
                              "\nMAXIMUM_NUMBER_OF_PROCESSORS= " + std::to_string(threads) + "\n");
    const test::ProgramRun run =
        test::run_program(bin + "/driver/zirp_par", dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string listing = test::read_file("ZODUVA.LP");
    EXPECT_NE(listing.find(" number of forked ZODUVA tasks   " + std::to_string(jobs)),
              std::string::npos);
    for (const char* gone : {"zirplattice.tmp", "bin1_01.tmp", "LP_01.tmp", "LP_03.tmp"})
      EXPECT_FALSE(dir.exists(gone)) << gone;
    if (jobs == 1) {
      indexed = test::read_file("SPOT.ZIRP");
      geometry = test::read_file("KPARM.ZIRP");
      continue;
    }
    EXPECT_EQ(test::read_file("SPOT.ZIRP"), indexed);
    EXPECT_EQ(test::read_file("KPARM.ZIRP"), geometry);
  }
  const auto accepted = test::read_geometry_file(geometry);
  int hits = 0;
  for (const test::TrueImage& im : images) {
    if (!im.hit) {
      EXPECT_FALSE(accepted.contains(im.name)) << im.name;
    }
    hits += im.hit && accepted.contains(im.name);
  }
  EXPECT_GE(hits, 8);
}

}  // namespace
}  // namespace zirp
