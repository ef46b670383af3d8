// The engine's keyword file: values taken from PENWORT.INP and from a
// ZIRP.INP full of driver keywords, defaults, the word lists and segment
// lines, and every refusal with its exact lines (the parse runs in a child
// process, as its errors end the process).
#include "scaling/keyword_file.hpp"

#include <gtest/gtest.h>

#include "engine_setup.hpp"
#include "lib/file_units.hpp"
#include "lib/keyword_line.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

using test::Outcome;

// Each test writes a keyword text into a scratch directory, parses it and compares either the
// resulting parameters or the lines printed on the way out. SetUp first puts the reflection files
// there that the keyword texts name, as the parser looks into them: the default segment and the
// detector comparison are checked against their detector. Accepted texts go through parse in the
// test's own process. Texts that print or are refused go through a child process, from which only
// the exit status and the output lines return.
class KeywordFile : public ::testing::Test {
 protected:
  // The order matters, since one plan is changed as it goes: a.hkl and INTEGRATE.HKL must be
  // written before qx is touched, so that both describe the same detector. Near.hkl then differs
  // from them by 0.0004 mm and far.hkl by 0.001 mm, one on each side of what is accepted as a
  // single detector.
  void SetUp() override {
    test::DataSetPlan plan = test::small_plan(2, 10, 41);
    ASSERT_TRUE(test::write_integrate_hkl("a.hkl", test::generate_data_set(plan)));
    ASSERT_TRUE(test::write_integrate_hkl("INTEGRATE.HKL", test::generate_data_set(plan)));
    plan.qx = 0.1724;
    ASSERT_TRUE(test::write_integrate_hkl("near.hkl", test::generate_data_set(plan)));
    plan.qx = 0.173;
    ASSERT_TRUE(test::write_integrate_hkl("far.hkl", test::generate_data_set(plan)));
  }

  // The parameters of `text` as the keyword file `name`.
  static ScalingParameters parse(const std::string& text, const std::string& name = "PENWORT.INP") {
    // The file is written under the name without trailing blanks, while dimens and pmordan get the
    // name as passed. Callers that pass "ZIRP.INP   " therefore also check that a blank-padded
    // name finds its file.
    test::write_file(std::string(trim_right(name)), text);
    int32_t lun[2] = {0, 0};
    freelun(lun);
    // The prescan has to come first, because pmordan takes its result. Both calls get the same
    // name and the same first unit number.
    const Prescan pre = dimens(lun[0], lun[1], name);
    ScalingParameters par;
    pmordan(lun[0], name, pre, par);
    return par;
  }

  // The parsed values stay in the child and are lost. A test that needs one of them after a
  // warning has to print it inside the child.
  static Outcome parse_in_child(const std::string& text, const std::string& name = "PENWORT.INP") {
    return test::run_in_child([&] { parse(text, name); });
  }

  // As a member it exists before SetUp writes the first file, and each test gets a fresh one, so
  // no keyword file is left over from another test.
  test::ScratchDir dir_{true};
};

// An echoed line is one blank and the text, filled with blanks to 80 characters: "MERGE=" gives 1
// + 6 characters and 73 blanks. A text of more than 79 characters would be cut here.
std::string echo(const std::string& line) {
  std::string s = " " + line;
  s.resize(80, ' ');
  return s;
}

const std::string kBase = "INPUT_FILE= a.hkl\nOUTPUT_FILE= m.hkl\n";

TEST_F(KeywordFile, ValuesAndDefaults) {
  ScalingParameters p = parse(kBase);
  EXPECT_EQ(p.NFILES, 1);
  EXPECT_EQ(p.INPUT_FILE, std::vector<std::string>{"a.hkl"});
  EXPECT_EQ(p.OUTPUT_FILE, "m.hkl");
  EXPECT_EQ(p.SPACE_GROUP_NUMBER, 0);
  EXPECT_EQ(p.INCLUDE_RESOLUTION_RANGE, (std::array<float, 2>{50.0f, 0.0f}));
  EXPECT_EQ(p.OVERLOAD, 0);
  EXPECT_EQ(p.MAXIMUM_NUMBER_OF_PROCESSORS, 99);
  EXPECT_EQ(p.USE_REFERENCE_IN_POSTREFINEMENT, " FALSE");
  EXPECT_TRUE(p.POSTREFINE.empty());
  // Without a SEGMENT= line the whole detector, 1475 by 1679 pixels, becomes the single segment,
  // and its word list is empty.
  EXPECT_EQ(p.SEGMENT, (std::vector<std::array<int32_t, 4>>{{1, 1475, 1, 1679}}));
  EXPECT_EQ(p.REFINE_SEGMENT, std::vector<std::string>{""});

  p = parse("INPUT_FILE= a.hkl ! the first file\nOUTPUT_FILE= m.hkl\n"
            "SPACE_GROUP_NUMBER= 19 UNIT_CELL_CONSTANTS= 50 60 70 90 90 90\n"
            "! OVERLOAD= 5\nVERBOSE= 1 ! OVERLOAD= 7\n"
            "MAXIMUM_NUMBER_OF_PROCESSORS= 0 FRIEDEL'S_LAW= FALSE MERGE= TRUE\n"
            "POSTREFINE= CELL BEAM\nPOSTREFINE=\n"
            "USE_REFERENCE_IN_POSTREFINEMENT= TRUE\n"
            "REFERENCE_DATA_SET= ref.hkl second word\n"
            "FRACTION_OF_POLARIZATION= 0.95 POLARIZATION_PLANE_NORMAL= 0 0 1\n"
            "SEGMENT= 1 1475 1 1679 REFINE_SEGMENT= ORIENTATION\n");
  EXPECT_EQ(p.INPUT_FILE, std::vector<std::string>{"a.hkl"});
  EXPECT_EQ(p.SPACE_GROUP_NUMBER, 19);
  EXPECT_EQ(p.UNIT_CELL_CONSTANTS, (Cell{50, 60, 70, 90, 90, 90}));
  // Both OVERLOAD= entries stand behind an exclamation mark, one at the start of a line and one
  // after a value, so the default of 0 must survive.
  EXPECT_EQ(p.OVERLOAD, 0);
  EXPECT_EQ(p.VERBOSE, 1);
  EXPECT_EQ(p.MAXIMUM_NUMBER_OF_PROCESSORS, 1);
  // Words come back in the parser's own order, not as written: CELL BEAM becomes " BEAM CELL". An
  // empty POSTREFINE= is legal and adds an empty entry of its own.
  EXPECT_EQ(p.POSTREFINE, (std::vector<std::string>{" BEAM CELL", ""}));
  EXPECT_EQ(p.USE_REFERENCE_IN_POSTREFINEMENT, " TRUE ");
  EXPECT_EQ(p.REFERENCE_DATA_SET, "ref.hkl second word");
  EXPECT_EQ(p.FRACTION_OF_POLARIZATION, std::vector<float>{0.95f});
  EXPECT_EQ(p.POLARIZATION_PLANE_NORMAL, (std::vector<Vec3>{{0.0f, 0.0f, 1.0f}}));
  // REFINE_SEGMENT= within 24 columns of SEGMENT=: the line does not count.
  EXPECT_EQ(p.REFINE_SEGMENT, std::vector<std::string>{""});

  // The processor count is brought into the range 1 to 99 rather than refused: 0 became 1 above,
  // and 500 becomes 99 here.
  EXPECT_EQ(parse(kBase + "MAXIMUM_NUMBER_OF_PROCESSORS= 500\n").MAXIMUM_NUMBER_OF_PROCESSORS, 99);
  // "SEGMENT= 1 1475 1 1679" is 22 characters long. Six blanks put REFINE_SEGMENT= 28 columns
  // after the start of SEGMENT=, and the three blanks of the next case put it 25 after; both
  // count. The single blank in the long text above gives 23, which is too close.
  EXPECT_EQ(parse(kBase + "SEGMENT= 1 1475 1 1679      REFINE_SEGMENT= ORIENTATION\n").REFINE_SEGMENT,
            std::vector<std::string>{" ORIENTATION"});
  EXPECT_EQ(parse(kBase + "SEGMENT= 1 1475 1 1679   REFINE_SEGMENT= ORIENTATION POSITION\n").REFINE_SEGMENT,
            std::vector<std::string>{" POSITION ORIENTATION"});
  // Pixel sizes 0.0004 mm apart are one detector.
  EXPECT_EQ(parse("INPUT_FILE= a.hkl\nINPUT_FILE= near.hkl\nOUTPUT_FILE= m.hkl\n").NFILES, 2);
}

// A tab is a blank before words and file names too; a line may run on
// past the columns read in its comment only.
TEST_F(KeywordFile, TabsAndLongLines) {
  const ScalingParameters p =
      parse("INPUT_FILE=\ta.hkl\nOUTPUT_FILE=\tm.hkl\nSPACE_GROUP_NUMBER=\t75\n"
            "POSTREFINE=\tCELL\tBEAM\nREFERENCE_DATA_SET=\tref.hkl\n");
  EXPECT_EQ(p.INPUT_FILE, std::vector<std::string>{"a.hkl"});
  EXPECT_EQ(p.OUTPUT_FILE, "m.hkl");
  EXPECT_EQ(p.POSTREFINE, std::vector<std::string>{" BEAM CELL"});
  EXPECT_EQ(p.REFERENCE_DATA_SET, "ref.hkl");

  // The value's last character in column 511 of the line, and a comment
  // running on beyond it.
  const std::string value = "FRACTION_OF_POLARIZATION= 0.95";
  // The value has 30 characters, so 481 blanks make it end exactly in column 511. The refusal
  // table uses 482 blanks, which moves the last digit to column 512 and must fail.
  const ScalingParameters q = parse(kBase + std::string(511 - value.size(), ' ') + value + "\n" +
                                    "OVERLOAD= 5 !" + std::string(600, 'x') + "\n");
  EXPECT_EQ(q.FRACTION_OF_POLARIZATION, std::vector<float>{0.95f});
  EXPECT_EQ(q.OVERLOAD, 5);
}

TEST_F(KeywordFile, ReferenceWithoutSpaceGroupIsDropped) {
  // The parse succeeds here, but the child is needed to capture the warning. The brackets make an
  // empty name visible as a line of its own.
  const Outcome o = test::run_in_child([] {
    const ScalingParameters p = parse(kBase + "REFERENCE_DATA_SET= ref.hkl\n");
    std::printf("[%s]\n", p.REFERENCE_DATA_SET.c_str());
  });
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.lines, (std::vector<std::string>{
                         " !!! WARNING !!! REFERENCE DATA SET IGNORED FOR UNSPECIFIED SPACE GROUP", "[]"}));
}

TEST_F(KeywordFile, DriverKeywordFileInTheCorrectStep) {
  const ScalingParameters p = parse(
      "JOB= XYCORR INIT COLSPOT ZODUVA INTEGRATE CORRECT\n"
      "NAME_TEMPLATE_OF_DATA_FRAMES= ../img/img_?????.cbf DATA_RANGE= 1 2\n"
      "DETECTOR= PILATUS MINIMUM_VALID_PIXEL_VALUE= 0 OVERLOAD= 1048576\n"
      "NX= 1475 NY= 1679 QX= 0.172 QY= 0.172 ORGX= 737.5 ORGY= 839.5 DETECTOR_DISTANCE= 200\n"
      "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0 DIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n"
      "X-RAY_WAVELENGTH= 1.0 INCIDENT_BEAM_DIRECTION= 0 0 1\n"
      "FRACTION_OF_POLARIZATION= 0.99 POLARIZATION_PLANE_NORMAL= 0 1 0\n"
      "SPACE_GROUP_NUMBER= 75 UNIT_CELL_CONSTANTS= 79.1 79.1 38.0 90 90 90\n"
      "SEGMENT= 1 1475 1 1679\n"
      "DIRECTION_OF_SEGMENT_X-AXIS= 1 0 0 DIRECTION_OF_SEGMENT_Y-AXIS= 0 1 0\n"
      "SEGMENT_ORGX= 0 SEGMENT_ORGY= 0 SEGMENT_DISTANCE= 0\n"
      "INCLUDE_RESOLUTION_RANGE= 40 2.0 SENSOR_THICKNESS= 0.45 AIR= 0.001\n"
      "SPOT_MAXIMUM-CENTROID= 3 STRONG_PIXEL= 6 INDEX_ERROR= 0.05\n",
      "ZIRP.INP   ");
  // The text names no files. Under the name ZIRP.INP the input and output names are fixed, and an
  // INPUT_FILE= line is itself refused, as a row of the refusal table shows.
  EXPECT_EQ(p.INPUT_FILE, std::vector<std::string>{"INTEGRATE.HKL"});
  EXPECT_EQ(p.OUTPUT_FILE, "ZIRP_ASCII.HKL");
  EXPECT_EQ(p.LONG_OUTPUT_FILE, "");
  EXPECT_EQ(p.OVERLOAD, 1048576);
  EXPECT_EQ(p.SPACE_GROUP_NUMBER, 75);
  EXPECT_EQ(p.FRACTION_OF_POLARIZATION, std::vector<float>{0.99f});
  EXPECT_EQ(p.INCLUDE_RESOLUTION_RANGE, (std::array<float, 2>{40.0f, 2.0f}));
  EXPECT_FLOAT_EQ(p.SENSOR_THICKNESS, 0.45f);
  EXPECT_FLOAT_EQ(p.AIR, 0.001f);
  // A SEGMENT= line with no REFINE_SEGMENT= behind it still yields one entry, an empty one.
  EXPECT_EQ(p.REFINE_SEGMENT, std::vector<std::string>{""});
}

TEST_F(KeywordFile, RefusalsWithTheirLines) {
  const std::string illegal = " !!! ERROR !!! ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE";
  const std::string one = " !!! ERROR !!! ONLY ONE PARAMETER ALLOWED IN THIS LINE";
  // The name comes last with a default, so that rows for PENWORT.INP can leave it out. The lines
  // are the complete expected output, in order.
  struct Row {
    std::string text;
    std::vector<std::string> lines;
    std::string name = "PENWORT.INP";
  };
  // Some values are refused although they equal the default: SPACE_GROUP_NUMBER and OVERLOAD are 0
  // when absent, but 0 may not be written. FRACTION_OF_POLARIZATION= is refused only for standing
  // before the first INPUT_FILE=. With no output file at all, the clash is reported with an empty
  // name. The clash with ./PENWORT.INP is found although the path is spelled differently from the
  // keyword file's name.
  const std::vector<Row> rows = {
      {kBase + "SPACE_GROUP_NUMBER= 0\n", {echo("SPACE_GROUP_NUMBER= 0"), illegal}},
      {kBase + "SPACE_GROUP_NUMBER= 231\n", {echo("SPACE_GROUP_NUMBER= 231"), illegal}},
      {kBase + "OVERLOAD= 0\n", {echo("OVERLOAD= 0"), illegal}},
      {kBase + "MINIMUM_NUMBER_OF_REFLECTIONS/SEGMENT= 9\n",
       {echo("MINIMUM_NUMBER_OF_REFLECTIONS/SEGMENT= 9"), illegal}},
      {kBase + "UNIT_CELL_CONSTANTS= 50 60 70 90 90 180\n",
       {echo("UNIT_CELL_CONSTANTS= 50 60 70 90 90 180"), illegal}},
      {kBase + "UNIT_CELL_CONSTANTS= 50 60 70 SPACE_GROUP_NUMBER= 19\n",
       {echo("UNIT_CELL_CONSTANTS= 50 60 70 SPACE_GROUP_NUMBER= 19"), illegal}},
      {kBase + "INCLUDE_RESOLUTION_RANGE= 2.0 3.0\n", {echo("INCLUDE_RESOLUTION_RANGE= 2.0 3.0"), illegal}},
      {kBase + "MERGE=\n", {echo("MERGE="), illegal}},
      {"FRACTION_OF_POLARIZATION= 0.9\n" + kBase, {echo("FRACTION_OF_POLARIZATION= 0.9"), illegal}},
      {"INPUT_FILE= a.hkl OUTPUT_FILE= m.hkl\n",
       {" PENWORT.INP ::" + echo("INPUT_FILE= a.hkl OUTPUT_FILE= m.hkl"), one}},
      {"INPUT_FILE=\n",
       {" PENWORT.INP ::" + echo("INPUT_FILE="), " !!! ERROR !!! FILE NAME MISSING FOR \"INPUT_FILE=\""}},
      {kBase + "LONG_OUTPUT_FILE= ! none\n", {" !!! ERROR !!! MISSING FILE NAME"}},
      {kBase + "LONG_OUTPUT_FILE= u.hkl VERBOSE= 1\n", {one}},
      {"INPUT_FILE= a.hkl\n", {" !!! ERROR !!! NAME CLASH FOR FILE "}},
      {kBase + "LONG_OUTPUT_FILE= m.hkl\n", {" !!! ERROR !!! NAME CLASH FOR FILE m.hkl"}},
      // The unmerged file needs a merged one; no output may replace an input.
      {"INPUT_FILE= a.hkl\nLONG_OUTPUT_FILE= u.hkl\n", {" !!! ERROR !!! MISSING FILE NAME"}},
      {"INPUT_FILE= a.hkl\nOUTPUT_FILE= a.hkl\n", {" !!! ERROR !!! NAME CLASH FOR FILE a.hkl"}},
      {kBase + "LONG_OUTPUT_FILE= ./PENWORT.INP\n", {" !!! ERROR !!! NAME CLASH FOR FILE ./PENWORT.INP"}},
      {"INPUT_FILE= a.hkl\nINPUT_FILE= far.hkl\nOUTPUT_FILE= m.hkl\n",
       {" !!! ERROR !!! REFLECTIONS ARE FROM DIFFERENT DETECTORS"}},
      {kBase + "SEGMENT= 1 1000 1 1679      REFINE_SEGMENT= POSITION\n",
       {" !!! ERROR !!! INCORRECT SPECIFICATION OF DETECTOR SEGMENTS"}},
      {kBase + "SEGMENT= 1 1475 1 1679      REFINE_SEGMENT= POSITION\n"
               "SEGMENT= 1 1475 1 1679      REFINE_SEGMENT= POSITION\n",
       {" !!! ERROR !!! INCORRECT SPECIFICATION OF DETECTOR SEGMENTS"}},
      {"INPUT_FILE= a.hkl\n", {" !!! ERROR !!! MISMATCH IN NUMBER OF KEY WORDS \"INPUT_FILE=\""}, "ZIRP.INP   "},
      // Text that runs on past the columns read: the value would be cut.
      {kBase + std::string(482, ' ') + "FRACTION_OF_POLARIZATION= 0.95\n",
       {" !!! ERROR !!! " + too_long_line_error("PENWORT.INP", 3)}},
      {std::string(500, ' ') + "SPACE_GROUP_NUMBER= 96\n",
       {" !!! ERROR !!! " + too_long_line_error("ZIRP.INP", 1)}, "ZIRP.INP   "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Outcome o = parse_in_child(row.text, row.name);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.lines, row.lines);
  }
  // A missing keyword file.
  const Outcome o = test::run_in_child([] {
    // This calls dimens directly, because parse would first create the file whose absence is being
    // tested.
    int32_t lun[2] = {0, 0};
    freelun(lun);
    dimens(lun[0], lun[1], "NOWHERE.INP");
  });
  EXPECT_EQ(o.lines, std::vector<std::string>{" !!! ERROR !!! CANNOT OPEN OR READ NOWHERE.INP"});
}

}  // namespace
}  // namespace zirp
