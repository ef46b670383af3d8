// ZIRP.INP lines -> stored fields or the exact error lines; the pre-scan
// counts; the whole-file reading.
#include "driver/keyword_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lib/keyword_line.hpp"
#include "driver/keyword_table.hpp"
#include "image/generic_plugin.hpp"
#include "image_fixtures.hpp"
#include "scratch_folder.hpp"

namespace zirp {
namespace {

using P = InputParameters;
using Lines = std::vector<std::string>;

// The error lines as they appear on standard output.
const std::string kIllegal = "  !!! ERROR !!! ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE";
// Follows the echoed line when a keyword that may be given once comes again on a later line, as
// with a second CLUSTER_NODES=.
const std::string kAlready = "  !!! ERROR !!! PARAMETER VALUE ALREADY DEFINED";
// Stands alone, without the echoed line. It covers a segment keyword before any SEGMENT=, one
// given twice for the same segment, and one that an earlier segment went without.
const std::string kSegments = "  !!! ERROR !!! INCORRECT SPECIFICATION OF DETECTOR SEGMENTS";

// The rejected line as echoed: a blank, then its first 79 characters, in
// 80 columns.
std::string echo(const std::string& line) {
  std::string e = " " + line.substr(0, 79);
  // Pads short lines to the full width: "NX= 5NY= 6" has 10 characters, so the echo is one blank,
  // the 10 characters and 69 blanks. A line of 79 characters or more already fills the 80 columns.
  e.resize(80, ' ');
  return e;
}

// What is left after a reading: the status of the last line read, the fields as far as they were
// filled, and the reader's marks.
struct Read {
  ParseStatus status;
  P par;
  KeywordMarks marks;
};

// Feeds the lines to one reader in order and stops at the first refusal, so fields set by earlier
// lines stay visible in the result. The processor count is passed in so that the expected values
// do not depend on the machine running the test.
Read read_lines(const Lines& lines, int32_t nproc = 8, int32_t capacity = 10) {
  Read r{{}, initial_parameters(), {}};
  // Every repeatable keyword gets the same room here. When a whole file is read, the capacities
  // are handed in by the caller instead.
  r.par.capacity.fill(capacity);
  KeywordReader reader(r.par, nproc);
  for (const std::string& l : lines) {
    r.status = reader.read_line(l);
    // Without the stop, a later good line would overwrite the status and hide the refusal.
    if (!r.status.ok()) break;
  }
  r.marks = reader.marks();
  return r;
}

// One accepted input: a label for failure messages, the lines in file order, and a check that sees
// only the filled parameters, not the marks.
struct Accepted {
  const char* what;
  Lines lines;
  std::function<void(const P&)> check;
};

// Each case gets a fresh parameter set, so a field that a case does not mention still has its
// initial value. Several checks rely on that to show that some text was not read.
TEST(KeywordReader, AcceptedLinesStoreTheirValues) {
  const Accepted cases[] = {
      {"several keywords on one line",
       {"NX= 2048 NY= 1024   QX= 0.172 QY=0.1"},
       [](const P& p) {
         EXPECT_EQ(p.NX, 2048);
         EXPECT_EQ(p.NY, 1024);
         EXPECT_FLOAT_EQ(p.QX, 0.172f);
         EXPECT_FLOAT_EQ(p.QY, 0.1f);
       }},
      {"keyword in column 1, value right after the =",
       {"NX=2048"},
       [](const P& p) { EXPECT_EQ(p.NX, 2048); }},
      {"comments, blank lines, an = only after !",
       {"! NX= 1", "", "    ", "just words ! ORGX= 5", "NY= 7 ! NX= 9 QX= 3"},
       [](const P& p) {
         // Text after the "!" is not searched for keywords, so NX and ORGX keep their initial
         // values while the NY= before the comment is stored.
         EXPECT_EQ(p.NX, 0);
         EXPECT_EQ(p.NY, 7);
         EXPECT_FLOAT_EQ(p.ORGX, -9999.9f);
       }},
      {"NX= is not found inside ORGX=",
       {"ORGX= 512.5 ORGY= 100"},
       [](const P& p) {
         EXPECT_FLOAT_EQ(p.ORGX, 512.5f);
         EXPECT_EQ(p.NX, 0);
       }},
      {"the last line wins", {"NX= 1", "NX= 2"}, [](const P& p) { EXPECT_EQ(p.NX, 2); }},
      {"comma separators",
       {"UNIT_CELL_CONSTANTS= 10,20, 30 ,90 90 120"},
       [](const P& p) {
         EXPECT_EQ(p.UNIT_CELL_CONSTANTS, (std::array<float, 6>{10, 20, 30, 90, 90, 120}));
       }},
      {"rest of line takes a following keyword",
       {"X-GEO_CORR= xcorr.pck NX= 100"},
       [](const P& p) {
         // A rest-of-line value does not use up its text. The same characters are stored in
         // X_GEO_CORR and are still searched for NX=, so both fields get a value.
         EXPECT_EQ(p.X_GEO_CORR, "xcorr.pck NX= 100");
         EXPECT_EQ(p.NX, 100);
       }},
      {"rest of line, empty",
       {"DARK_CURRENT_IMAGE="},
       [](const P& p) { EXPECT_EQ(p.DARK_CURRENT_IMAGE, ""); }},
      {"refinement words in their fixed order",
       {"REFINE(ZODUVA)= CELL ORIENTATION"},
       [](const P& p) { EXPECT_EQ(p.REFINE_ZODUVA, " ORIENTATION CELL"); }},
      {"refinement words, none",
       {"REFINE(ZODUVA)="},
       [](const P& p) { EXPECT_EQ(p.REFINE_ZODUVA, ""); }},
      {"refinement words stop at the next =, a name still counts",
       {"REFINE(ZODUVA)= CELL BEAM_DIVERGENCE= 0.5 POSITION"},
       [](const P& p) {
         // The word list runs to the next "=", so the text searched is "CELL BEAM_DIVERGENCE".
         // BEAM is found inside the keyword's name and counts, while POSITION stands behind that
         // "=" and does not. The stored order is the fixed one, hence BEAM before CELL.
         EXPECT_EQ(p.REFINE_ZODUVA, " BEAM CELL");
         EXPECT_FLOAT_EQ(p.BEAM_DIVERGENCE, 0.5f);
       }},
      {"JOB=: repeated words once, in the order given",
       {"JOB= XYCORR INIT XYCORR"},
       [](const P& p) { EXPECT_EQ(p.JOB, " XYCORR INIT"); }},
      {"JOB=: another keyword ends the list",
       {"JOB= XYCORR INIT NX= 100 REFINE(ZODUVA)= CELL"},
       [](const P& p) {
         // NX= ends the list of steps. The words after it belong to their own keywords, so CELL
         // reaches REFINE_ZODUVA and is not refused as an unknown step.
         EXPECT_EQ(p.JOB, " XYCORR INIT");
         EXPECT_EQ(p.NX, 100);
         EXPECT_EQ(p.REFINE_ZODUVA, " CELL");
       }},
      {"JOB= empty may be given again",
       {"JOB=", "JOB= FILTER"},
       [](const P& p) { EXPECT_EQ(p.JOB, " FILTER"); }},
      {"JOB= with only a comment may be given again",
       {"JOB=   ! CORECT", "JOB= FILTER"},
       [](const P& p) { EXPECT_EQ(p.JOB, " FILTER"); }},
      {"JOB= with only a comment leaves every step to run",
       {"JOB= ! XYCORR"},
       [](const P& p) { EXPECT_EQ(p.JOB, ""); }},
      {"JOB= ALL alone leaves every step to run and may be given again",
       {"JOB= ALL", "JOB= FILTER"},
       [](const P& p) { EXPECT_EQ(p.JOB, " FILTER"); }},
      {"JOB= ALL beside steps stands for every step",
       {"JOB= INIT ALL"},
       [](const P& p) {
         // Beside another word, ALL is written out as the eight steps in their fixed order. Alone
         // it leaves JOB empty, as the case before shows by accepting a second JOB= line.
         EXPECT_EQ(p.JOB, " INIT XYCORR FILTER COLSPOT POWDER ZODUVA INTEGRATE CORRECT");
       }},
      // A tab counts as a blank before the words of a word list.
      {"tab before JOB= words",
       {"JOB=\tXYCORR\tINIT"},
       [](const P& p) { EXPECT_EQ(p.JOB, " XYCORR INIT"); }},
      {"tab before refinement words",
       {"REFINE(ZODUVA)=\tCELL", "DEFAULT_REFINE_SEGMENT=\t\tPOSITION"},
       [](const P& p) {
         EXPECT_EQ(p.REFINE_ZODUVA, " CELL");
         EXPECT_EQ(p.DEFAULT_REFINE_SEGMENT, " POSITION");
       }},
      {"tab before cluster nodes",
       {"CLUSTER_NODES=\tn1\tn2"},
       [](const P& p) {
         // NNODES is derived from the list, one per word, so the two fields must change together.
         EXPECT_EQ(p.CLUSTER_NODES, " n1 n2");
         EXPECT_EQ(p.NNODES, 2);
       }},
      {"cluster nodes up to the next keyword",
       {"CLUSTER_NODES= n1 n2.lab NX= 3"},
       [](const P& p) {
         // A dot is part of a node name. The list ends where a word turns out to be a keyword, and
         // NX= is then read as usual.
         EXPECT_EQ(p.CLUSTER_NODES, " n1 n2.lab");
         EXPECT_EQ(p.NNODES, 2);
         EXPECT_EQ(p.NX, 3);
       }},
      {"repeated keyword twice on a line",
       {"EXCLUDE_DATA_RANGE= 10 19 EXCLUDE_DATA_RANGE= 50 50", "EXCLUDE_DATA_RANGE= 7 8"},
       [](const P& p) {
         // This keyword may stand twice on one line, whereas "NX= 5 NX= 6" is refused. Entries are
         // kept in reading order across lines, and the size is asserted first because the next
         // lines index the list.
         ASSERT_EQ(p.EXCLUDE_DATA_RANGE.size(), 3u);
         EXPECT_EQ(p.EXCLUDE_DATA_RANGE[1], (std::array<int32_t, 2>{50, 50}));
         EXPECT_EQ(p.EXCLUDE_DATA_RANGE[2], (std::array<int32_t, 2>{7, 8}));
       }},
      {"untrusted shapes",
       {"UNTRUSTED_ELLIPSE= 10 10.1 20 30 UNTRUSTED_QUADRILATERAL= 1 2 3 4 5 6 7 8"},
       [](const P& p) {
         // The two limits of the ellipse differ by 0.1 and are accepted; 10 and 10.05 are refused
         // in the table of rejected lines. Index 7 is the last of the eight corner numbers, so the
         // whole list was read.
         ASSERT_EQ(p.UNTRUSTED_ELLIPSE.size(), 1u);
         ASSERT_EQ(p.UNTRUSTED_QUADRILATERAL.size(), 1u);
         EXPECT_FLOAT_EQ(p.UNTRUSTED_QUADRILATERAL[0][7], 8.0f);
       }},
      {"equal resolution limits",
       {"EXCLUDE_RESOLUTION_RANGE= 3.0 3.0"},
       [](const P& p) { EXPECT_EQ(p.EXCLUDE_RESOLUTION_RANGE.size(), 1u); }},
      {"non-positive SEPMIN= keeps the value before",
       {"SEPMIN= 0", "CLUSTER_RADIUS= 5", "CLUSTER_RADIUS= -1"},
       [](const P& p) {
         // A value that is not positive is passed over without an error. SEPMIN keeps its initial
         // 7, and CLUSTER_RADIUS keeps the 5 from the line before, not its initial 3.
         EXPECT_FLOAT_EQ(p.SEPMIN, 7.0f);
         EXPECT_FLOAT_EQ(p.CLUSTER_RADIUS, 5.0f);
       }},
      {"grid points store the half-width",
       {"NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= 13"},
       [](const P& p) { EXPECT_EQ(p.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA, 6); }},
      {"polarization written again with the same values",
       {"FRACTION_OF_POLARIZATION= 0.9",
        "FRACTION_OF_POLARIZATION= 0.90 POLARIZATION_PLANE_NORMAL= 0 1 0",
        "POLARIZATION_PLANE_NORMAL= 0,1.0,-0 ! again"},
       [](const P& p) {
         // Repeats are compared as numbers, not as text, so 0.90 matches 0.9 and "0,1.0,-0"
         // matches "0 1 0", because -0 equals 0. A different value is reported with both line
         // numbers, and this comes before the range check: 0.99 followed by 1.5 is called a
         // conflict, not a bad polarization.
         EXPECT_FLOAT_EQ(p.FRACTION_OF_POLARIZATION, 0.9f);
         EXPECT_EQ(p.POLARIZATION_PLANE_NORMAL, (std::array<float, 3>{0, 1, 0}));
       }},
      {"profile fitting only switches off",
       {"PROFILE_FITTING= FALSE", "PROFILE_FITTING= TRUE"},
       [](const P& p) { EXPECT_FALSE(p.PROFILE_FITTING); }},
      {"profile fitting, one-letter word",
       {"PROFILE_FITTING= F"},
       [](const P& p) { EXPECT_TRUE(p.PROFILE_FITTING); }},
      {"processors lowered to the machine's",
       {"MAXIMUM_NUMBER_OF_PROCESSORS= 64"},
       [](const P& p) { EXPECT_EQ(p.MAXIMUM_NUMBER_OF_PROCESSORS, 8); }},
      {"directory gets its /, format word",
       {"IMAGE_DIRECTORY= ../data CBF"},
       [](const P& p) {
         // A directory without a closing "/" gets one, so that a file name can be appended. The
         // format word is padded to ten characters: CBF and seven blanks.
         EXPECT_EQ(p.IMAGE_DIRECTORY, "../data/");
         EXPECT_EQ(p.IMGFORMAT, "CBF       ");
       }},
      {"template kept as written; BRUKER is no format word",
       {"NAME_TEMPLATE_OF_DATA_FRAMES= img_??.sfrm BRUKER"},
       [](const P& p) {
         // Unlike a directory, a template gets no "/". The unknown second word is passed over
         // without an error and leaves the ten initial blanks in place.
         EXPECT_EQ(p.IMAGE_DIRECTORY, "img_??.sfrm");
         EXPECT_EQ(p.IMGFORMAT, "          ");
       }},
      {"template, other second word left to the next keyword",
       {"NAME_TEMPLATE_OF_DATA_FRAMES= a_?.cbf NX= 4"},
       [](const P& p) {
         EXPECT_EQ(p.IMAGE_DIRECTORY, "a_?.cbf");
         EXPECT_EQ(p.NX, 4);
       }},
      {"detector axes fill the frame's columns",
       {"DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0 DIRECTION_OF_DETECTOR_Y-AXIS= 0 -1 0"},
       [](const P& p) {
         // The X axis takes elements 0 to 2 and the Y axis elements 3 to 5. The last three stay
         // zero, so the third axis is not worked out while lines are read.
         EXPECT_EQ(p.ED, (std::array<float, 9>{1, 0, 0, 0, -1, 0, 0, 0, 0}));
       }},
      {"segments and their keywords, same or later lines",
       {"SEGMENT= 1 100 1 50 SEGMENT_ORGX= 5 DIRECTION_OF_SEGMENT_X-AXIS= 1 0 0",
        "DIRECTION_OF_SEGMENT_Y-AXIS= 0 1 0 SEGMENT_DISTANCE= 120 REFINE_SEGMENT=",
        "SEGMENT= 101 200 1 50", "SEGMENT_ORGX= -3"},
       [](const P& p) {
         // Segment keywords belong to the latest SEGMENT=, whichever line they stand on: the 5
         // goes to the first segment and the -3 to the second.
         ASSERT_EQ(p.NSEG, 2);
         EXPECT_EQ(p.SEGMENT[1], (std::array<int32_t, 4>{101, 200, 1, 50}));
         // An empty REFINE_SEGMENT= is an answer of its own and replaces " DEFAULT" with nothing.
         // The second segment does not mention the keyword and keeps " DEFAULT", so the two cases
         // can be told apart.
         EXPECT_EQ(p.REFINE_SEGMENT[0], "");
         EXPECT_EQ(p.REFINE_SEGMENT[1], " DEFAULT");
         EXPECT_FLOAT_EQ(p.ORGXS[0], 5.0f);
         EXPECT_FLOAT_EQ(p.ORGXS[1], -3.0f);
         EXPECT_FLOAT_EQ(p.FS[0], 120.0f);
         EXPECT_EQ(p.EDS[0], (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 0}));
       }},
      {"eight STOE words, then another keyword",
       {"STOE_CALIBRATION_PARAMETERS= 1 2 3 4 5 6 7 8.5 NX= 3"},
       [](const P& p) {
         // The eighth word must be complete and must not swallow the keyword behind it. With only
         // seven words the line is refused.
         EXPECT_FLOAT_EQ(p.STOE_CALIBRATION_PARAMETERS[7], 8.5f);
         EXPECT_EQ(p.NX, 3);
       }},
      {"words",
       {"DETECTOR= PILATUS  IMAGE_LIST= frames.lst"},
       [](const P& p) {
         // These values end at the first blank, so the next keyword is not taken into the text as
         // it would be with X-GEO_CORR=.
         EXPECT_EQ(p.DETECTOR, "PILATUS");
         EXPECT_EQ(p.IMAGE_LIST, "frames.lst");
       }},
      {"scaling keywords are accepted unread",
       {"FRIEDEL'S_LAW= FALSE MERGE= TRUE REFERENCE_DATA_SET= x.hkl"},
       [](const P&) {}},
      {"MERGE_TREE= is not MERGE=",
       {"MERGE_TREE= 0.5"},
       [](const P& p) { EXPECT_FLOAT_EQ(p.MERGE_TREE, 0.5f); }},
      {"beyond column 511 only blanks or a comment",
       {"NX= 5" + std::string(600, ' '), "NY= 7 ! " + std::string(600, 'c'),
        std::string(505, ' ') + "QX= 1 ! beyond", "QY=\t2" + std::string(600, '\t')},
       [](const P& p) {
         // Long lines pass when nothing but blanks, tabs or a comment lies past column 511. In the
         // third line, 505 blanks put "QX= 1" in columns 506 to 510, so its value is still inside
         // and the "!" falls on column 512.
         EXPECT_EQ(p.NX, 5);
         EXPECT_EQ(p.NY, 7);
         EXPECT_FLOAT_EQ(p.QX, 1.0f);
         EXPECT_FLOAT_EQ(p.QY, 2.0f);
       }},
      {"values below their range that the reader replaces or refuses later",
       {"NBX= -5 NBY= -2147483648 QX= -1 X-RAY_WAVELENGTH= 0 OVERLOAD= -7",
        "SEGMENT= 0 0 0 0 SEPMIN= -3"},
       [](const P& p) {
         // For these keywords only the upper end of the range stops a line. NBX= -5 is stored
         // although its range is [2, 100], while NBX= 1073741824 is refused.
         EXPECT_EQ(p.NBX, -5);  // 3 after the reading
         // The smallest 32-bit integer must pass unchanged; one less, -2147483649, is refused as
         // not fitting the type.
         EXPECT_EQ(p.NBY, std::numeric_limits<int32_t>::min());
         EXPECT_EQ(p.QX, -1.0f);  // from the image header
         EXPECT_EQ(p.X_RAY_WAVELENGTH, 0.0f);
         EXPECT_EQ(p.OVERLOAD, -7);
         EXPECT_EQ(p.SEGMENT[0], (std::array<int32_t, 4>{0, 0, 0, 0}));
         EXPECT_EQ(p.SEPMIN, 7.0f);  // not positive: the old value stays
       }},
  };
  for (const Accepted& c : cases) {
    // All cases share the same assertions, so the label is what tells which one failed.
    SCOPED_TRACE(c.what);
    Read r = read_lines(c.lines);
    // The message is built only on failure, when the status holds at least one line, so back() has
    // something to return. The assertion also ends the test, and the cases after a refused one are
    // not run.
    ASSERT_TRUE(r.status.ok()) << r.status.lines.back();
    c.check(r.par);
  }
}

// Where a case has several lines, only the last one is meant to be refused. The reading stops at
// the first refusal, so an earlier one would show up as a different message.
struct Rejected {
  Lines lines;
  Lines error;  // exact lines on standard output
};

TEST(KeywordReader, RejectedLinesGiveTheirMessage) {
  // Builds the common case of one line that is echoed and called illegal. It takes a std::string
  // so that the JOB= cases with a NUL byte keep their full 17 characters; a plain literal would
  // end at the NUL.
  auto illegal = [](const std::string& l) { return Rejected{{l}, {echo(l), kIllegal}}; };
  // A number outside its range is reported in a single line without an echo, because the text
  // already names the keyword, the value and the range.
  auto outside = [](const std::string& l, const std::string& text) {
    return Rejected{{l}, {"  !!! ERROR !!! " + text}};
  };
  // The lines past column 511 show what a silent cut would do. After "NX= 5" and 498 blanks, the
  // digits of NY= 123456789 begin in column 508, so a cut would leave 1234. After 482 blanks, 0.95
  // fills columns 509 to 512 and would be read as 0.9. Both would look like valid values, so the
  // reader refuses the line and gives its number.
  const Rejected cases[] = {
      illegal("NX= NY= 5"),               // NX='s value begins with NY=
      illegal("NX= 5NY= 6"),              // glued: NY= not found, 5NY= no number
      illegal("nx= 5"),                   // lower case
      illegal("NX= 5 NX= 6"),             // twice on one line
      illegal("DETECTOR_DISTANSE= 100"),  // misspelt keyword
      illegal("NX= 2O48"),                // misspelt value
      illegal("UNIT_CELL_CONSTANTS= 10 20 30"),
      illegal("NX= 2.5"),
      illegal("QX= abc"),
      illegal("NX= 99999999999"),
      illegal("QX= nan"),
      illegal("QX= inf"),
      illegal("QX= 1e39"),
      illegal("NX="),
      illegal("= 5"),
      illegal("EXCLUDE_DATA_RANGE=5"),  // no room for a value
      illegal("IMAGE_DIRECTORY= img_??"),
      illegal("NAME_TEMPLATE_OF_DATA_FRAMES= img.cbf"),
      illegal("IMAGE_LIST="),
      illegal("DETECTOR="),
      illegal("LIB="),
      illegal("MAXIMUM_NUMBER_OF_PROCESSORS= 0"),
      illegal("MAXIMUM_NUMBER_OF_PROCESSORS= 100"),
      illegal("MAXIMUM_NUMBER_OF_JOBS= 100"),
      illegal("SECONDS= -1"),
      illegal("GFRACT= 0"),
      illegal("TRUSTED_REGION= 0.5 0.5"),
      illegal("BACKGROUND_RANGE= 5 4"),
      illegal("EXCLUDE_RESOLUTION_RANGE= 2.9 3.1"),
      illegal("INCLUDE_RESOLUTION_RANGE= 0 0"),
      illegal("UNTRUSTED_ELLIPSE= 10 10.05 1 2"),
      illegal("MINIMUM_ZETA= 0.0001"),
      illegal("MINIMUM_NUMBER_OF_REFLECTIONS/SEGMENT= 9"),
      illegal("SEGMENT= 1 2 1 2 SEGMENT= 3 4 3 4"),
      illegal("NUMBER_OF_TESTED_BASIS_ORIENTATIONS= 0"),
      // Values outside their range: the keyword as written, the value as
      // read, the range.
      outside("NBX= 1073741824", "NBX= 1073741824 IS OUTSIDE THE RANGE [2, 100]"),
      outside("NX= 4 NY= 40000", "NY= 40000 IS OUTSIDE THE RANGE [1, 32767]"),
      outside("CLUSTER_RADIUS= 1e6", "CLUSTER_RADIUS= 1000000 IS OUTSIDE THE RANGE (0, 20]"),
      outside("X-RAY_WAVELENGTH= 6.5", "X-RAY_WAVELENGTH= 6.5 IS OUTSIDE THE RANGE (0, 6]"),
      outside("STRONG_PIXEL= 12.8", "STRONG_PIXEL= 12.8 IS OUTSIDE THE RANGE (-INF, 12.7]"),
      outside("MINPK= 101", "MINPK= 101 IS OUTSIDE THE RANGE [1, 100]"),
      outside("MINIMUM_ZETA= 1.5", "MINIMUM_ZETA= 1.5 IS OUTSIDE THE RANGE (1E-04, 1]"),
      outside("BEAM_DIVERGENCE= 1E30", "BEAM_DIVERGENCE= 1E+30 IS OUTSIDE THE RANGE (-INF, 90]"),
      outside("UNIT_CELL_CONSTANTS= 50 60 70 90 90 -90",
              "UNIT_CELL_CONSTANTS= -90 IS OUTSIDE THE RANGE [0, 10000]"),
      outside("DIRECTION_OF_DETECTOR_Y-AXIS= 0 1 2E6",
              "DIRECTION_OF_DETECTOR_Y-AXIS= 2000000 IS OUTSIDE THE RANGE [-1000000, 1000000]"),
      outside("EXCLUDE_RESOLUTION_RANGE= 3.9 3.8 EXCLUDE_RESOLUTION_RANGE= 2E4 3",
              "EXCLUDE_RESOLUTION_RANGE= 20000 IS OUTSIDE THE RANGE [0, 10000]"),
      outside("STOE_CALIBRATION_PARAMETERS= 1 2 3 4 5 6 7 -2E6",
              "STOE_CALIBRATION_PARAMETERS= -2000000 IS OUTSIDE THE RANGE [-1000000, 1000000]"),
      outside("DATA_RANGE= 1 100000000", "DATA_RANGE= 100000000 IS OUTSIDE THE RANGE [0, 99999999]"),
      outside("NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= 101",
              "NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= 101 IS OUTSIDE THE RANGE [1, 99]"),
      outside("MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS= 0",
              "MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS= 0 IS OUTSIDE THE RANGE [1, 1000]"),
      outside("NUMBER_OF_TESTED_BASIS_ORIENTATIONS= 10000001",
              "NUMBER_OF_TESTED_BASIS_ORIENTATIONS= 10000001 IS OUTSIDE THE RANGE [1, 10000000]"),
      outside("MAXIMUM_NUMBER_OF_SPOTS= -5",
              "MAXIMUM_NUMBER_OF_SPOTS= -5 IS OUTSIDE THE RANGE [1, 1000000]"),
      {{"SEGMENT= 1 2 1 2", "SEGMENT_DISTANCE= 1E9"},
       {"  !!! ERROR !!! SEGMENT_DISTANCE= 1000000000 IS OUTSIDE THE RANGE [-100000, 100000]"}},
      {{"JOB= XYCORR", "JOB= INIT"}, {echo("JOB= INIT"), kAlready}},
      // A JOB= word that is neither a step nor the next keyword (misspelt,
      // glued to another, lower case, holding a NUL byte) runs no step.
      illegal("JOB= CORECT"),
      illegal("JOB= INTEGRATE CORECT"),
      illegal("JOB= XYCORRINIT"),
      illegal("JOB= ZODUVA COLSPOTZODUVA INIT"),
      illegal("JOB= xycorr"),
      illegal("JOB= all"),
      illegal(std::string("JOB= XY\0CORR INIT", 17)),
      illegal(std::string("JOB= XYCORR\0 INIT", 17)),
      illegal("JOB= INIT, XYCORR"),
      // The polarization: a later line may repeat the value, not change it.
      {{"FRACTION_OF_POLARIZATION= 0.99", "", "! later", "FRACTION_OF_POLARIZATION= 0.5"},
       {"  !!! ERROR !!! FRACTION_OF_POLARIZATION= GIVEN TWICE WITH DIFFERENT VALUES"
        " (LINES 1 AND 4)"}},
      {{"FRACTION_OF_POLARIZATION= 0.99", "FRACTION_OF_POLARIZATION= 1.5"},
       {"  !!! ERROR !!! FRACTION_OF_POLARIZATION= GIVEN TWICE WITH DIFFERENT VALUES"
        " (LINES 1 AND 2)"}},
      {{"NX= 4", "POLARIZATION_PLANE_NORMAL= 0 1 0", "NY= 3 POLARIZATION_PLANE_NORMAL= 0 1 1E-6"},
       {"  !!! ERROR !!! POLARIZATION_PLANE_NORMAL= GIVEN TWICE WITH DIFFERENT VALUES"
        " (LINES 2 AND 3)"}},
      {{"FRACTION_OF_POLARIZATION= 0.99", "FRACTION_OF_POLARIZATION= abc"},
       {echo("FRACTION_OF_POLARIZATION= abc"), kIllegal}},
      {{"POLARIZATION_PLANE_NORMAL= 0 1 0", "POLARIZATION_PLANE_NORMAL= 0 1"},
       {echo("POLARIZATION_PLANE_NORMAL= 0 1"), kIllegal}},
      // Text before the comment beyond column 511 would be lost.
      {{"NX= 5", "NX= 5" + std::string(498, ' ') + "NY= 123456789"},
       {"  !!! ERROR !!! " + too_long_line_error("ZIRP.INP", 2)}},
      {{std::string(482, ' ') + "FRACTION_OF_POLARIZATION= 0.95"},
       {"  !!! ERROR !!! " + too_long_line_error("ZIRP.INP", 1)}},
      {{std::string(600, 'x') + " ! no keyword at all"},
       {"  !!! ERROR !!! " + too_long_line_error("ZIRP.INP", 1)}},
      {{"CLUSTER_NODES= a", "CLUSTER_NODES= b"}, {echo("CLUSTER_NODES= b"), kAlready}},
      {{"IMAGE_DIRECTORY= a", "NAME_TEMPLATE_OF_DATA_FRAMES= b_??"},
       {echo("NAME_TEMPLATE_OF_DATA_FRAMES= b_??"), kAlready}},
      {{"DATA_RANGE= 5 4"}, {"  !!! ERROR !!! UNSPECIFIED DATA IMAGES"}},
      {{"MINIMUM_VALID_PIXEL_VALUE= -1"}, {"  !!! ERROR !!! INVALID MINIMUM PIXEL VALUE < 0"}},
      {{"FRACTION_OF_POLARIZATION= 1.5"},
       {"  !!! ERROR !!! BAD OR UNDEFINED POLARIZATION PARAMETERS"}},
      {{"NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= 8"},
       {echo("NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= 8"),
        "  !!! ERROR !!! POSITIVE ODD NUMBER REQUIRED"}},
      {{"NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= -3"},
       {echo("NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= -3"),
        "  !!! ERROR !!! POSITIVE ODD NUMBER REQUIRED"}},
      {{"STOE_CALIBRATION_PARAMETERS= 1 2 3 4 5 6 7"},
       {"  !!! ERROR !!! CANNOT READ 'STOE_CALIBRATION_PARAMETERS='",
        "                (8 blank separated real's)"}},
      {{"DIRECTION_OF_SEGMENT_X-AXIS= 1 0 0"}, {kSegments}},
      {{"SEGMENT= 1 2 1 2", "SEGMENT_ORGX= 1", "SEGMENT_ORGX= 2"}, {kSegments}},
      {{"SEGMENT= 1 2 1 2", "SEGMENT= 3 4 3 4", "SEGMENT_DISTANCE= 1"},
       {kSegments}},  // segment 1 never got one
  };
  for (const Rejected& c : cases) {
    SCOPED_TRACE(c.lines.back());
    Read r = read_lines(c.lines);
    // The whole list is compared, so an extra, missing or reordered line fails as well as a wrong
    // text.
    EXPECT_EQ(r.status.lines, c.error);
  }
}

// Every keyword that takes numbers refuses "nan", infinities, reals too
// large for single precision and integers too large for 32 bits, wherever
// the bad value stands among its values.
TEST(KeywordReader, EveryNumberKeywordRefusesNonNumbers) {
  for (const Keyword& k : keyword_table()) {
    const bool ints = k.kind == ValueKind::Integers;
    if (!ints && k.kind != ValueKind::Reals && k.kind != ValueKind::StoeWords) continue;
    // The numbers lie just outside the types: 2147483648 and -2147483649 are one past either end
    // of 32 bits, and -3.5e38 is beyond the single precision limit of about 3.4e38. "1.5" checks
    // that a fraction is not cut to an integer.
    const std::vector<std::string> bad =
        ints ? std::vector<std::string>{"nan", "2147483648", "-2147483649", "1.5"}
             : std::vector<std::string>{"nan", "NaN", "inf", "-Infinity", "1e39", "-3.5e38"};
    // Puts the bad word in each position in turn. A keyword with three reals gives 3 x 6 = 18
    // lines, among them "ROTATION_AXIS= 5 nan 5".
    for (int at = 0; at < k.count; ++at) {
      for (const std::string& b : bad) {
        std::string line(k.name);
        for (int i = 0; i < k.count; ++i) line += " " + (i == at ? b : std::string("5"));
        Lines lines{line};
        // Without a segment to belong to, the line would be refused for that reason and would say
        // nothing about the number.
        if (k.occurs == Occurrence::SegmentPart) lines.insert(lines.begin(), "SEGMENT= 1 2 1 2");
        Read r = read_lines(lines);
        ASSERT_FALSE(r.status.ok()) << line;
        // The STOE message has a second line that describes the expected words, so its error text
        // comes first. For the other keywords the error text is the last line, after the echo
        // where there is one.
        const std::string& message =
            k.kind == ValueKind::StoeWords ? r.status.lines.front() : r.status.lines.back();
        EXPECT_NE(message.find("!!! ERROR !!!"), std::string::npos) << line;
      }
    }
  }
}

// Every keyword that takes numbers has a range, and the range takes the
// keyword's initial value, which the steps receive (or the reader
// replaces) when the file leaves the keyword out; except an initial value
// that marks the keyword as not given, which the keyword's own check
// refuses when it is typed.
TEST(KeywordReader, EveryNumberKeywordHasARangeThatTakesItsInitialValue) {
  for (const Keyword& k : keyword_table()) {
    if (k.kind != ValueKind::Integers && k.kind != ValueKind::Reals &&
        k.kind != ValueKind::StoeWords) {
      continue;
    }
    // The range is dereferenced further down, so a keyword without one has to end the test here.
    ASSERT_NE(k.range, nullptr) << k.name;
    // The initial values are copied into both types because the two checks take different ones.
    // Only the first count entries are used, since the others are not values of this keyword.
    std::vector<int32_t> ints(k.initial.begin(), k.initial.begin() + k.count);
    std::vector<float> reals(k.initial.begin(), k.initial.begin() + k.count);
    // A check returns null when it accepts the values. Anything else means that the initial value
    // would be refused if typed, so the range need not contain it.
    if ((k.int_check != nullptr && k.int_check(ints) != nullptr) ||
        (k.real_check != nullptr && k.real_check(reals) != nullptr)) {
      continue;
    }
    for (int i = 0; i < k.count; ++i) EXPECT_TRUE(k.range->takes_typed(k.initial[i])) << k.name;
  }
}

// Lines made of keyword names, numbers, words, "=", "!" and stray
// characters, fed to readers with small capacities: every line is either
// taken or refused with an error line, never anything else.
TEST(KeywordReader, RandomLinesAreTakenOrRefused) {
  // The fixed seed makes a failing trial come back on the next run. The distributions may differ
  // between standard libraries, so the lines can differ from one platform to another.
  std::mt19937 rng(20220330);
  const auto table = keyword_table();
  const std::vector<std::string> pieces = {"=",
                                           "!",
                                           ",",
                                           "/",
                                           "?",
                                           "-1",
                                           "0",
                                           "3",
                                           "1e38",
                                           "2.5",
                                           "x",
                                           "FALSE",
                                           "CBF",
                                           "INIT",
                                           "XYCORR",
                                           "a_??",
                                           "'q'",
                                           "2*",
                                           "99999999999",
                                           "\t",
                                           "   ",
                                           "POSITION",
                                           "BEAM_DIVERGENCE",
                                           "SEGMENT",
                                           "*",
                                           "\"",
                                           "-0.0e-0"};
  // Returns an index from 0 to n - 1, both included. n must be at least 1, because n - 1 would
  // wrap around for 0.
  auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (int trial = 0; trial < 300; ++trial) {
    Lines lines;
    const size_t nlines = 1 + pick(6);
    for (size_t l = 0; l < nlines; ++l) {
      std::string line;
      // Between 0 and 13 pieces, so empty lines occur too.
      const size_t nwords = pick(14);
      for (size_t w = 0; w < nwords; ++w) {
        // About one piece in three is a real keyword. With fewer, most lines would fail on the
        // first stray word and rarely get as far as the value parsing.
        if (pick(3) == 0)
          line += std::string(table[pick(table.size())].name);
        else
          line += pieces[pick(pieces.size())];
        // Leaves out the blank about one time in four, which glues pieces together as in "5NY=".
        if (pick(4) != 0) line += ' ';
      }
      lines.push_back(line);
    }
    // Room for only one to three entries makes the overflow of the repeatable keywords likely
    // within six lines.
    Read r = read_lines(lines, 4, static_cast<int32_t>(1 + pick(3)));
    if (!r.status.ok()) {
      bool has_error_line = false;
      // rfind with position 0 only looks at the start of the line, so the marker has to stand at
      // the very beginning. One such line is enough, as echoes and explanations may stand beside
      // it.
      for (const std::string& l : r.status.lines)
        has_error_line = has_error_line || l.rfind("  !!! ERROR !!! ", 0) == 0;
      EXPECT_TRUE(has_error_line) << lines.back();
    }
    // Holds after a refusal too: a line that fails halfway must not leave the count and the list
    // of segments apart.
    EXPECT_EQ(static_cast<size_t>(r.par.NSEG), r.par.SEGMENT.size());
  }
}

TEST(KeywordReader, MoreOccurrencesThanThePrescanCounted) {
  // The second line of the message: 16 blanks, the text, then 12 blanks and the digit, which puts
  // the number at the right end of 13 columns.
  const std::string max2 =
      " " + std::string(15, ' ') + "MAXIMUM NUMBER IS" + std::string(12, ' ') + "2";
  struct Case {
    Lines lines;
    Lines error;
  };
  // With room for two, the third use is refused whether it stands on the same line or on a later
  // one. The texts differ by keyword: some name the limit on a second line, and SEGMENT is quoted
  // without its "=".
  const Case cases[] = {
      {{"EXCLUDE_RESOLUTION_RANGE= 4 3 EXCLUDE_RESOLUTION_RANGE= 3 2",
        "EXCLUDE_RESOLUTION_RANGE= 2 1"},
       {"  !!! ERROR !!! TOO MANY \"EXCLUDE_RESOLUTION_RANGE=\" PARAMETERS", max2}},
      {{"SEGMENT= 1 2 1 2", "SEGMENT= 3 4 3 4", "SEGMENT= 5 6 5 6"},
       {"  !!! ERROR !!! TOO MANY \"SEGMENT\" PARAMETERS", max2}},
      {{"EXCLUDE_DATA_RANGE= 1 2 EXCLUDE_DATA_RANGE= 3 4 EXCLUDE_DATA_RANGE= 5 6"},
       {"  !!! ERROR !!! TOO MANY PARAMETERS EXCLUDE_DATA_RANGE="}},
      {{"UNTRUSTED_RECTANGLE= 1 2 3 4", "UNTRUSTED_RECTANGLE= 1 2 3 4",
        "UNTRUSTED_RECTANGLE= 1 2 3 4"},
       {"  !!! ERROR !!! TOO MANY \"UNTRUSTED_RECTANGLE=\" PARAMETERS"}},
  };
  for (const Case& c : cases) {
    Read r = read_lines(c.lines, 8, /*capacity=*/2);
    EXPECT_EQ(r.status.lines, c.error);
  }
}

TEST(KeywordReader, MarksWhatTheFileGave) {
  Read r = read_lines({"NAME_TEMPLATE_OF_DATA_FRAMES= x_??.cbf", "FRACTION_OF_POLARIZATION= 0.5",
                       "FRACTION_OF_POLARIZATION= 0.50"});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.marks.source, ImageSource::Template);
  // Each use counts, including one that repeats the same value, so the result is 2 and not 1. A
  // keyword that the file leaves out gives 0.
  EXPECT_EQ(r.marks.uses_of("FRACTION_OF_POLARIZATION="), 2);
  EXPECT_EQ(r.marks.uses_of("POLARIZATION_PLANE_NORMAL="), 0);
}

TEST(Prescan, CountsRepeatableKeywordsWithARealValue) {
  struct Case {
    const char* line;
    ArrayCounts counts;  // resolution, ellipse, rectangle, quadrilateral, segment, data range
  };
  // SEGMENT= inside REFINE_SEGMENT= is not counted, so that line gives 2 and not 3. The
  // quadrilateral, by contrast, is counted even with an X in front. The last two lines show that a
  // commented keyword and one without "=" add nothing.
  const Case cases[] = {
      {"EXCLUDE_RESOLUTION_RANGE= 3 2 EXCLUDE_RESOLUTION_RANGE= 4 3", {2, 0, 0, 0, 0, 0}},
      {"UNTRUSTED_ELLIPSE= 1 2 3 4 UNTRUSTED_RECTANGLE= 1 2 3 4", {0, 1, 1, 0, 0, 0}},
      {"XUNTRUSTED_QUADRILATERAL= 1 2 3 4 5 6 7 8", {0, 0, 0, 1, 0, 0}},  // counted without a blank
      {"SEGMENT= 1 2 3 4 SEGMENT= 5 6 7 8 REFINE_SEGMENT= POSITION", {0, 0, 0, 0, 2, 0}},
      {"EXCLUDE_DATA_RANGE= 1 2", {0, 0, 0, 0, 0, 1}},
      {"EXCLUDE_DATA_RANGE=5", {0, 0, 0, 0, 0, 0}},   // one column of value: not counted
      {"EXCLUDE_DATA_RANGE= 5", {0, 0, 0, 0, 0, 1}},  // two columns: counted
      {"! SEGMENT= 1 2 3 4", {0, 0, 0, 0, 0, 0}},
      {"SEGMENT 1 2 3 4", {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starts from zero for each case, so the comparison shows what this one line adds.
    ArrayCounts counts{};
    count_array_keywords(KeywordLine(c.line), counts);
    EXPECT_EQ(counts, c.counts) << c.line;
  }
}

TEST(Prescan, WholeFileAndMissingFile) {
  test::ScratchFolder dir;
  ArrayCounts counts{};
  // Nothing has been written to the new folder yet, so this call must report the missing file with
  // -1.
  EXPECT_EQ(ndimparm(0, counts), -1);
  dir.write("ZIRP.INP",
            "SEGMENT= 1 10 1 10\nSEGMENT= 11 20 1 10 ! two segments\n"
            "EXCLUDE_DATA_RANGE= 3 4\nEXCLUDE_DATA_RANGE= 5 6 EXCLUDE_DATA_RANGE= 7 8\n");
  EXPECT_EQ(ndimparm(0, counts), 0);
  // Counts add up over lines and within a line: the three data ranges are one from the third line
  // and two from the fourth.
  EXPECT_EQ(counts, (ArrayCounts{0, 0, 0, 0, 2, 3}));
}

TEST(ReadInputFile, MissingFileCannotBeRead) {
  test::ScratchFolder dir;
  P par;
  ArrayCounts caps{1, 1, 1, 1, 1, 1};
  ParseStatus st = read_input_file(0, caps, 1, par);
  EXPECT_EQ(st.lines, Lines{"  !!! ERROR !!! CANNOT READ ZIRP.INP"});
}

TEST(ReadInputFile, ReadsEveryLineThenTheImageSet) {
  test::ScratchFolder dir;
  std::filesystem::create_directory("frames");
  // Frame 3 is the first of DATA_RANGE= 3 4, and its five digits match the five "?". Its 100 x 80
  // pixels agree with the NX= and NY= given below. Frame 4 is not written.
  ASSERT_TRUE(test::write_cbf_image("frames/img_00003.cbf", 100, 80));
  // The first line ends in a carriage return and newline, and the last has no newline at all. Both
  // must be read in full, which the checks of JOB and NY confirm.
  dir.write("ZIRP.INP",
            "JOB= ZODUVA COLSPOT   ! indexing\r\n"
            "NAME_TEMPLATE_OF_DATA_FRAMES= frames/img_?????.cbf\n"
            "\n"
            "DATA_RANGE= 3 4\n" +
                test::required_keywords_and_pixel_size() +
                "OSCILLATION_RANGE= 0.00005 ROTATION_AXIS= 0 0 2\n"
                "NX= 100 NY= 80");  // last line without a newline
  P par;
  ArrayCounts caps{1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(read_input_file(0, caps, 1, par).ok());
  EXPECT_EQ(par.JOB, " ZODUVA COLSPOT");
  EXPECT_EQ(par.IMAGE_DIRECTORY, "frames/img_?????.cbf");
  EXPECT_EQ(par.NY, 80);
  // The count includes both ends of the range: 4 - 3 + 1 = 2.
  EXPECT_EQ(par.NIMG, 2);
  // The typed 0.00005 is raised to 0.0001 after the lines are read, and the axis 0 0 2 below is
  // scaled to length 1.
  EXPECT_FLOAT_EQ(par.OSCILLATION_RANGE, 0.0001f);
  EXPECT_EQ(par.ROTATION_AXIS, (std::array<float, 3>{0, 0, 1}));
  // The file has no SEGMENT=, so one segment covering the whole detector is added, columns 1 to
  // 100 and rows 1 to 80.
  EXPECT_EQ(par.NSEG, 1);
  EXPECT_EQ(par.SEGMENT[0], (std::array<int32_t, 4>{1, 100, 1, 80}));
}

// LIB= is kept with the reading's marks; the process's plug-in library is
// only set once the whole file is read.
TEST(KeywordReader, LibraryIsKeptForTheEndOfTheFile) {
  Read r = read_lines({"LIB= /opt/plugins/frames.so CBF"});
  ASSERT_TRUE(r.status.ok());
  // The path ends at the blank; CBF is not part of it.
  EXPECT_EQ(r.marks.library, "/opt/plugins/frames.so");
  // The setting belongs to the whole process, so this also depends on no other test leaving a
  // library behind. The plug-in test below ends with a reading that has none.
  EXPECT_FALSE(generic_data_plugin::has_library());
}

// The plug-in library and the template's "?" columns are settings of the
// process that come from the file read last: a second reading in the same
// process keeps neither the first file's library nor its columns.
TEST(ReadInputFile, PluginSettingsComeFromTheFileReadLast) {
  test::ScratchFolder dir;
  // One image per template, so each file's DATA_RANGE= 1 1 has its frame on disk.
  ASSERT_TRUE(test::write_cbf_image("img_01.cbf", 8, 6));
  ASSERT_TRUE(test::write_cbf_image("pic01.cbf", 8, 6));
  const std::string rest = "DATA_RANGE= 1 1\n" + test::required_keywords_and_pixel_size();
  P par;
  const ArrayCounts caps{1, 1, 1, 1, 1, 1};

  dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= img_??.cbf\n"
                        "LIB= /nonexistent/frames_plugin.so\n" + rest);
  EXPECT_EQ(read_input_file(0, caps, 1, par).lines,
            Lines{"  !!! ERROR !!! generic library is specified but file does not exist"});
  // The reading failed because the library does not exist, yet its path remains set. This gives
  // the second reading something to clear.
  EXPECT_EQ(generic_data_plugin::library(), "/nonexistent/frames_plugin.so");
  EXPECT_EQ(generic_data_plugin::template_positions().first, 5);

  // Makes the second reading start without this file. If there is none, remove just returns false.
  std::filesystem::remove("SHOTNUMBERS");
  dir.write("ZIRP.INP", "NAME_TEMPLATE_OF_DATA_FRAMES= pic??.cbf\n" + rest);
  const ParseStatus st = read_input_file(0, caps, 1, par);
  // lines may be empty when the reading succeeds, so back() is only reached after a failure.
  EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.lines.back());
  EXPECT_FALSE(generic_data_plugin::has_library());
  EXPECT_EQ(generic_data_plugin::template_positions().first, 4);
  EXPECT_EQ(generic_data_plugin::template_positions().last, 5);
}

}  // namespace
}  // namespace zirp
