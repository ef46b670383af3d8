// SPOT.ZIRP: spot lines of both layouts, also with numbers that fill or
// overflow their fields, read back as written; the other free-format forms
// of a spot read as the plain one; counts and skipped lines.
#include "worker/spot_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

// The numbers given to the writer for one spot; the reader returns them in a SpotLine.
struct Spot {
  int32_t segment;
  float x, y, strength;
};

// Builds a file of two images, the second without spots, and reads it in file order: a folder
// line, then for each image its name, its counts and its spots.
TEST(SpotFile, WrittenLinesReadBackInBothLayouts) {
  // An ordinary spot, one with very wide numbers, and one whose coordinates have more decimals
  // than the tolerance below asks back.
  const Spot spots[] = {{1, 512.25f, 480.75f, 1234.0f},
                        {12345, -1234567.0f, 99999999.0f, 1.0e12f},
                        {3, 0.04f, 2047.95f, 0.0f}};
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "found");
    const SpotFileLayout layout(indexed);
    std::string text = "img/\nname_1\n", line;
    layout.counts(line, 1234567890, 77, 3);
    text += line + "\n";
    for (const Spot& s : spots) {
      if (indexed) {
        // The indexed layout adds four integers after the strength; the same reading loop below
        // has to cope with both layouts.
        layout.spot(line, s.segment, s.x, s.y, s.strength, -123456, 1234567, 0);
      } else {
        layout.spot(line, s.segment, s.x, s.y, s.strength);
      }
      text += line + "\n";
    }
    text += "name_2\n 0 0 0\n";
    ScratchDir dir;
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the reader opens it.
    std::ofstream(dir.file("SPOT.ZIRP")) << text;

    SpotFileReader file;
    ASSERT_TRUE(file.open(dir.file("SPOT.ZIRP"), 0));
    ASSERT_EQ(file.line(line), TextReader::Status::Ok);
    ASSERT_EQ(file.line(line), TextReader::Status::Ok);
    EXPECT_EQ(line, "name_1");
    SpotCounts c;
    ASSERT_EQ(file.counts(c), ReadStatus::Ok);
    EXPECT_EQ(c.NBKG, 1234567890);
    EXPECT_EQ(c.NSTRONG, 77);
    EXPECT_EQ(c.NSPOT, 3);
    // Three spots, as the counts line announced; the reader must then stand at the start of the
    // next image's name.
    for (const Spot& s : spots) {
      SpotLine r;
      ASSERT_TRUE(file.spot(r));
      EXPECT_EQ(r.segment, s.segment);
      // Half of the last decimal kept, plus a relative part for float precision: near 99999999 the
      // allowance is about 10.
      EXPECT_NEAR(r.x, s.x, 0.05 + 1e-7 * std::abs(s.x));
      EXPECT_NEAR(r.y, s.y, 0.05 + 1e-7 * std::abs(s.y));
      EXPECT_NEAR(r.strength, s.strength, 0.5 + 1e-7 * s.strength);
    }
    ASSERT_EQ(file.line(line), TextReader::Status::Ok);
    EXPECT_EQ(line, "name_2");
    ASSERT_EQ(file.counts(c), ReadStatus::Ok);
    EXPECT_EQ(c.NSPOT, 0);
    EXPECT_EQ(file.line(line), TextReader::Status::End);
  }
}

// A good case must give exactly the plain spot 2, 512.5, 480, 90. The form 9+1 is an exponent
// without its letter, 9 times 10, and a spot may go on in the next line, where text after the
// fourth number is ignored.
TEST(SpotFile, FreeFormatFormsReadAsThePlainLine) {
  struct Case {
    const char* what;
    const char* lines;  // one spot
    bool ok;
  };
  const Case cases[] = {
      {"plain", " 2 512.5 480.0 90\n", true},
      {"indexed", "  2    512.5    480.0      90.      1     -2      3\n", true},
      {"commas", "2,512.5,480.0,90\n", true},
      {"exponents", " 2 5.125e2 4.8D+2 9+1\n", true},
      {"plus signs", " +2 +512.5 480.0 90\n", true},
      {"continued", " 2 512.5\n 480.0 90 junk\n", true},
      {"text", " 2 512.5 48o.0 90\n", false},
      {"cut", " 2 512.5 480.0\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::ofstream(dir.file("SPOT.ZIRP")) << c.lines;
    SpotFileReader file;
    ASSERT_TRUE(file.open(dir.file("SPOT.ZIRP"), 0));
    SpotLine s;
    ASSERT_EQ(file.spot(s), c.ok);
    // A refused spot has no values to compare.
    if (!c.ok) continue;
    EXPECT_EQ(s.segment, 2);
    EXPECT_EQ(s.x, 512.5f);
    EXPECT_EQ(s.y, 480.0f);
    EXPECT_EQ(s.strength, 90.0f);
  }
}

// Skipping nothing succeeds, and skipping both lines uses up the file, so one more line cannot be
// skipped.
TEST(SpotFile, SkippedLinesMustBeThere) {
  ScratchDir dir;
  std::ofstream(dir.file("SPOT.ZIRP")) << "a\nb\n";
  SpotFileReader file;
  ASSERT_TRUE(file.open(dir.file("SPOT.ZIRP"), 0));
  EXPECT_TRUE(file.skip_lines(0));
  EXPECT_TRUE(file.skip_lines(2));
  EXPECT_FALSE(file.skip_lines(1));
}

}  // namespace
}  // namespace zirp
