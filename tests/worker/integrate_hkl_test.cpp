// INTEGRATE.HKL: the line readers take back what the writer wrote (every
// header block and a reflection line whose numbers fill or overflow their
// fields), and the reflection reader's rules for the free-format forms.
#include "worker/integrate_hkl.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/text_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/text_lines.hpp"

namespace zirp {
namespace {

using test::lines_of;
using test::ScratchDir;

// Writes a header with the writer under test and returns the whole file as one string, so that the
// test can feed it line by line to the readers.
std::string written_header(const HklRun& run, std::span<const HklSegment> segments,
                           std::span<const ImageResult> images) {
  // The folder lives only for this call; the text is returned by value and does not depend on it.
  ScratchDir dir;
  const std::string path = dir.file("INTEGRATE.HKL");
  {
    // The writer is local to this inner block, so it is destroyed before the file is opened again
    // for reading below.
    TextWriter out;
    EXPECT_TRUE(out.open(path));
    write_hkl_header(out, run, segments, images);
  }
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Round trip of a header: known values are written, the lines are sorted by the block they stand
// in and given to the reader of that block, and the collected values are compared with the given
// ones.
TEST(IntegrateHkl, HeaderLinesReadBackAsWritten) {
  HklRun run;
  run.date = "30-Mar-2022";
  run.version = "Mar 30, 2022";
  run.IMAGE_DIRECTORY = "/data/run1/img_?????.cbf";
  run.images = 2;
  run.reflections = 17;
  run.SPACE_GROUP_NUMBER = 96;
  run.OSCILLATION_RANGE = 0.25f;
  run.ROTATION_AXIS = {0.0f, 1.0f, 0.0f};
  run.FRACTION_OF_POLARIZATION = 0.98f;
  run.POLARIZATION_PLANE_NORMAL = {0.0f, 0.0f, 1.0f};
  run.DETECTOR = "PILATUS";
  run.NX = 2463;
  run.NY = 2527;
  // QX and QY differ slightly, as do the other paired values, so two fields read in exchanged
  // order would not compare equal.
  run.QX = 0.172f;
  run.QY = 0.171f;
  run.NSEG = 2;
  run.x_axis = {1.0f, 0.0f, 0.0f};
  run.y_axis = {0.0f, -1.0f, 0.0f};
  run.ORGX = 1231.5f;
  run.ORGY = 1263.2f;
  run.F = 180.25f;
  std::vector<HklSegment> segments(2);
  // The two ranges share the columns 1 to 2463 and divide the 2527 rows into 1 to 1263 and 1264 to
  // 2527. The two axes and the three numbers after them differ between the segments, so a value
  // stored with the wrong segment shows.
  segments[0] = {{1, 2463, 1, 1263}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.5f, -1.5f, 0.25f};
  segments[1] = {{1, 2463, 1264, 2527}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, 2.5f, 3.5f, -0.75f};
  std::vector<ImageResult> images(2);
  images[0].name = "img_00001.cbf";
  ImageGeometry& g0 = images[0].geometry;
  g0.wavelength = 1.0332f;
  g0.beam = {0.0f, 0.0f, 0.9679f};
  g0.basis = {78.1f, 0.5f, -1.25f, 0.25f, 78.2f, 0.75f, 1.5f, -0.5f, 37.4f};
  g0.ORGX = 1231.7f;
  g0.ORGY = 1262.9f;
  g0.F = 180.31f;
  images[0].control = {12, 4000000, 123456, 77, 55, 3};
  images[0].profile = {1.5f, 0.25f, 0.375f, -0.5f, 1.0e-3f, 2.5e-3f};
  // Image 2 takes over the geometry and profile of image 1; only its name and the first control
  // number set it apart.
  images[1] = images[0];
  images[1].name = "img_00002.cbf";
  images[1].control[0] = 5;

  const std::vector<std::string> lines = lines_of(written_header(run, segments, images));
  // Starts from default values, so a field compared below can only match its given value if a
  // reader has set it.
  HklRun back;
  std::vector<HklSegment> seg_back;
  // Sized beforehand because the block readers return an image number from 1, which is used as
  // index i - 1.
  std::vector<ImageResult> img_back(2);
  std::vector<HklSegmentItem> items;
  // Each image block holds one line per image, then the header goes on.
  enum { None, Names, Parameters, Control } block = None;
  // Counts the lines of the current block with its title: 1 after the title, 2 after the first
  // image, 3 after the second, and at 3 the block is closed.
  int32_t in_block = 0;
  for (const std::string& line : lines) {
    // The end mark is not a header item and must not reach the readers.
    if (line.find(kEndOfHeader) != std::string::npos) break;
    // A title line selects its block and restarts the count, whatever block was current before.
    for (const auto& [key, b] : {std::pair{kHklImageNames, Names},
                                 std::pair{kHklDiffractionParameters, Parameters},
                                 std::pair{kHklImageControl, Control}}) {
      if (line.find(key) != std::string::npos) block = b, in_block = 0;
    }
    // The count goes up only inside a block. The title finds it at 0 and is skipped; image lines
    // find 1 or 2 and go on to the switch.
    if (block != None && in_block++ == 0) continue;  // the block's title
    int32_t i = 0;
    ImageResult m;
    switch (block) {
      case None:
        // Outside the blocks both readers see every line, so each has to return true also for a
        // line that holds only items of the other.
        ASSERT_TRUE(read_hkl_run_line(line, back)) << line;
        ASSERT_TRUE(read_hkl_detector_line(line, back)) << line;
        find_hkl_segment_items(line, items);
        for (const HklSegmentItem& item : items) {
          // A range opens a new segment, and the items after it belong to that segment until the
          // next range comes.
          if (item.key == HklSegmentKey::Range) seg_back.emplace_back();
          // An item ahead of the first range would have no segment to go to, and back() of an
          // empty vector is undefined.
          ASSERT_FALSE(seg_back.empty()) << line;
          ASSERT_TRUE(read_hkl_segment_item(item, seg_back.back())) << line;
        }
        break;
      case Names: {
        std::string_view name;
        ASSERT_TRUE(read_hkl_name_line(line, i, name)) << line;
        // Checked before i is used as an index; the same check guards the other two blocks.
        ASSERT_TRUE(i == 1 || i == 2) << line;
        img_back[static_cast<size_t>(i - 1)].name = std::string(name);
        break;
      }
      case Parameters:
        ASSERT_EQ(read_hkl_parameter_line(line, i, m), ReadStatus::Ok) << line;
        ASSERT_TRUE(i == 1 || i == 2) << line;
        // The parameter line is read into a fresh m that replaces the whole entry, so the name
        // read earlier is carried over first. Control numbers and profile would be lost here if
        // their block came before this one.
        m.name = img_back[static_cast<size_t>(i - 1)].name;
        img_back[static_cast<size_t>(i - 1)] = m;
        break;
      case Control:
        ASSERT_EQ(read_hkl_control_line(line, i, m), ReadStatus::Ok) << line;
        ASSERT_TRUE(i == 1 || i == 2) << line;
        // Only these two members are taken from m; copying all of it would wipe the name and
        // geometry already stored.
        img_back[static_cast<size_t>(i - 1)].control = m.control;
        img_back[static_cast<size_t>(i - 1)].profile = m.profile;
        break;
    }
    // With two images a block ends after three lines, and the following lines are general header
    // lines again.
    if (block != None && in_block == 3) block = None;
  }

  EXPECT_EQ(back.IMAGE_DIRECTORY, run.IMAGE_DIRECTORY);
  EXPECT_EQ(back.images, 2);
  EXPECT_EQ(back.reflections, 17);
  EXPECT_EQ(back.SPACE_GROUP_NUMBER, 96);
  // 0.25 has an exact binary form and can be compared for equality; 0.98 has none and is compared
  // within a few units in the last place.
  EXPECT_EQ(back.OSCILLATION_RANGE, 0.25f);
  EXPECT_EQ(back.ROTATION_AXIS, run.ROTATION_AXIS);
  EXPECT_FLOAT_EQ(back.FRACTION_OF_POLARIZATION, 0.98f);
  EXPECT_EQ(back.POLARIZATION_PLANE_NORMAL, run.POLARIZATION_PLANE_NORMAL);
  EXPECT_EQ(back.NSEG, 2);
  EXPECT_EQ(back.NX, 2463);
  EXPECT_EQ(back.NY, 2527);
  EXPECT_FLOAT_EQ(back.QX, 0.172f);
  EXPECT_FLOAT_EQ(back.QY, 0.171f);
  EXPECT_EQ(back.x_axis, run.x_axis);
  EXPECT_EQ(back.y_axis, run.y_axis);
  EXPECT_FLOAT_EQ(back.ORGX, 1231.5f);
  EXPECT_FLOAT_EQ(back.ORGY, 1263.2f);
  EXPECT_FLOAT_EQ(back.F, 180.25f);
  // Fatal on failure, since the loop below indexes two segments.
  ASSERT_EQ(seg_back.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(seg_back[k].range, segments[k].range);
    EXPECT_EQ(seg_back[k].x_axis, segments[k].x_axis);
    EXPECT_EQ(seg_back[k].y_axis, segments[k].y_axis);
    EXPECT_EQ(seg_back[k].ORGX, segments[k].ORGX);
    EXPECT_EQ(seg_back[k].ORGY, segments[k].ORGY);
    EXPECT_EQ(seg_back[k].F, segments[k].F);
  }
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(img_back[i].name, images[i].name);
    const ImageGeometry& a = images[i].geometry;
    const ImageGeometry& b = img_back[i].geometry;
    // 5e-6 is half a unit of the fifth decimal, and the 5e-4 used below half a unit of the third.
    EXPECT_NEAR(b.wavelength, a.wavelength, 5e-6);
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(b.beam[c], a.beam[c], 5e-6);
    for (size_t c = 0; c < 9; ++c) EXPECT_NEAR(b.basis[c], a.basis[c], 5e-4) << c;
    EXPECT_NEAR(b.ORGX, a.ORGX, 5e-4);
    EXPECT_NEAR(b.ORGY, a.ORGY, 5e-4);
    EXPECT_NEAR(b.F, a.F, 5e-4);
    EXPECT_EQ(img_back[i].control, images[i].control);
    for (size_t c = 0; c < 6; ++c) {
      // Relative, because the profile numbers range from 0.001 to 1.5: the first may be off by
      // 0.00001, the last by 0.015.
      EXPECT_NEAR(img_back[i].profile[c], images[i].profile[c], 1e-2 * std::abs(images[i].profile[c]));
    }
  }
}

// Each reflection goes through the line writer and back through the reader. With numbers wider
// than their fields the items must still come apart, or the fields after them would be read
// wrongly.
TEST(IntegrateHkl, ReflectionLineReadsBackEvenWhenNumbersOverflowTheirFields) {
  struct Case {
    const char* what;
    IntegratedReflection r;
    int32_t image;
  };
  // The second case takes MAXC to the largest 32-bit integer and uses floats with exponents from
  // -30 to 38 as well as long negative numbers.
  const Case cases[] = {
      {"plain", {1, -2, 3, 1, 1000, 1234.0f, 35.2f, 0.95f, 100.4f, 200.6f, 100.3f, 200.7f, 0.987f}, 1},
      {"wide numbers",
       {-123456, 7654321, -999999, 123456, 2147483647, -1.5e30f, 2.5e-30f, -12345.678f, -123456789.0f,
        98765432.0f, 1.0e9f, -1.0e9f, 3.0e38f},
       99999999},
  };
  // One writer serves both cases, so anything left over from the plain line would show in the wide
  // one.
  HklReflectionLine writer;
  for (const Case& c : cases) {
    const std::string line = writer(c.r, c.image);
    IntegratedReflection r;
    int32_t image = 0;
    ASSERT_TRUE(read_hkl_reflection(line, r, image)) << c.what << ": " << line;
    EXPECT_EQ(image, c.image) << c.what;
    EXPECT_EQ(r.H, c.r.H) << c.what;
    EXPECT_EQ(r.K, c.r.K) << c.what;
    EXPECT_EQ(r.L, c.r.L) << c.what;
    EXPECT_EQ(r.ISEG, c.r.ISEG) << c.what;
    EXPECT_EQ(r.MAXC, c.r.MAXC) << c.what;
    // Both arrays list the fields in the same order; the index k in a failure message points into
    // them.
    const float read[] = {r.IOBS, r.SIGMA, r.POBS, r.XOBS, r.YOBS, r.XCAL, r.YCAL, r.Q};
    const float given[] = {c.r.IOBS, c.r.SIGMA, c.r.POBS, c.r.XOBS, c.r.YOBS, c.r.XCAL, c.r.YCAL, c.r.Q};
    // The larger of the two tolerances counts: 1234 may be off by 0.617, while for 35.2 the
    // relative part is only 0.0176 and the fixed 0.05 applies.
    for (size_t k = 0; k < 8; ++k) {
      // Three significant digits (ES11.3), or a tenth of a pixel (F10.1).
      EXPECT_NEAR(read[k], given[k], std::max(5e-4 * std::abs(given[k]), 0.05)) << c.what << " " << k;
    }
  }
}

// A full line has fourteen items, the thirteen of the reflection and then the image number; blanks
// at either end do no harm.
TEST(IntegrateHkl, ReflectionReaderRules) {
  IntegratedReflection r;
  int32_t image = 0;
  ASSERT_TRUE(read_hkl_reflection(
      " 1 -2 3 1 1000 1.234E+03 3.520E+01 0.9500 100.4 200.6 100.3 200.7 9.870E-01 1 ", r, image));
  EXPECT_EQ(r.L, 3);
  EXPECT_FLOAT_EQ(r.IOBS, 1234.0f);
  EXPECT_EQ(image, 1);
  // The general free-format forms give the same values.
  IntegratedReflection g;
  int32_t gi = 0;
  // Commas with or without blanks, a plus sign, D as exponent letter and a number without leading
  // zero are all accepted.
  ASSERT_TRUE(read_hkl_reflection(
      "1,-2 , 3 1 +1000 1.234D+03 35.2 .95 100.4 200.6 100.3 200.7 0.987 1", g, gi));
  EXPECT_EQ(g.MAXC, 1000);
  EXPECT_FLOAT_EQ(g.IOBS, r.IOBS);
  EXPECT_FLOAT_EQ(g.Q, r.Q);
  // Too few items, text, and numbers that are not finite are errors.
  for (const char* bad :
       {" 1 -2 3 1 1000 1.234E+03 3.520E+01 0.9500 100.4 200.6 100.3 200.7 9.870E-01",
        "!END_OF_DATA", " 1 -2 3 1 1000 nan 3.5 0.95 1 2 1 2 0.9 1",
        " 1 -2 3 1 1000 1e39 3.5 0.95 1 2 1 2 0.9 1",
        " 1 -2 3 1 99999999999 1 3.5 0.95 1 2 1 2 0.9 1"}) {
    // The first line lacks the image number, 1e39 is beyond the largest float, and 99999999999
    // does not fit a 32-bit integer. Only the refusal is checked, not what r and image hold
    // afterwards.
    EXPECT_FALSE(read_hkl_reflection(bad, r, image)) << bad;
  }
}

}  // namespace
}  // namespace zirp
