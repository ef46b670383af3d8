// The XYCORR step as a whole: the choice of the method by the detector's
// name, the listing and standard output, the table files, and the stops.
#include "calibration/xycorr.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "xycorr_fixture.hpp"

namespace zirp {
namespace {

using test::XycorrSetup;
using test::run_xycorr;
using test::StepRun;
using test::tables_of;
using test::ScratchDir;

TEST(XycorrMethod, ChosenByTheFirstWordOfTheDetectorName) {
  using M = XycorrMethod;
  struct Case {
    std::string detector;
    const char* brass;
    M method;
  };
  const Case cases[] = {
      {"PILATUS", "", M::Parallax},
      {"  PILATUS 6M-F", "", M::Parallax},  // first word only
      {"EIGER 16M", "", M::Parallax},
      {"EIGER2", "", M::ZeroTables},
      {"pilatus", "", M::ZeroTables},  // exact case
      {"Pilatus", "plate.cbf", M::BrassPlate},
      {"PILATUS", "plate.cbf", M::Parallax},  // a named method wins over the plate
      {"STOE", "", M::Stoe},
      {"MAR345", "", M::Spiral},
      {"MAR", "", M::Spiral},
      {"MAC", "", M::Spiral},
      {"MAR3", "", M::ZeroTables},  // neither MAR nor MAR345
      {"MAR345X", "", M::ZeroTables},
      {"SIEMENS", "", M::BrassPlate},
      {"CCDD2AM", "", M::BrassPlate},
      {"ESRF", "", M::BrassPlate},
      {"", "", M::ZeroTables},
      {"      ", "plate.cbf", M::BrassPlate},
      {"OTHER", "   ", M::ZeroTables},
      {std::string(79, ' ') + "PILATUS", "", M::ZeroTables},  // the word is cut at 80: "P"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.detector + "' '" + c.brass + "'");
    EXPECT_EQ(xycorr_method(detector_word(c.detector), c.brass), c.method);
  }
  EXPECT_EQ(detector_word("  PILATUS 6M"), "PILATUS");
  EXPECT_EQ(detector_word(std::string(79, ' ') + "PILATUS"), "P");
  EXPECT_EQ(detector_word(""), "");
}

const std::regex kBanner(
    R"( \*\*\*\*\* XYCORR \*\*\*\*\* \(VERSION TEST VERSION\)  [ 123]\d-[A-Z][a-z]{2}-\d{4})");
const std::regex kCpu(R"( cpu time used           [ \d]{7}\d\.\d sec)");
const std::regex kElapsed(R"( elapsed wall-clock time [ \d]{7}\d\.\d sec)");

// Banner, DETECTOR= line, the method's lines, the times: on standard output
// and in the listing alike.
void expect_step_lines(const std::vector<std::string>& lines, const std::string& word,
                       const std::vector<std::string>& method) {
  ASSERT_EQ(lines.size(), 9 + method.size());
  EXPECT_EQ(lines[0], "");
  EXPECT_TRUE(std::regex_match(lines[1], kBanner)) << lines[1];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], " DETECTOR=" + word);
  EXPECT_EQ(lines[4], "");
  for (size_t i = 0; i < method.size(); ++i) EXPECT_EQ(lines[5 + i], method[i]);
  const size_t t = 5 + method.size();
  EXPECT_EQ(lines[t], "");
  EXPECT_TRUE(std::regex_match(lines[t + 1], kCpu)) << lines[t + 1];
  EXPECT_TRUE(std::regex_match(lines[t + 2], kElapsed)) << lines[t + 2];
  EXPECT_EQ(lines[t + 3], "");
}

void expect_zero_tables(const XycorrSetup& d) {
  const CorrectionTables t = tables_of(d);
  EXPECT_EQ(t.X, std::vector<int32_t>(t.X.size(), 0));
  EXPECT_EQ(t.Y, std::vector<int32_t>(t.Y.size(), 0));
}

const std::string kZeroLine = " X/Y-CORRECTION LOOK-UP TABLES SET TO ZERO";

TEST(XycorrStep, AnyOtherDetectorGetsZeroTables) {
  ScratchDir dir(true);
  XycorrSetup d(10, 14, 0.1f, 0.1f);
  d.DETECTOR = "  CUSTOM 1M";
  d.in.ROFF = 0.5f;  // offsets only for the spiral scanners
  const StepRun r = run_xycorr(d);
  EXPECT_EQ(r.status, 0);
  expect_step_lines(r.out, "CUSTOM", {"", kZeroLine});
  expect_step_lines(r.listing, "CUSTOM", {"", kZeroLine});
  expect_zero_tables(d);
  const CorrectionTables t = tables_of(d);
  EXPECT_EQ(t.width(), 3);
  EXPECT_EQ(t.height(), 4);
}

// Offsets below 0.001 in magnitude count as none.
TEST(XycorrStep, SpiralOffsetsFromAThousandthOn) {
  struct Case {
    float roff, toff;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0.0005f, -0.0009f, {"", kZeroLine}},
      {0.001f,
       0.0f,
       {"", " X/Y-CORRECTION LOOK-UP TABLES FOR SPIRAL READ-OUT SCANNER",
        " USING SPIRAL OFFSETS (pixel units) TOFF=   0.000 ROFF=   0.001"}},
      {0.0f,
       -0.25f,
       {"", " X/Y-CORRECTION LOOK-UP TABLES FOR SPIRAL READ-OUT SCANNER",
        " USING SPIRAL OFFSETS (pixel units) TOFF=  -0.250 ROFF=   0.000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    ScratchDir dir(true);
    XycorrSetup d(40, 40, 0.1f, 0.1f);
    d.DETECTOR = "MAR345";
    d.in.ROFF = c.roff;
    d.in.TOFF = c.toff;
    const StepRun r = run_xycorr(d);
    EXPECT_EQ(r.status, 0);
    expect_step_lines(r.out, "MAR345", c.lines);
    expect_step_lines(r.listing, "MAR345", c.lines);
  }
}

// The model's lines go to the listing only.
TEST(XycorrStep, StoeParametersAreListedOnlyInTheListing) {
  ScratchDir dir(true);
  XycorrSetup d(43, 43, 0.1f, 0.1f);
  d.DETECTOR = "STOE";
  d.in.STOE_CALIBRATION_PARAMETERS = {1e-6f, -1e-6f, 0, 0, 0, 0, 0, 1e-6f};
  StepRun r = run_xycorr(d);
  EXPECT_EQ(r.status, 0);
  expect_step_lines(r.out, "STOE", {});
  expect_step_lines(r.listing, "STOE", {"", kZeroLine});
  expect_zero_tables(d);

  d.in.STOE_CALIBRATION_PARAMETERS = {0.4f, 0, -1.25f, 0, 0, 0, 0, 2e-6f};
  d.in.detector.DETECTOR_DISTANCE = -120.5f;
  r = run_xycorr(d);
  EXPECT_EQ(r.status, 0);
  expect_step_lines(r.out, "STOE", {});
  expect_step_lines(
      r.listing, "STOE",
      {"", " DETECTOR_DISTANCE=  -120.500", " STOE_CALIBRATION_PARAMETERS=",
       "  DEL_R     DEL_H     DEL_X     DEL_Y     DEL_D     EPS_X     EPS_Y     EPS_Z",
       " " + std::string(76, '-'),
       "  0.400     0.000    -1.250     0.000     0.000     0.000     0.000     0.000"});
}

// A distance of 0 (the default), or one that DEL_D cancels, would divide by
// zero: the run stops before any table is written.
TEST(XycorrStep, StoeModelWithoutADistanceStops) {
  const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {100.0f, -100.0f}, {-50.0f, -50.0f}};
  for (auto [distance, del_d] : cases) {
    SCOPED_TRACE(distance);
    ScratchDir dir(true);
    XycorrSetup d(43, 43, 0.1f, 0.1f);
    d.DETECTOR = "STOE";
    d.in.detector.DETECTOR_DISTANCE = distance;
    d.in.STOE_CALIBRATION_PARAMETERS = {0.4f, 0, 0, 0, del_d, 0, 0, 0};
    const StepRun r = run_xycorr(d);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), "  !!! ERROR !!! ILLEGAL DETECTOR PARAMETER VALUES.");
    ASSERT_FALSE(r.listing.empty());
    EXPECT_EQ(r.listing.back(), "  !!! ERROR !!! ILLEGAL DETECTOR PARAMETER VALUES.");
    EXPECT_FALSE(dir.exists("X-CORRECTIONS.cbf"));
    EXPECT_FALSE(dir.exists("Y-CORRECTIONS.cbf"));
  }
}

// A blank detector name with a plate image chooses the brass-plate method.
TEST(XycorrStep, BlankDetectorWithPlateImageTakesTheBrassPlate) {
  ScratchDir dir(true);
  XycorrSetup d(10, 10, 0.1f, 0.1f);
  d.DETECTOR = "";
  d.BRASS_PLATE_IMAGE = "plate.cbf";
  const StepRun r = run_xycorr(d);
  EXPECT_NE(r.status, 0);
  ASSERT_GE(r.out.size(), 7u);
  EXPECT_TRUE(std::regex_match(r.out[1], kBanner));
  EXPECT_EQ(r.out[3], " DETECTOR=");
  EXPECT_EQ(r.out[6], " SPATIAL CORRECTIONS ARE DERIVED FROM ");
  EXPECT_EQ(r.out.back(), "  !!! ERROR !!! CANNOT CALCULATE X/Y-CORRECTIONS");
}

// Files that cannot be written: a folder in the way. The tables of an
// earlier run stay as they were, both of them: a new X table never stands
// beside an old Y table.
TEST(XycorrStep, UnwritableFilesStopTheRun) {
  const std::pair<const char*, const char*> cases[] = {
      {"XYCORR.LP", "  !!! ERROR !!! CANNOT OPEN \"XYCORR.LP\""},
      {"X-CORRECTIONS.cbf", "  !!! ERROR !!! CANNOT WRITE \"X-CORRECTIONS.cbf\""},
      {"Y-CORRECTIONS.cbf", "  !!! ERROR !!! CANNOT WRITE \"Y-CORRECTIONS.cbf\""},
  };
  const char* tables[] = {"X-CORRECTIONS.cbf", "Y-CORRECTIONS.cbf"};
  for (auto [name, line] : cases) {
    SCOPED_TRACE(name);
    ScratchDir dir(true);
    std::filesystem::create_directory(name);
    for (const char* t : tables)
      if (std::string(t) != name) dir.write(t, std::string("earlier ") + t);
    XycorrSetup d(10, 10, 0.1f, 0.1f);
    d.DETECTOR = "MAR";
    const StepRun r = run_xycorr(d);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), line);
    for (const char* t : tables) {
      if (std::string(t) == name) continue;
      EXPECT_EQ(test::read_file(dir.file(t)), std::string("earlier ") + t) << t;
      EXPECT_FALSE(dir.exists(std::string(t) + ".new")) << t;
    }
  }
}

}  // namespace
}  // namespace zirp
