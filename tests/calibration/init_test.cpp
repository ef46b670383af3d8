// The INIT step as a whole, in child processes inside scratch folders: the
// three tables of a synthetic run against its truth, the listing as laid
// out, the dark-current table's sources, and the stops.
#include "calibration/init.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>

#include "init_fixture.hpp"

namespace zirp {
namespace {

using test::InitRun;
using test::InitSetup;
using test::Patch;
using test::SyntheticRun;
using test::table;
using test::ScratchDir;

size_t at(int32_t nx, int32_t x, int32_t y) { return static_cast<size_t>(y - 1) * nx + (x - 1); }

int count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Eleven images: ten of the run and image 11 at half the width. Patch A is
// invalid on 8 of the 10 counted images (untrusted: at least 10 div 2),
// patch B on 5 (kept).
TEST(InitStep, SyntheticRunGivesTheTruthsTables) {
  ScratchDir dir(true);
  SyntheticRun run;
  run.wrong_size_image = 11;
  run.patches = {Patch{90, 99, 20, 29, 8}, Patch{20, 29, 70, 79, 5}};
  run.write();
  InitSetup setup(run);
  setup.DARK_CURRENT_IMAGE = "dark.cbf";
  const InitRun r = test::run_init(setup);
  ASSERT_EQ(r.status, 0) << ::testing::PrintToString(r.out);
  EXPECT_EQ(r.out, r.listing);
  EXPECT_FALSE(dir.exists("INIT.tmp"));

  const int32_t nx = run.nx, ny = run.ny;
  const std::vector<int32_t> dark = table("BLANK.cbf", nx, ny);
  const std::vector<int32_t> gain = table("GAIN.cbf", nx, ny);
  const std::vector<int32_t> bkg = table("BKGINIT.cbf", nx, ny);
  ASSERT_FALSE(dark.empty() || gain.empty() || bkg.empty());

  std::vector<double> segment_sum(run.segments.size()), segment_n(run.segments.size());
  for (int32_t y = 1; y <= ny; ++y)
    for (int32_t x = 1; x <= nx; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const size_t i = at(nx, x, y);
      ASSERT_EQ(dark[i], SyntheticRun::dark(x, y));
      if (!setup.trusted(x, y)) {
        ASSERT_EQ(gain[i], -3);
        ASSERT_EQ(bkg[i], -3);
        continue;
      }
      const float g = run.gain(x, y);
      ASSERT_NEAR(gain[i], 1000.0 * g, 80.0 * g);
      const size_t s = x <= run.segments[0][1] ? 0 : 1;
      segment_sum[s] += gain[i];
      segment_n[s] += 1;
      const Patch& a = run.patches[0];
      if (a.x1 <= x && x <= a.x2 && a.y1 <= y && y <= a.y2) {
        ASSERT_EQ(bkg[i], -3);
      } else {
        // Dark-subtracted pixel units at the level of the first image.
        const double expected = 100.0 * g * SyntheticRun::background(x, y);
        ASSERT_NEAR(bkg[i], expected, 0.05 * expected);
      }
    }
  for (size_t s = 0; s < run.segments.size(); ++s)
    EXPECT_NEAR(segment_sum[s] / segment_n[s], 1000.0 * run.gains[s], 20.0 * run.gains[s]);

  // The image of the wrong size: its error lines and a zero table line in
  // both passes, not counted.
  EXPECT_EQ(count_of(r.listing, " !!! ERROR !!! CANNOT READ IMAGE images/img_011.cbf"), 2);
  EXPECT_EQ(count_of(r.listing, "               I/O-FLAG  =   -3"), 2);
  EXPECT_EQ(count_of(r.listing, "      11   0.000         0"), 1);
  EXPECT_EQ(count_of(r.listing, "      11     0.000     0.000         0         0         0"), 1);
  // The measured gain section as laid out.
  const auto heading = std::find(r.listing.begin(), r.listing.end(),
                                 " DETERMINATION OF THE GAIN LOOK-UP TABLE \"GAIN.cbf\"");
  ASSERT_GE(r.listing.end() - heading, 18);
  const std::vector<std::string> gain_head(heading, heading + 18);
  EXPECT_EQ(gain_head, (std::vector<std::string>{
                           " DETERMINATION OF THE GAIN LOOK-UP TABLE \"GAIN.cbf\"",
                           " " + std::string(50, '-'),
                           " GAIN LOOK-UP TABLE IS DETERMINED FROM DATA IMAGES       1      11",
                           "  *** DEFINITION OF SYMBOLS ***",
                           "  GAIN     = MEAN OF THE GAIN-VALUES ON DATA IMAGE",
                           "             \"GAIN\" RELATES POISSON-DISTRIBUTED X-RAY COUNTS",
                           "             TO DATA IMAGE PIXEL VALUES SUCH THAT",
                           "             GAIN * X-RAY COUNTS = PIXEL VALUE - DARK CURRENT",
                           " MGAIN     = NUMBER OF SAMPLING POINTS ON DATA IMAGE",
                           "             USED FOR DETERMINATION OF GAIN",
                           " I/O-FLAG  = ERROR CODE AFTER ACCESSING DATA IMAGE ",
                           "              0: NO ERROR",
                           "             -1: CANNOT OPEN OR READ IMAGE FILE",
                           "             -3: WRONG DATA FORMAT",
                           "",
                           " FRAME #    GAIN     MGAIN",
                           "",
                           "       1   " + gain_head[17].substr(11),
                       }));
  const auto number = std::find_if(heading, r.listing.end(), [](const std::string& l) {
    return l.rfind(" NUMBER OF GAIN VALUES IN TABLE", 0) == 0;
  });
  ASSERT_GE(r.listing.end() - number, 6);
  const std::string labels[] = {
      " NUMBER OF GAIN VALUES IN TABLE           ", " MEAN GAIN VALUE                          ",
      " MINIMUM GAIN VALUE IN TABLE              ", " MAXIMUM GAIN VALUE IN TABLE              "};
  const std::regex field(R"( *\d+(\.\d{4})?)");
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(number[k].substr(0, 42), labels[k]);
    EXPECT_EQ(number[k].size(), 52u);
    EXPECT_TRUE(std::regex_match(number[k].substr(42), field)) << number[k];
  }
  EXPECT_EQ(number[4], "");
  EXPECT_EQ(number[5], "");
  EXPECT_EQ(number[-1], "");
  const std::regex counted_gain(R"(      10   [23]\.\d{3} +\d+)");
  EXPECT_TRUE(std::any_of(r.listing.begin(), r.listing.end(), [&](const std::string& l) {
    return std::regex_match(l, counted_gain);
  }));
}

// GAIN= 0 and 1000 measure the table as the default does; 2.5 sets it.
TEST(InitStep, GainKeywordSelectsTheMeasuredOrTheConstantTable) {
  ScratchDir dir(true);
  SyntheticRun run;
  run.scales.resize(3);
  run.write();
  std::string measured;
  for (float g : {-1.0f, 0.0f, 1000.0f, 2.5f}) {
    SCOPED_TRACE(g);
    InitSetup setup(run);
    setup.in.GAIN = g;
    ASSERT_EQ(test::run_init(setup).status, 0);
    const std::string bytes = test::read_file("GAIN.cbf");
    if (g == -1.0f) {
      measured = bytes;
    } else if (g < 1000.0f && g > 0.0f) {
      const std::vector<int32_t> t = table("GAIN.cbf", run.nx, run.ny);
      ASSERT_FALSE(t.empty());
      for (int32_t y = 1; y <= run.ny; ++y)
        for (int32_t x = 1; x <= run.nx; ++x)
          ASSERT_EQ(t[at(run.nx, x, y)], setup.trusted(x, y) ? 2500 : -3) << x << "," << y;
    } else {
      EXPECT_EQ(bytes, measured);
    }
  }
}

// Flat images, so every number of the listing is known: 40 x 30 pixels,
// 33 x 23 = 759 of them trusted; dark 10 (OFFSET= 10), image 1 at 110,
// image 2 missing, image 3 at 210 (scale 0.5), image 4 of another size.
TEST(InitStep, ListingAsLaidOut) {
  ScratchDir dir(true);
  std::filesystem::create_directories("images");
  test::write_zero_tables(40, 30);
  test::write_shot_numbers(4);
  ASSERT_TRUE(test::write_flat_image("images/img_001.cbf", 40, 30, 110));
  ASSERT_TRUE(test::write_flat_image("images/img_003.cbf", 40, 30, 210));
  ASSERT_TRUE(test::write_flat_image("images/img_004.cbf", 30, 40, 210));
  InitSetup setup(40, 30, 4);
  setup.in.GAIN = 2.5f;
  setup.in.OFFSET = 10.0f;
  // Shapes beyond the detector: echoed, trusting every pixel all the same.
  setup.ellipses = {{100.0f, 110.0f, 50.0f, 60.0f}};
  setup.rectangles = {{200.0f, 210.4f, 1.0f, 2.0f}};
  setup.quads = {{300.5f, 1.0f, 310.0f, 1.0f, 310.0f, 20.4f, 300.0f, -20.5f}};
  const InitRun r = test::run_init(setup);
  ASSERT_EQ(r.status, 0);

  const std::vector<std::string> expected = {
      "",
      "BANNER",
      " INPUT PARAMETER VALUES",
      " ----------------------",
      " IMAGE_DIRECTORY=images/img_???.cbf",
      " IMAGE_FORMAT=CBF       ",
      " BACKGROUND_RANGE=       1       4",
      " NBX=    3 NBY=    3",
      " MINIMUM_FRACTION_OF_BACKGROUND_REGION=   0.010",
      " TRUSTED_REGION=    0.00    1.50",
      "",
      " UNTRUSTED_ELLIPSE=   100.   110.      50.    60.   (X1,X2, Y1,Y2)",
      " UNTRUSTED_RECTANGLE=    200.   210.       1.     2.   (X1,X2, Y1,Y2)",
      " UNTRUSTED_QUADRILATERAL=   301     1     310     1     310    20     300   -21  "
      " (4 XY-pairs)",
      "",
      "",
      " DETERMINATION OF THE DARK CURRENT LOOK-UP TABLE \"BLANK.cbf\"",
      " " + std::string(59, '-'),
      "",
      " DARK CURRENT LOOK-UP TABLE IS SET CONSTANT TO       10",
      "",
      "",
      " DETERMINATION OF THE GAIN LOOK-UP TABLE \"GAIN.cbf\"",
      " " + std::string(50, '-'),
      " The TABLE is set to 1000 times a GIVEN CONSTANT     2.5000",
      "",
      "",
      " DETERMINATION OF THE BACKGROUND LOOK-UP TABLE \"BKGINIT.cbf\"",
      " " + std::string(59, '-'),
      " BACKGROUND LOOK-UP TABLE IS DETERMINED FROM DATA IMAGES       1       4",
      "",
      " *** DEFINITION OF SYMBOLS ***",
      " SCALE     = SCALING FACTOR FOR THIS DATA IMAGE",
      " COUNTS    = MEAN VALUE OF BACKGROUND PIXELS IN DATA IMAGE.",
      " MBKG      = NUMBER OF BACKGROUND PIXELS ON DATA IMAGE",
      "             WITHIN 3.0 S.D. OF ESTIMATED BACKGROUND",
      " MSCALE    = NUMBER OF BACKGROUND PIXELS ON DATA IMAGE USED FOR",
      "             DETERMINATION OF THE SCALING FACTOR",
      " MSPOT     = NUMBER OF PIXELS ON DATA IMAGE ABOVE BACKGROUND",
      " I/O-FLAG  = ERROR CODE AFTER ACCESSING DATA IMAGE ",
      "              0: NO ERROR",
      "             -1: CANNOT OPEN OR READ IMAGE FILE",
      "             -3: WRONG DATA FORMAT",
      "",
      "",
      " FRAME #    SCALE     COUNTS     MBKG    MSCALE      MSPOT",
      "       1     1.000   100.000       759         0         0",
      "",
      " !!! ERROR !!! CANNOT READ IMAGE images/img_002.cbf",
      "               I/O-FLAG  =   -1",
      "               DOES FILE EXIST AND HAS \"READ\" ACCESS ?",
      "",
      "       2     0.000     0.000         0         0         0",
      "       3     0.500   200.000       759       759         0",
      "",
      " !!! ERROR !!! CANNOT READ IMAGE images/img_004.cbf",
      "               I/O-FLAG  =   -3",
      "               DOES FILE EXIST AND HAS \"READ\" ACCESS ?",
      "",
      "       4     0.000     0.000         0         0         0",
      "",
      " NUMBER OF PIXELS USED FOR DATA COLLECTION                  759",
      " AVERAGE BACKGROUND COUNTS IN A DATA IMAGE PIXEL        100.000",
      " MINIMUM BACKGROUND VALUE                               100.000",
      " MAXIMUM BACKGROUND VALUE                               100.000",
      " BACKGROUND TABLE VALUES MULTIPLIED BY FACTOR           100.000",
      "",
      "CPU",
      "ELAPSED",
  };
  const std::regex banner(
      R"( \*\*\*\*\* INIT \*\*\*\*\* \(VERSION TEST VERSION\)  [ 123]\d-[A-Z][a-z]{2}-\d{4})");
  const std::regex cpu(R"( cpu time used           [ \d]{7}\d\.\d sec)");
  const std::regex elapsed(R"( elapsed wall-clock time [ \d]{7}\d\.\d sec)");
  for (const std::vector<std::string>* lines : {&r.listing, &r.out}) {
    ASSERT_EQ(lines->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const std::string& got = (*lines)[i];
      if (expected[i] == "BANNER")
        EXPECT_TRUE(std::regex_match(got, banner)) << got;
      else if (expected[i] == "CPU")
        EXPECT_TRUE(std::regex_match(got, cpu)) << got;
      else if (expected[i] == "ELAPSED")
        EXPECT_TRUE(std::regex_match(got, elapsed)) << got;
      else
        EXPECT_EQ(got, expected[i]) << "line " << i + 1;
    }
  }

  const std::vector<int32_t> blank = table("BLANK.cbf", 40, 30);
  EXPECT_EQ(blank, std::vector<int32_t>(1200, 10));
  const std::vector<int32_t> gain = table("GAIN.cbf", 40, 30);
  const std::vector<int32_t> bkg = table("BKGINIT.cbf", 40, 30);
  ASSERT_FALSE(gain.empty() || bkg.empty());
  for (int32_t y = 1; y <= 30; ++y)
    for (int32_t x = 1; x <= 40; ++x) {
      const bool trusted = setup.trusted(x, y);
      EXPECT_EQ(gain[at(40, x, y)], trusted ? 2500 : -3);
      EXPECT_EQ(bkg[at(40, x, y)], trusted ? 10000 : -3);
    }
  EXPECT_FALSE(dir.exists("INIT.tmp"));
}

// A folder with the correction tables, SHOTNUMBERS for images 1..3 and
// flat images 1 and 3 (value 110) of a 40 x 30 detector.
void flat_run() {
  std::filesystem::create_directories("images");
  test::write_zero_tables(40, 30);
  test::write_shot_numbers(3);
  test::write_flat_image("images/img_001.cbf", 40, 30, 110);
  test::write_flat_image("images/img_003.cbf", 40, 30, 110);
}

std::string error_line(const std::string& message) { return "  !!! ERROR !!! " + message; }

const std::vector<std::string> kTables{"BLANK.cbf", "GAIN.cbf", "BKGINIT.cbf"};

// Tables of an earlier run in the working directory.
void write_earlier_tables(ScratchDir& dir) {
  for (const std::string& t : kTables) dir.write(t, "an earlier " + t);
}

// Every table but `except` holds the earlier run's bytes, and no temporary
// file is left.
void expect_earlier_tables(ScratchDir& dir, const std::string& except = "") {
  for (const std::string& t : kTables) {
    if (t != except) {
      EXPECT_TRUE(test::read_file(t) == "an earlier " + t) << t << " changed";
    }
    EXPECT_FALSE(dir.exists(t + ".new")) << t;
  }
}

// Every stop: its line last on standard output and in the listing, a
// non-zero status, and the tables of the earlier run as they were, also
// those the step had made before it stopped.
TEST(InitStep, StopsWithOneLineAndNoTableChanged) {
  struct Case {
    const char* what;
    std::function<void(InitSetup&)> set;
    std::string last;
    int read_errors;  // image read-error blocks before the stop
  };
  const std::string unavailable = error_line("SPECIFIED DATA IMAGES UNAVAILABLE");
  const std::string illegal_image = error_line("ILLEGAL IMAGE-NAME CONSTRUCT");
  const std::string no_list = error_line("CANNOT OPEN OR READ \"SHOTNUMBERS\"");
  auto list = [](const char* text) { return [text](InitSetup&) { std::ofstream("SHOTNUMBERS") << text; }; };
  auto constant_gain = [](InitSetup& s) { s.in.GAIN = 2.0f; };
  const Case cases[] = {
      {"an empty background range, before the mask",
       [](InitSetup& s) {
         s.in.BACKGROUND_RANGE = {1, 0};
         std::filesystem::remove("X-CORRECTIONS.cbf");
       },
       unavailable, 0},
      {"no correction tables", [](InitSetup&) { std::filesystem::remove("Y-CORRECTIONS.cbf"); },
       error_line("CANNOT READ \"X,Y-CORRECTIONS.cbf\""), 0},
      {"a blank list line", list("     1\n   \n     3\n"), illegal_image, 0},
      {"no image list", [](InitSetup&) { std::filesystem::remove("SHOTNUMBERS"); }, no_list, 0},
      {"a short image list", list("     1\n     2\n"), no_list, 0},
      {"a template entry that is not a number, gain pass", list("     1\n     x\n     3\n"),
       error_line("ILLEGAL FRAME-NAME CONSTRUCT"), 0},
      {"a template entry that is not a number, background pass",
       [&](InitSetup& s) {
         constant_gain(s);
         list("     1\n     x\n     3\n")(s);
       },
       illegal_image, 0},
      {"no readable image, gain pass",
       [](InitSetup& s) { s.IMAGE_DIRECTORY = "missing/img_???.cbf"; }, unavailable, 3},
      {"no readable image, background pass",
       [&](InitSetup& s) {
         constant_gain(s);
         s.IMAGE_DIRECTORY = "missing/img_???.cbf";
       },
       unavailable, 3},
      {"flat images have no gain box, so none counts", [](InitSetup&) {}, unavailable, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir(true);
    flat_run();
    write_earlier_tables(dir);
    InitSetup setup(40, 30, 3);
    c.set(setup);
    const InitRun r = test::run_init(setup);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), c.last);
    ASSERT_FALSE(r.listing.empty());
    EXPECT_EQ(r.listing.back(), c.last);
    expect_earlier_tables(dir);
    EXPECT_EQ(count_of(r.out, "               I/O-FLAG  =   -1"), c.read_errors);
  }
}

// A table that cannot be written (here a folder of its name, so that not
// even its temporary file can be made) stops the step with its line, after
// the other two were made complete: the three are replaced together or not
// at all, and the other two keep the earlier run's bytes.
TEST(InitStep, TableThatCannotBeWrittenChangesNoTable) {
  struct Case {
    std::string table;
    std::string last;
    bool listed;  // the line also ends INIT.LP
  };
  const Case cases[] = {
      {"BLANK.cbf", error_line("CANNOT WRITE \"BLANK.cbf\""), false},
      {"GAIN.cbf", error_line("CANNOT WRITE GAIN.cbf"), true},
      {"BKGINIT.cbf", error_line("CANNOT WRITE BKGINIT.cbf"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ScratchDir dir(true);
    flat_run();
    write_earlier_tables(dir);
    std::filesystem::remove(c.table);
    std::filesystem::create_directory(c.table);
    InitSetup setup(40, 30, 3);
    setup.in.GAIN = 2.0f;
    const InitRun r = test::run_init(setup);
    EXPECT_NE(r.status, 0);
    ASSERT_FALSE(r.out.empty() || r.listing.empty());
    EXPECT_EQ(r.out.back(), c.last);
    EXPECT_EQ(r.listing.back() == c.last, c.listed);
    // The step got as far as the background summary.
    const std::string last_summary_line =
        " BACKGROUND TABLE VALUES MULTIPLIED BY FACTOR           100.000";
    EXPECT_EQ(count_of(r.out, last_summary_line), 1);
    EXPECT_TRUE(std::filesystem::is_directory(c.table));
    expect_earlier_tables(dir, c.table);
  }
}

// No pixel keeps a background (every value below the dark current): the
// summary lines, then a stop; the tables of an earlier run stay as they
// were.
TEST(InitStep, NoBackgroundAnywhereStopsWithoutWritingTheTable) {
  ScratchDir dir(true);
  flat_run();
  write_earlier_tables(dir);
  InitSetup setup(40, 30, 3);
  setup.in.GAIN = 2.0f;
  setup.in.OFFSET = 1000.0f;
  const InitRun r = test::run_init(setup);
  EXPECT_NE(r.status, 0);
  const std::vector<std::string> tail = {
      "",
      " NUMBER OF PIXELS USED FOR DATA COLLECTION                    0",
      " AVERAGE BACKGROUND COUNTS IN A DATA IMAGE PIXEL          0.000",
      " MINIMUM BACKGROUND VALUE                       ***************",
      " MAXIMUM BACKGROUND VALUE                                 0.000",
      " BACKGROUND TABLE VALUES MULTIPLIED BY FACTOR           100.000",
      error_line("CANNOT DETERMINE TABLE \"BKGINIT.cbf\""),
  };
  for (const std::vector<std::string>* lines : {&r.out, &r.listing}) {
    ASSERT_GE(lines->size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(lines->end() - tail.size(), lines->end()), tail);
  }
  expect_earlier_tables(dir);
}

// The dark-current table: the image as read, or the rounded OFFSET= when
// none is named. A named image that cannot be found, or read as a 40 x 30
// image, stops the step with a line naming it: the tables of an earlier
// run stay as they were.
TEST(InitStep, DarkCurrentTableFromTheImageOrTheOffset) {
  struct Case {
    std::string text;
    float offset;
    int32_t constant;  // -99: the image's values
    std::vector<std::string> lines;  // the section
    std::string stop;  // the step's last line; empty when it ends normally
  };
  const std::string name = " FILE NAME OF MEASURED NON-XRAY BACKGROUND IMAGE ";
  const std::string type = " FILE TYPE OF NON-XRAY BACKGROUND IMAGE ";
  auto constant = [](const char* c) {
    return std::string(" DARK CURRENT LOOK-UP TABLE IS SET CONSTANT TO ") + c;
  };
  const std::string kept = "; \"BLANK.cbf\", \"GAIN.cbf\" AND \"BKGINIT.cbf\" NOT CHANGED";
  const Case cases[] = {
      {"", 0.0f, 0, {constant("       0")}, ""},
      {"   ", 2.5f, 3, {constant("       3")}, ""},
      {"", -2.5f, -3, {constant("      -3")}, ""},
      {"  dark.cbf", 7.0f, -99, {name + "dark.cbf", type + "CBF       ", ""}, ""},
      {"dark.cbf X", 7.0f, -99, {name + "dark.cbf", type + "CBF       ", ""}, ""},  // every reader
      {"dark.cbf SMV", 7.0f, 0, {name + "dark.cbf", type + "SMV       ", ""},
       error_line("CANNOT READ DARK_CURRENT_IMAGE= dark.cbf" + kept)},
      {"images/no_such_dark.cbf", 7.0f, 0, {name + "images/no_such_dark.cbf", type + "          ", ""},
       error_line("CANNOT READ DARK_CURRENT_IMAGE= images/no_such_dark.cbf" + kept)},
      {"small.cbf", 7.0f, 0, {name + "small.cbf", type + "CBF       ", ""},
       error_line("DARK_CURRENT_IMAGE= small.cbf IS NOT A 40 BY 30 IMAGE" + kept)},
      {"short.cbf", 7.0f, 0, {name + "short.cbf", type + "CBF       ", ""},
       error_line("DARK_CURRENT_IMAGE= short.cbf IS NOT A 40 BY 30 IMAGE" + kept)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    ScratchDir dir(true);
    flat_run();
    write_earlier_tables(dir);
    std::vector<int32_t> dark(1200);
    for (size_t i = 0; i < dark.size(); ++i) dark[i] = static_cast<int32_t>(i % 37);
    fcb_write(0, "dark.cbf", {}, dark, 40, 30);
    fcb_write(0, "small.cbf", {}, std::vector<int32_t>(1200, 5), 30, 40);  // same count, other shape
    fcb_write(0, "short.cbf", {}, std::vector<int32_t>(800, 5), 40, 20);   // the width, fewer rows
    InitSetup setup(40, 30, 3);
    setup.in.GAIN = 2.0f;
    setup.DARK_CURRENT_IMAGE = c.text;
    setup.in.OFFSET = c.offset;
    const InitRun r = test::run_init(setup);
    ASSERT_FALSE(r.out.empty() || r.listing.empty());
    const auto heading = std::find(r.listing.begin(), r.listing.end(),
                                   " DETERMINATION OF THE DARK CURRENT LOOK-UP TABLE \"BLANK.cbf\"");
    ASSERT_NE(heading, r.listing.end());
    if (!c.stop.empty()) {
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.out.back(), c.stop);
      EXPECT_EQ(r.listing.back(), c.stop);
      EXPECT_EQ(std::vector<std::string>(heading + 3, r.listing.end() - 1), c.lines);
      expect_earlier_tables(dir);
      continue;
    }
    EXPECT_EQ(r.status, 0);
    const auto gain = std::find(heading, r.listing.end(),
                                " DETERMINATION OF THE GAIN LOOK-UP TABLE \"GAIN.cbf\"");
    ASSERT_NE(gain, r.listing.end());
    EXPECT_EQ(std::vector<std::string>(heading + 3, gain - 2), c.lines);
    const std::vector<int32_t> t = table("BLANK.cbf", 40, 30);
    EXPECT_EQ(t, c.constant == -99 ? dark : std::vector<int32_t>(1200, c.constant));
  }
}

}  // namespace
}  // namespace zirp
