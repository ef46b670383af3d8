// pointmap run as a user runs it: a keyword file and questions on standard
// input; answers checked against the geometry the test builds itself (the
// flat-detector formula, and for a tilted segment the pixel's position
// from the segment's own placement), the listing, errors and ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tool_fixtures.hpp"
#include "tools/point_map.hpp"

namespace zirp {
namespace {

using namespace test;
using V = std::array<double, 3>;

V add(V a, V b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V scale(double s, V a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot3(V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The order of the arguments sets the sign: the product of the x and y axes points along +z, which
// is what makes N and the third segment axis come out on the right side.
V cross3(V a, V b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// a X + b Y + c N for a frame given by its axes.
V in_frame(const std::array<V, 3>& frame, V v) {
  return add(add(scale(v[0], frame[0]), scale(v[1], frame[1])), scale(v[2], frame[2]));
}

// The text starts with a blank so that it can follow "=" directly. Nine decimals keep the rounding
// of an axis far below the 0.0051 mm allowed in expect_near.
std::string vec_text(V v) {
  char b[128];
  std::snprintf(b, sizeof b, " %.9f %.9f %.9f", v[0], v[1], v[2]);
  return b;
}

// x and y are the pixel coordinates as the program repeats them, s is the segment number and lab
// the position in mm.
struct Answer {
  double x = 0, y = 0;
  int s = 0;
  V lab{};
};

// The answer lines of a run's standard output.
std::vector<Answer> answers(const ToolRun& run) {
  std::vector<Answer> found;
  const std::string mark = " Lab coordinates (mm): ";
  for (const std::string& l : run.lines) {
    // Prompts, empty lines and error lines lack the mark and are skipped, so the size of the
    // result is the number of questions answered.
    const size_t at = l.find(mark);
    if (at == std::string::npos) continue;
    Answer a;
    // The line is cut at the mark: " 1100.00 1000.00     1" goes to head and the three coordinates
    // go to tail.
    std::istringstream head(l.substr(0, at)), tail(l.substr(at + mark.size()));
    head >> a.x >> a.y >> a.s;
    tail >> a.lab[0] >> a.lab[1] >> a.lab[2];
    found.push_back(a);
  }
  return found;
}

// Answers are printed with two decimals, so a correct value can be off by up to 0.005; the small
// rest of the tolerance leaves room for arithmetic error. The index in the message tells which
// coordinate failed.
void expect_near(V got, V want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 0.0051) << i;
}

const std::string kPrompt = " type pixel coordinates and segment number";

// Pixel (1000, 1000) is the origin and lies straight ahead at the distance of 100 mm. A step of
// 100 pixels in x at 0.1 mm gives 10.00 mm. The third question asks for segment 0, which ends the
// dialogue, so the output closes with an unanswered prompt.
TEST(Pointmap, FlatDetectorAnswersAndListing) {
  ScratchDir dir;
  dir.write("ZIRP.INP",
            "JOB= XYCORR INIT\nNX= 2000 NY= 2000 QX= 0.1 QY= 0.1 ! pixels\n"
            "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0\nDIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n"
            "ORGX= 1000 ORGY= 1000\nDETECTOR_DISTANCE= 100\n");
  const ToolRun run = run_tool("pointmap", dir, "1000 1000 1\n1100 1000 1\n0 0 0\n");
  EXPECT_EQ(run.status, 0);
  const std::string first =
      " 1000.00 1000.00     1 Lab coordinates (mm):       0.00      0.00    100.00";
  const std::string second =
      " 1100.00 1000.00     1 Lab coordinates (mm):      10.00      0.00    100.00";
  EXPECT_EQ(run.lines, (std::vector<std::string>{"", kPrompt, "", first, "", kPrompt, "", second,
                                                 "", kPrompt}));
  // The input names no segment, and the listing shows one that covers the whole detector, 1 to
  // 2000 both ways, with the detector's own axes. Values that were not given appear with their
  // defaults, such as -1.000000 for the wavelength. The answers are repeated in the listing, the
  // prompts are not.
  const std::string listing =
      "\n ***** POINTMAP *****          \n\n INPUT PARAMETER VALUES\n ----------------------\n"
      " NX=  2000  NY=  2000    QX=  0.100000  QY=  0.100000\n"
      " NUMBER OF DETECTOR SEGMENTS   1\n"
      " #    1  SEGMENT=    1 2000    1 2000  ! x1,x2,y1,y2 (pixel units)\n"
      "    SEGMENT_ORGX=      0.00   SEGMENT_ORGY=      0.00\n"
      "    SEGMENT_DISTANCE=     0.00\n"
      "    DIRECTION_OF_SEGMENT_X-AXIS=  1.000000  0.000000  0.000000\n"
      "    DIRECTION_OF_SEGMENT_Y-AXIS=  0.000000  1.000000  0.000000\n\n"
      " DIRECTION_OF_DETECTOR_X-AXIS=   1.00000   0.00000   0.00000\n"
      " DIRECTION_OF_DETECTOR_Y-AXIS=   0.00000   1.00000   0.00000\n"
      " ORGX=   1000.00  ORGY=   1000.00    DETECTOR_DISTANCE=   100.000\n"
      " ROTATION_AXIS=  0.000000  0.000000  0.000000    OSCILLATION_RANGE=    0.0000\n"
      " INCIDENT_BEAM_DIRECTION=    0.000000  0.000000  0.000000  X-RAY_WAVELENGTH=      "
      "-1.000000\n"
      " POLARIZATION_PLANE_NORMAL=  0.000000  0.000000  0.000000  FRACTION_OF_POLARIZATION=   "
      "0.500\n"
      "\n" +
      first + "\n\n" + second + "\n";
  EXPECT_EQ(read_file(dir.file("POINTMAP.LP")), listing);
}

// A tilted detector given by axes that are neither unit nor perpendicular:
// the Y-axis keeps its direction, the X-axis becomes perpendicular to it,
// and every answer is F N + QX (x - ORGX) X + QY (y - ORGY) Y.
TEST(Pointmap, TiltedDetectorFollowsTheFlatDetectorFormula) {
  // X and Y have unit length and are perpendicular for any t and u: the products sin(t) sin(u)
  // cos(u) in X . Y cancel. N is therefore a unit vector too, and the three can serve directly as
  // the expected frame.
  const double t = 0.3, u = -0.2;
  const V X{std::cos(t), std::sin(t) * std::sin(u), -std::sin(t) * std::cos(u)};
  const V Y{0.0, std::cos(u), std::sin(u)};
  const V N = cross3(X, Y);
  // The same numbers stand as text in the keyword file below, so the two places must be changed
  // together.
  const double F = 150.5, ORGX = 1234.5, ORGY = 987.25, QX = 0.172, QY = 0.15;
  ScratchDir dir;
  // The X-axis is passed as 2 X + 0.6 Y and the Y-axis as 3 Y. Taking the part along Y out of the
  // first and scaling both to unit length must give back X and Y, which the expected positions
  // use.
  dir.write("ZIRP.INP",
            "QX= 0.172 QY= 0.15 NX= 2463 NY= 2527\n"
            "DIRECTION_OF_DETECTOR_X-AXIS=" +
                vec_text(add(scale(2, X), scale(0.6, Y))) + "\nDIRECTION_OF_DETECTOR_Y-AXIS=" +
                vec_text(scale(3, Y)) + "\nORGX= 1234.5 ORGY= 987.25 DETECTOR_DISTANCE= 150.5\n");
  // The third point is the origin itself, where the answer has to be F N. The last lies outside
  // the detector, with x below 0 and y above 2527, and is still answered by the same formula.
  const std::vector<std::array<double, 2>> pixels = {
      {0, 0}, {2463, 2527}, {1234.5, 987.25}, {100.25, 2000.75}, {-50, 3000}};
  std::string questions;
  for (const auto& p : pixels)
    questions += std::to_string(p[0]) + " " + std::to_string(p[1]) + " 1\n";
  const ToolRun run = run_tool("pointmap", dir, questions + "0 0 0\n");
  EXPECT_EQ(run.status, 0);
  const std::vector<Answer> got = answers(run);
  // A missing or extra answer would pair the rest with the wrong pixels, so the counts must agree
  // before the loop.
  ASSERT_EQ(got.size(), pixels.size()) << run.out;
  for (size_t i = 0; i < pixels.size(); ++i) {
    SCOPED_TRACE(i);
    const V want = add(add(scale(F, N), scale(QX * (pixels[i][0] - ORGX), X)),
                       scale(QY * (pixels[i][1] - ORGY), Y));
    expect_near(got[i].lab, want);
  }
  const std::string listing = read_file(dir.file("POINTMAP.LP"));
  char axis[128];
  // The listing must show the X-axis after it was made perpendicular and scaled, not the values
  // typed in.
  std::snprintf(axis, sizeof axis, " DIRECTION_OF_DETECTOR_X-AXIS=%10.5f%10.5f%10.5f\n", X[0], X[1],
                X[2]);
  EXPECT_NE(listing.find(axis), std::string::npos) << listing;
}

// Two segments of a tilted detector: the second is turned about the
// detector's y-axis and raised off its plane. The test places each
// segment's pixel (0, 0) and axes itself, derives the keywords from that
// placement, and expects pixel (x, y) at origin + x QX e1 + y QY e2.
TEST(Pointmap, TwoSegmentDetector) {
  // The detector is tilted by a about the lab x-axis. ED holds its X, Y and normal as lab vectors,
  // and the third is the cross product of the first two.
  const double a = 0.35;
  const std::array<V, 3> ED = {V{1, 0, 0}, V{0, std::cos(a), std::sin(a)},
                               V{0, -std::sin(a), std::cos(a)}};
  const double F = 120, ORGX = 500.5, ORGY = 480.25, QX = 0.075, QY = 0.08;
  // Lab position of the detector's pixel (0, 0): go F along the normal, then back by ORGX and ORGY
  // pixels. Here that is 500.5 * 0.075 = 37.5375 mm in x and 480.25 * 0.08 = 38.42 mm in y.
  const V detector_origin =
      add(add(scale(F, ED[2]), scale(-ORGX * QX, ED[0])), scale(-ORGY * QY, ED[1]));
  struct Segment {
    std::array<V, 3> axes;  // in the detector frame
    V origin;               // pixel (0, 0), detector frame, from the detector's pixel (0, 0)
  };
  const double b = 0.17;
  const V e1{std::cos(b), 0, -std::sin(b)}, e2{0, 1, 0};
  // The first segment coincides with the detector. The second has its pixel (0, 0) at 600 * 0.075
  // = 45 mm in x and -10 * 0.08 = -0.8 mm in y, raised by 1.5 mm, and its x-axis is turned by b.
  const Segment segs[] = {
      {{V{1, 0, 0}, V{0, 1, 0}, V{0, 0, 1}}, V{0, 0, 0}},
      {{e1, e2, cross3(e1, e2)}, V{QX * 600, -QY * 10, 1.5}},
  };
  std::string inp =
      "NX= 1000 NY= 1000 QX= 0.075 QY= 0.08 ORGX= 500.5 ORGY= 480.25\n"
      "DETECTOR_DISTANCE= 120\nDIRECTION_OF_DETECTOR_X-AXIS=" +
      vec_text(ED[0]) + "\nDIRECTION_OF_DETECTOR_Y-AXIS=" + vec_text(ED[1]) + "\n";
  for (const Segment& s : segs) {
    char values[256];
    // With o the segment's pixel (0, 0), the keywords mean o = distance * e3 - ORGX QX e1 - ORGY
    // QY e2. The product of o with an axis therefore yields one keyword, with a minus sign for the
    // two origins. For the second segment SEGMENT_ORGY= becomes 0.8 / 0.08 = 10.
    std::snprintf(values, sizeof values,
                  "SEGMENT_ORGX= %.6f SEGMENT_ORGY= %.6f\nSEGMENT_DISTANCE= %.6f\n",
                  -dot3(s.origin, s.axes[0]) / QX, -dot3(s.origin, s.axes[1]) / QY,
                  dot3(s.origin, s.axes[2]));
    // The SEGMENT= line has to come before the values, because a segment keyword applies to the
    // segment opened last and is an error when there is none yet.
    inp += "SEGMENT= 1 500 1 1000 DIRECTION_OF_SEGMENT_X-AXIS=" + vec_text(s.axes[0]) +
           "\nDIRECTION_OF_SEGMENT_Y-AXIS=" + vec_text(s.axes[1]) + "\n" + values;
  }
  ScratchDir dir;
  dir.write("ZIRP.INP", inp);
  struct Question {
    double x, y;
    int s;
  };
  const Question questions[] = {
      {0, 0, 1}, {250.5, 333.25, 1}, {0, 0, 2}, {499, 999, 2}, {17.5, 800, 2}};
  std::string text;
  for (const Question& q : questions)
    text += std::to_string(q.x) + " " + std::to_string(q.y) + " " + std::to_string(q.s) + "\n";
  // Segment 3 does not exist in this two-segment detector, so the added question ends the dialogue
  // with status 0 and gets no answer.
  const ToolRun run = run_tool("pointmap", dir, text + "1 1 3\n");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<Answer> got = answers(run);
  ASSERT_EQ(got.size(), std::size(questions)) << run.out;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    // Segment numbers in the questions count from 1, the array from 0.
    const Segment& s = segs[questions[i].s - 1];
    // The position is built in the detector frame first; the next statement turns it into lab
    // directions and adds the detector's own pixel (0, 0).
    const V in_detector = add(s.origin, add(scale(questions[i].x * QX, s.axes[0]),
                                            scale(questions[i].y * QY, s.axes[1])));
    expect_near(got[i].lab, add(detector_origin, in_frame(ED, in_detector)));
  }
  EXPECT_NE(read_file(dir.file("POINTMAP.LP")).find(" NUMBER OF DETECTOR SEGMENTS   2\n"),
            std::string::npos);
}

TEST(Pointmap, KvoInpIsReadInsteadOfZirpInp) {
  const std::string geometry =
      "QX= 0.1 QY= 0.1 ORGX= 0 ORGY= 0\n"
      "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0\n"
      "DIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n";
  for (bool with_kvo : {true, false}) {
    SCOPED_TRACE(with_kvo);
    ScratchDir dir;
    // ZIRP.INP is present in both rounds with another distance, so the z value of the answer shows
    // which file was read: 50 with KVO.INP there, 200 without it.
    dir.write("ZIRP.INP", geometry + "DETECTOR_DISTANCE= 200\n");
    if (with_kvo) dir.write("KVO.INP", geometry + "DETECTOR_DISTANCE= 50\n");
    const ToolRun run = run_tool("pointmap", dir, "0 0 1\n");
    const std::vector<Answer> got = answers(run);
    ASSERT_EQ(got.size(), 1u) << run.out;
    // The pixel asked for is the origin, so z is the distance itself, printed as 50.00 or 200.00.
    // Both read back exactly, and no tolerance is needed.
    EXPECT_EQ(got[0].lab[2], with_kvo ? 50.0 : 200.0);
  }
}

// A segment number out of range and the end of the input both end the
// dialogue normally, with every answer in the listing.
TEST(Pointmap, DialogueEnds) {
  // answers is the count expected on standard output and again in the listing.
  struct Case {
    const char* what;
    const char* input;
    size_t answers;
  };
  // In the first row "5 6 1" stands after the question that ends the dialogue and gets no answer.
  // A question cut off by the end of the input, as in "3 4", is dropped without an error. The
  // three numbers may be spread over several lines.
  const Case cases[] = {
      {"segment 0", "1 2 1\n3 4 1\n0 0 0\n5 6 1\n", 2},
      {"negative segment", "1 2 1\n5 5 -1\n", 1},
      {"segment above NSEG", "5 5 2\n", 0},
      {"end of input", "1 2 1\n3 4 1\n", 2},
      {"end inside a question", "1 2 1\n3 4", 1},
      {"question over three lines", "1\n2\n1\n", 1},
      {"no input at all", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("ZIRP.INP",
              "QX= 0.1 QY= 0.1 ORGX= 0 ORGY= 0 DETECTOR_DISTANCE= 100\n"
              "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0 DIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n");
    const ToolRun run = run_tool("pointmap", dir, c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(answers(run).size(), c.answers);
    const std::string listing = read_file(dir.file("POINTMAP.LP"));
    size_t n = 0;
    // The search goes on one character after the last hit, so the loop counts the answers in the
    // listing and ends when no more are found.
    for (size_t at = listing.find("Lab coordinates"); at != std::string::npos;
         at = listing.find("Lab coordinates", at + 1))
      ++n;
    EXPECT_EQ(n, c.answers);
    ASSERT_FALSE(run.lines.empty());
    // A new prompt follows each answer, so the last line is the prompt that was refused or met the
    // end of the input.
    EXPECT_EQ(run.lines.back(), kPrompt);
  }
}

// Every error line, each ending the run with a non-zero status.
TEST(Pointmap, ErrorsEndNonZero) {
  const std::string axes =
      "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0\nDIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n";
  const std::string origin = "ORGX= 10 ORGY= 20\n";
  // A complete input without segments. Most cases below add one line to it to cause one error, or
  // leave out one of its parts.
  const std::string good = "QX= 0.1 QY= 0.1 DETECTOR_DISTANCE= 100\n" + axes + origin;
  const std::string seg =
      "SEGMENT= 1 10 1 10\nDIRECTION_OF_SEGMENT_X-AXIS= 1 0 0\n"
      "DIRECTION_OF_SEGMENT_Y-AXIS= 0 1 0\n";
  // The loop includes 10000 and so writes 10001 lines, one more than the maximum named in the
  // error message.
  std::string many;
  for (int i = 0; i <= 10000; ++i) many += "SEGMENT= 1 2 1 2\n";
  // The program echoes a bad line filled with blanks to 80 columns, so the expected text is
  // stretched to the same width. A longer text would be cut.
  auto padded = [](std::string s) {
    s.resize(80, ' ');
    return s;
  };
  const std::string incorrect = "  !!! ERROR !!! INCORRECT DETECTOR SPECIFICATION";
  const std::string vanishing = "  !!! ERROR !!! VANISHING CRYSTAL TO SEGMENT DISTANCE ";
  struct Case {
    const char* what;
    std::string inp;  // ZIRP.INP ("": none)
    std::vector<std::string> tail;
    std::string input = "1 1 1\n";
  };
  // Some rows rest on how lines combine. For "parallel axes" a later X-axis line replaces the one
  // in good and then points along the Y-axis. A SEGMENT_DISTANCE= of -100 added to the detector
  // distance of 100 leaves 0. "2O48" has a letter O among its digits. The last row has a valid
  // keyword file and fails at the question, hence the prompt in its tail.
  const Case cases[] = {
      {"no keyword file", "", {"  !!! ERROR !!! CANNOT READ \"KVO.INP\" nor \"ZIRP.INP\""}},
      {"two values for three",
       good + "ROTATION_AXIS= 1 0 ! short\n",
       {padded(" ROTATION_AXIS= 1 0 ! short"),
        "  !!! ERROR !!! ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE"}},
      {"unreadable value",
       "NX= 2O48\n" + good,
       {padded(" NX= 2O48"), "  !!! ERROR !!! ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE"}},
      {"10001 segments",
       many,
       {"  !!! ERROR !!! TOO MANY \"SEGMENT\" PARAMETERS",
        "                MAXIMUM NUMBER IS        10000"}},
      {"no Y-axis",
       "QX= 0.1 QY= 0.1 DETECTOR_DISTANCE= 100\nDIRECTION_OF_DETECTOR_X-AXIS= 1 0 0\n" + origin,
       {incorrect}},
      {"parallel axes", good + "DIRECTION_OF_DETECTOR_X-AXIS= 0 2 0\n", {incorrect}},
      {"segment keyword before SEGMENT=", "SEGMENT_ORGX= 5\n" + good + seg, {incorrect}},
      {"segment without an X-axis",
       good + "SEGMENT= 1 10 1 10\nDIRECTION_OF_SEGMENT_Y-AXIS= 0 1 0\n",
       {incorrect}},
      {"segment keyword twice for a segment",
       good + seg + "SEGMENT_DISTANCE= 1\nSEGMENT_DISTANCE= 2\n",
       {incorrect}},
      {"left out for the first segment, given for the second",
       good + seg + seg + "SEGMENT_DISTANCE= 2\n",
       {incorrect}},
      {"no pixel size", "DETECTOR_DISTANCE= 100\n" + axes + origin, {vanishing}},
      {"no distance", "QX= 0.1 QY= 0.1\n" + axes + origin, {vanishing}},
      {"segment plane through the crystal", good + seg + "SEGMENT_DISTANCE= -100\n", {vanishing}},
      {"no ORGX=",
       "QX= 0.1 QY= 0.1 DETECTOR_DISTANCE= 100 ORGY= 20\n" + axes,
       {"  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"ORGX=\""}},
      {"no ORGY=",
       "QX= 0.1 QY= 0.1 DETECTOR_DISTANCE= 100 ORGX= 20\n" + axes,
       {"  !!! ERROR !!! UNDEFINED VALUE OF PARAMETER \"ORGY=\""}},
      {"unreadable answer",
       good,
       {"", kPrompt, "  !!! ERROR !!! CANNOT READ PIXEL COORDINATES AND SEGMENT NUMBER"},
       "10 20 one\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (!c.inp.empty()) dir.write("ZIRP.INP", c.inp);
    const ToolRun run = run_tool("pointmap", dir, c.input);
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.lines.size(), c.tail.size()) << run.out;
    EXPECT_EQ(std::vector<std::string>(run.lines.end() - static_cast<long>(c.tail.size()),
                                       run.lines.end()),
              c.tail)
        << run.out;
    // The errors come before the first answer, even where the dialogue has already begun.
    EXPECT_TRUE(answers(run).empty());
  }
  // A listing that cannot be created.
  ScratchDir dir;
  dir.write("ZIRP.INP", good);
  // A folder of that name keeps the listing from being created as a file. The error must then be
  // the whole output, with no prompt before it.
  std::filesystem::create_directory(dir.path() / "POINTMAP.LP");
  const ToolRun run = run_tool("pointmap", dir, "1 1 1\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.lines, std::vector<std::string>{"  !!! ERROR !!! CANNOT CREATE \"POINTMAP.LP\""});
}

// What one keyword line sets.
TEST(Pointmap, KeywordLines) {
  // F and segments are compared just for lines without an error; in the other rows they are not
  // looked at.
  struct Case {
    std::string line;
    PointMapError error;
    float F;
    size_t segments;
  };
  // Of a keyword given twice in a line the first value counts, except for SEGMENT=, which opens
  // one more segment each time. An unknown keyword is passed over without an error. After 100
  // blanks the keyword ends in column 120 and is taken; after 115 it runs to column 135 and is
  // not. An empty SEGMENT= is ignored, whereas an empty DETECTOR_DISTANCE= is illegal.
  const Case cases[] = {
      {"DETECTOR_DISTANCE= 120", PointMapError::None, 120, 0},
      {"JOB= XYCORR DETECTOR_DISTANCE= 5 MAXIMUM_NUMBER_OF_JOBS= 2", PointMapError::None, 5, 0},
      {"DETECTOR_DISTANCE= 5 DETECTOR_DISTANCE= 6", PointMapError::None, 5, 0},
      {"XDETECTOR_DISTANCE= 5", PointMapError::None, 0, 0},
      {"! DETECTOR_DISTANCE= 5", PointMapError::None, 0, 0},
      {std::string(115, ' ') + "DETECTOR_DISTANCE= 7", PointMapError::None, 0, 0},
      {std::string(100, ' ') + "DETECTOR_DISTANCE= 7", PointMapError::None, 7, 0},
      {"DETECTOR_DISTANCE= x", PointMapError::IllegalValue, 0, 0},
      {"DETECTOR_DISTANCE=", PointMapError::IllegalValue, 0, 0},
      {"SEGMENT= 1 2 3 4 SEGMENT= 5 6 7 8", PointMapError::None, 0, 2},
      {"SEGMENT= 1 2 3", PointMapError::IllegalValue, 0, 1},
      {"SEGMENT=", PointMapError::None, 0, 0},
      {"SEGMENT= 1 2 3 4 SEGMENT_DISTANCE= 4", PointMapError::None, 0, 1},
      {"SEGMENT_DISTANCE= 4", PointMapError::IncorrectDetector, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PointMapInput in;
    EXPECT_EQ(take_pointmap_line(c.line, in), c.error);
    if (c.error != PointMapError::None) continue;
    EXPECT_EQ(in.detector.F, c.F);
    EXPECT_EQ(in.segments.size(), c.segments);
  }
  // Both lines go into the same input. SEGMENT_ORGY= on the second must reach the segment opened
  // on the first, so the current segment has to outlast the end of a line.
  PointMapInput in;
  ASSERT_EQ(take_pointmap_line("SEGMENT= 1 2 3 4 SEGMENT_DISTANCE= 4 SEGMENT_ORGX= 2.5", in),
            PointMapError::None);
  ASSERT_EQ(take_pointmap_line("SEGMENT_ORGY= -1 NX= 3 NY= 4 QX= 0.5 QY= 0.25", in),
            PointMapError::None);
  EXPECT_EQ(in.SEGMENT[0], (SegmentRange{1, 2, 3, 4}));
  // The values here, such as 2.5 and 0.25, are exact in binary, so the floats can be compared
  // without a tolerance.
  EXPECT_EQ(in.segments[0].fs, 4.0f);
  EXPECT_EQ(in.segments[0].orgxs, 2.5f);
  EXPECT_EQ(in.segments[0].orgys, -1.0f);
  // No axis keyword was given for this segment, so its axes must still be those of a fresh Mat3.
  EXPECT_EQ(in.segments[0].eds, Mat3{});
  EXPECT_EQ(in.NX, 3);
  EXPECT_EQ(in.NY, 4);
  EXPECT_EQ(in.QX, 0.5f);
  EXPECT_EQ(in.QY, 0.25f);
  // An origin that was left out keeps its own marker value instead of 0, since 0 is a valid
  // origin; the KVO.INP test uses it.
  EXPECT_EQ(in.detector.ORGX, kOriginNotGiven);
}

}  // namespace
}  // namespace zirp
