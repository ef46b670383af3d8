// ORGX=, ORGY= and INCIDENT_BEAM_DIRECTION= left out: the run goes as far
// as the steps that do without them and stops, with a line naming the
// keyword, before the first step that places pixels in the laboratory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.hpp"
#include "scratch_folder.hpp"
#include "support/run_program.hpp"

namespace zirp {
namespace {

using test::ScratchFolder;

TEST(MissingGeometry, RunStopsBeforeTheFirstStepThatNeedsIt) {
  struct Row {
    const char* what;
    const char* keywords;  // besides the images and the required keywords
    const char* error;     // the last line; "" when the run ends normally
    std::vector<const char*> listings;  // written before the stop
  };
  const Row rows[] = {
      {"parallax of XYCORR needs the origin",
       "JOB= XYCORR\nDETECTOR= PILATUS SENSOR_THICKNESS= 0.45\n",
       "  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"ORGX=\" AND \"ORGY=\"", {}},
      {"XYCORR without parallax does not", "JOB= XYCORR\nDETECTOR= PILATUS\n", "", {"XYCORR.LP"}},
      {"COLSPOT after XYCORR and FILTER", "JOB= COLSPOT FILTER XYCORR\nORGX= 2\n",
       "  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"ORGY=\"", {"XYCORR.LP", "FILTER.LP"}},
      {"POWDER needs the beam", "JOB= POWDER\nORGX= 2 ORGY= 2\n",
       "  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"INCIDENT_BEAM_DIRECTION=\"", {}},
      {"ZODUVA needs the origin", "JOB= ZODUVA\nORGY= 2 INCIDENT_BEAM_DIRECTION= 0 0 1\n",
       "  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"ORGX=\"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchFolder dir(false);
    ASSERT_TRUE(test::write_cbf_image((dir.path() / "img_001.cbf").string(), 16, 16));
    dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 1\n"
                          "DETECTOR_DISTANCE= 100\n" + std::string(row.keywords) +
                              test::required_keywords_and_pixel_size());
    const test::ProgramRun run =
        test::run_program(std::string(ZIRP_BINARY_DIR) + "/driver/zirp_par", dir.path());
    const std::vector<std::string> lines = run.lines();
    ASSERT_FALSE(lines.empty());
    if (std::string(row.error).empty()) {
      EXPECT_EQ(run.status, 0) << lines.back();
    } else {
      EXPECT_NE(run.status, 0);
      EXPECT_EQ(lines.back(), row.error);
    }
    for (const char* listing : row.listings) EXPECT_TRUE(dir.exists(listing)) << listing;
    for (const char* later : {"COLSPOT.LP", "POWDER.LP", "ZODUVA.LP"}) {
      EXPECT_FALSE(dir.exists(later)) << later;
    }
  }
}

}  // namespace
}  // namespace zirp
