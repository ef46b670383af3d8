// The programs zirp and zirp_par run as a user runs them: in a folder of
// their own, no arguments, output on standard output, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "calibration/init_fixture.hpp"
#include "image/cbf_writer.hpp"
#include "image_fixtures.hpp"
#include "scratch_folder.hpp"
#include "support/run_program.hpp"
#include "support/whole_files.hpp"
#include "tests/calibration/brass_plate_image.hpp"

namespace zirp {
namespace {

using test::ScratchFolder;

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::vector<std::string> lines;
};

// Starts `program` of the build in `folder` with no arguments and collects
// its standard output.
Outcome run_program(const std::string& program, const std::filesystem::path& folder) {
  const test::ProgramRun run =
      test::run_program(std::string(ZIRP_BINARY_DIR) + "/driver/" + program, folder);
  return {run.status, run.lines()};
}

Outcome run_program(const std::string& program, const ScratchFolder& dir) {
  return run_program(program, dir.path());
}

const std::regex kBanner(
    R"( \*\*\*\*\* ZIRP \*\*\*\*\* \(VERSION Mar 30, 2022  BUILT=20220330\)  [ 123]\d-[A-Z][a-z]{2}-\d{4})");

// The lines after the banner (blank line, banner, blank line).
std::vector<std::string> after_banner(const Outcome& o) {
  EXPECT_GE(o.lines.size(), 3u);
  if (o.lines.size() < 3) return {};
  EXPECT_EQ(o.lines[0], "");
  EXPECT_TRUE(std::regex_match(o.lines[1], kBanner)) << o.lines[1];
  EXPECT_EQ(o.lines[2], "");
  return {o.lines.begin() + 3, o.lines.end()};
}

TEST(Program, EmptyFolderSaysZirpInpIsMissing) {
  for (const char* program : {"zirp", "zirp_par"}) {
    SCOPED_TRACE(program);
    ScratchFolder dir(false);
    dir.write("stop", "");
    Outcome o = run_program(program, dir);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(after_banner(o),
              std::vector<std::string>{"  !!! ERROR !!! CANNOT OPEN OR READ ZIRP.INP"});
    EXPECT_FALSE(dir.exists("stop"));
  }
}

TEST(Program, MisspeltKeywordOrValueEndsWithStatus1) {
  const char* illegal = "  !!! ERROR !!! ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE";
  struct Case {
    const char* file;
    std::vector<std::string> lines;
  };
  auto padded = [](std::string s) {
    s.resize(80, ' ');
    return s;
  };
  const Case cases[] = {
      {"JOB= XYCORR\nDETECTOR_DISTANSE= 100\n", {padded(" DETECTOR_DISTANSE= 100"), illegal}},
      {"NX= 2O48 NY= 2048\n", {padded(" NX= 2O48 NY= 2048"), illegal}},
      {"FRACTION_OF_POLARIZATION= 1.05\n",
       {"  !!! ERROR !!! BAD OR UNDEFINED POLARIZATION PARAMETERS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchFolder dir(false);
    dir.write("ZIRP.INP", c.file);
    dir.write("stop", "");
    Outcome o = run_program("zirp", dir);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(after_banner(o), c.lines);
    EXPECT_FALSE(dir.exists("stop"));
  }
}

// A step of a later build ends the run with its own line and a non-zero
// status; the first step of the fixed order is the one reached. A worker
// step gets as far as its job (one job: inside the driver), after its
// listing header. The CORRECT step starts the scaling engine, which stops
// at once without INTEGRATE.HKL.
TEST(Program, StepsNotInThisBuildSaySo) {
  struct Case {
    const char* job;
    const char* step;
    bool header;
    const char* last = nullptr;  // the end line when not the not-available line
  };
  const Case cases[] = {
      {"CORRECT", "CORRECT", true, " !!! ERROR !!! CANNOT OPEN OR READ INTEGRATE.HKL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    ScratchFolder dir(false);
    ASSERT_TRUE(test::write_cbf_image((dir.path() / "img_001.cbf").string(), 4, 4));
    dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 1\nJOB= " +
                              std::string(c.job) + "\nDETECTOR_DISTANCE= 100\n" +
                              test::required_keywords_and_pixel_size());
    dir.write("SPOT.ZIRP", "img_???.cbf\n1\n 10 1 1\n    1    2.0    2.0    100.\n");
    Outcome o = run_program("zirp_par", dir);
    EXPECT_NE(o.status, 0);
    const std::vector<std::string> lines = after_banner(o);
    ASSERT_FALSE(lines.empty());
    const std::string last = c.last != nullptr
                                 ? std::string(c.last)
                                 : std::string("  !!! ERROR !!! STEP ") + c.step +
                                       " NOT AVAILABLE IN THIS BUILD";
    EXPECT_EQ(lines.back(), last);
    EXPECT_EQ(lines.size() > 1, c.header);
    if (c.header) {
      EXPECT_EQ(lines.at(1).find(std::string(" ***** ") + c.step + " ***** "), 0u);
    }
  }
}

// The POWDER step draws the spots of SPOT.ZIRP into its control image and
// writes its listing, whose NX= and NY= give the control image's size.
TEST(Program, PowderStepWritesItsControlImage) {
  ScratchFolder dir(false);
  ASSERT_TRUE(test::write_cbf_image((dir.path() / "img_001.cbf").string(), 4, 4));
  dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 1\nJOB= POWDER\n"
                        "DETECTOR_DISTANCE= 100 ORGX= 1.5 ORGY= 2.5\n"
                        "INCIDENT_BEAM_DIRECTION= 0 0 1\n" +
                            test::required_keywords_and_pixel_size());
  dir.write("SPOT.ZIRP", "img_???.cbf\n1\n 10 1 1\n    1    2.0    2.0    100.\n");
  Outcome o = run_program("zirp", dir);
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> lines = after_banner(o);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().find(" Total elapsed wall-clock time for ZIRP"), 0u);
  EXPECT_TRUE(dir.exists("POWDER.cbf"));
  std::ifstream lp(dir.path() / "POWDER.LP");
  std::stringstream text;
  text << lp.rdbuf();
  EXPECT_NE(text.str().find("\n NX=  1024  NY=  1024    QX=  0.172000  QY=  0.172000\n"),
            std::string::npos);
  EXPECT_NE(text.str().find("\n Control image POWDER.cbf generated from       1 spots\n"),
            std::string::npos);
}

// XYCORR with a brass-plate detector: HOLE_DISTANCE in mm becomes the
// pitch in pixels; both tables, FRAME.cbf and the report.
TEST(Program, BrassPlateCalibration) {
  ScratchFolder dir(false);
  test::PlateModel m;
  m.nx = m.ny = 200;
  m.centre = {100.2, 99.7};
  const test::PlateImage plate = test::make_plate(m);
  for (const char* name : {"img_001.cbf", "plate.cbf"})
    ASSERT_EQ(fcb_write(0, (dir.path() / name).string(), {}, plate.pixels, m.nx, m.ny), kCbfWritten);
  dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 1\nJOB= XYCORR\n"
                        "DETECTOR= SIEMENS BRASS_PLATE_IMAGE= plate.cbf HOLE_DISTANCE= 3.44\n"
                        "MXHOLE= 500 MNHOLE= 50 ORGX= 100 ORGY= 100 DETECTOR_DISTANCE= 100\n" +
                            test::required_keywords_and_pixel_size());
  Outcome o = run_program("zirp", dir);
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> lines = after_banner(o);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().find(" Total elapsed wall-clock time for ZIRP"), 0u);
  for (const char* name : {"X-CORRECTIONS.cbf", "Y-CORRECTIONS.cbf", "FRAME.cbf", "XYCORR.LP"})
    EXPECT_TRUE(dir.exists(name)) << name;
  EXPECT_FALSE(dir.exists("XYCORR.tmp"));
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(" GIVEN LATTICE CONSTANT OF CALIBRATION GRID    20.00 (pixel)"));
  EXPECT_TRUE(has(" REFINED LATTICE CONSTANT OF CALIBRATION GRID    20.00 (pixel)"));
  const std::string accepted = " NUMBER OF ACCEPTED CALIBRATION SPOTS ";
  const auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(accepted, 0) == 0; });
  ASSERT_NE(line, lines.end());
  EXPECT_EQ(std::stoul(line->substr(accepted.size())), plate.holes.size());
}

// The COLSPOT step reaches its job, which reads the calibration tables
// before any image.
TEST(Program, ColspotNeedsTheCalibrationTables) {
  ScratchFolder dir(false);
  ASSERT_TRUE(test::write_cbf_image((dir.path() / "img_001.cbf").string(), 4, 4));
  dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 1\nJOB= COLSPOT\n"
                            "DETECTOR_DISTANCE= 100 ORGX= 2 ORGY= 2 INCIDENT_BEAM_DIRECTION= 0 0 1\n" +
                            test::required_keywords_and_pixel_size());
  Outcome o = run_program("zirp_par", dir);
  EXPECT_NE(o.status, 0);
  const std::vector<std::string> lines = after_banner(o);
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines.at(1).find(" ***** COLSPOT ***** "), 0u);
  EXPECT_EQ(lines.back(), "  !!! ERROR !!! CANNOT READ \"X,Y-CORRECTIONS.cbf\"");
  EXPECT_FALSE(dir.exists("SPOT_01.tmp"));
}

// A new user's run: the images lie in a folder of their own, the first one
// compressed; the image list is written before the first step is reached,
// and the decompressed copy of the first image is gone.
TEST(Program, NewUserRunWritesTheImageListBeforeAnyStep) {
  ScratchFolder top(false);
  const std::filesystem::path images = top.path() / "images";
  const std::filesystem::path run = top.path() / "run";
  std::filesystem::create_directory(images);
  std::filesystem::create_directory(run);
  for (int n = 1; n <= 5; ++n)
    ASSERT_TRUE(test::write_cbf_image(
        (images / ("img_000" + std::to_string(n) + ".cbf")).string(), 16, 12));
  ASSERT_TRUE(test::gzip_file((images / "img_0001.cbf").string()));
  std::ofstream(run / "ZIRP.INP") << "NAME_TEMPLATE_OF_DATA_FRAMES= ../images/img_????.cbf\n"
                                     "DATA_RANGE= 1 5\nJOB= XYCORR\n"
                                  << test::required_keywords_and_pixel_size();
  Outcome o = run_program("zirp", run);
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> lines = after_banner(o);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().find(" Total elapsed wall-clock time for ZIRP"), 0u);
  std::ifstream list(run / "SHOTNUMBERS");
  std::stringstream text;
  text << list.rdbuf();
  EXPECT_EQ(text.str(), "     1\n     2\n     3\n     4\n     5\n");
  EXPECT_FALSE(std::filesystem::exists(run / "ZIRP.tmp"));
}

// The FILTER step starts from the trusted-pixel mask, which needs the
// tables of the XYCORR step.
TEST(Program, FilterNeedsTheSpatialCorrectionTables) {
  ScratchFolder dir(false);
  ASSERT_TRUE(test::write_cbf_image((dir.path() / "img_001.cbf").string(), 16, 12));
  const std::string keywords = "NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 1\n" +
                               test::required_keywords_and_pixel_size();
  const std::string unavailable = "  !!! ERROR !!! SPATIAL CORRECTION TABLES UNAVAILABLE";
  const std::string done = " Total elapsed wall-clock time for ZIRP";
  struct Case {
    const char* job;
    const std::string& last;
    bool tables;
  };
  const Case cases[] = {{"FILTER", unavailable, false},
                        {"XYCORR FILTER", done, true},
                        {"FILTER", done, true}};  // the tables of the run before
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    dir.write("ZIRP.INP", "JOB= " + std::string(c.job) + "\n" + keywords);
    Outcome o = run_program("zirp", dir);
    EXPECT_EQ(o.status != 0, !c.tables);
    const std::vector<std::string> lines = after_banner(o);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().find(c.last), 0u) << lines.back();
    EXPECT_EQ(dir.exists("X-CORRECTIONS.cbf"), c.tables);
    EXPECT_EQ(dir.exists("Y-CORRECTIONS.cbf"), c.tables);
  }
}

TEST(Program, ImageSetErrorsEndWithStatus1) {
  struct Case {
    const char* keywords;
    bool image;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"NAME_TEMPLATE_OF_DATA_FRAMES= ../images/img_????.cbf DATA_RANGE= 1 5\n", false,
       {"", " !!! ERROR !!! Cannot access file: ../images/img_0001.cbf"}},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= ../images/img_????.cbf DATA_RANGE= 1 5\n"
       "LIB= /nonexistent/frames_plugin.so\n",
       true,
       {"  !!! ERROR !!! generic library is specified but file does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords);
    ScratchFolder top(false);
    const std::filesystem::path run = top.path() / "run";
    std::filesystem::create_directory(top.path() / "images");
    std::filesystem::create_directory(run);
    if (c.image) {
      ASSERT_TRUE(test::write_cbf_image(
          (top.path() / "images" / "img_0001.cbf").string(), 16, 12));
    }
    std::ofstream(run / "ZIRP.INP") << c.keywords
                                    << test::required_keywords_and_pixel_size();
    Outcome o = run_program("zirp_par", run);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(after_banner(o), c.lines);
  }
}

// XYCORR and INIT on a synthetic run of one segment at gain 2 with a dark
// image: the three tables as the truth says, the same from both programs,
// no scratch file left.
TEST(Program, XycorrInitWritesTheTablesOfTheRun) {
  ScratchFolder dir(false);
  test::SyntheticRun run;
  run.segments = {{1, run.nx, 1, run.ny}};
  run.gains = {2.0f};
  run.scales.resize(4);
  {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    run.write();
    std::filesystem::current_path(here);
  }
  dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= images/img_???.cbf DATA_RANGE= 1 4\n"
                        "JOB= XYCORR INIT\nDETECTOR_DISTANCE= 100 NX= 128 NY= 96\n"
                        "TRUSTED_REGION= 0.0 1.5 DARK_CURRENT_IMAGE= dark.cbf\n" +
                            test::required_keywords_and_pixel_size());
  std::string tables[2];
  for (int k = 0; k < 2; ++k) {
    Outcome o = run_program(k == 0 ? "zirp" : "zirp_par", dir);
    ASSERT_EQ(o.status, 0);
    EXPECT_FALSE(dir.exists("INIT.tmp"));
    EXPECT_TRUE(dir.exists("INIT.LP"));
    for (const char* name : {"BLANK.cbf", "GAIN.cbf", "BKGINIT.cbf"}) {
      std::ifstream f(dir.path() / name, std::ios::binary);
      tables[k] += std::string(std::istreambuf_iterator<char>(f), {});
    }
  }
  EXPECT_EQ(tables[0], tables[1]);
  std::vector<int32_t> gain, bkg;
  size_t nx = 0, ny = 0;
  ASSERT_TRUE(test::cbflib_read((dir.path() / "GAIN.cbf").string(), gain, nx, ny));
  ASSERT_TRUE(test::cbflib_read((dir.path() / "BKGINIT.cbf").string(), bkg, nx, ny));
  const size_t centre = 48 * 128 + 90;  // pixel (91, 49)
  EXPECT_NEAR(gain[centre], 2000, 160);
  EXPECT_NEAR(bkg[centre], 200.0 * test::SyntheticRun::background(91, 49),
              10.0 * test::SyntheticRun::background(91, 49));
  EXPECT_EQ(gain[0], -3);
  EXPECT_EQ(bkg[0], -3);
}

}  // namespace
}  // namespace zirp
