// KPARM.ZIRP: what the writer puts down the reader takes back line for
// line (header, segments, skipped and read image blocks, the basis vectors
// a, b, c and the tilted detector's axes as the columns of the geometry's
// matrices), and a cut or garbled file, or one whose image blocks moved by
// lines added or lost, gives the reader's end or error status at its line.
#include "lib/kparm_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

KparmImage image(const char* name, float shift) {
  KparmImage m;
  m.name = name;
  ImageGeometry& g = m.geometry;
  g.wavelength = 0.9762f;
  g.beam = {0.0012f, -0.0021f, 1.0243f};
  // a = (40, 1, 2), b = (-3, 50, 4), c = (5, -6, 60) as columns.
  g.basis = {40.0f + shift, 1.0f, 2.0f, -3.0f, 50.0f, 4.0f, 5.0f, -6.0f, 60.0f};
  g.ORGX = 1024.25f + shift;
  g.ORGY = 1001.5f;
  g.F = 120.125f;
  // A tilted detector: X-axis, Y-axis and normal as the columns, so that
  // the matrix is not symmetric.
  g.ED = {0.9986f, 0.0f,     0.0523f,    // X-axis
          0.0037f, -0.9976f, -0.0697f,   // Y-axis
          0.052174f, 0.069796f, -0.996203f};  // X-axis x Y-axis
  return m;
}

// A file of two segments and three image blocks, and what it was written
// from.
struct Written {
  KparmHeader h;
  std::vector<KparmSegment> segments;
  std::vector<KparmImage> images;
  std::string text;
};

Written three_images() {
  Written w;
  KparmHeader& h = w.h;
  h.directory = "img/data_????.cbf  ";
  h.NIMG = 3;
  h.NSEG = 2;
  h.NX = 2048;
  h.NY = 1900;
  h.QX = 0.075f;
  h.QY = 0.0752f;
  h.SPACE_GROUP_NUMBER = 19;
  h.OSCILLATION_RANGE = 0.1f;
  h.ROTATION_AXIS = {1.0f, 0.0f, 0.0f};
  w.segments = {
      {{1, 2048, 1, 950}, 0.5f, -1.25f, 0.75f, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
      {{1, 2048, 951, 1900}, 2.5f, 3.0f, -0.5f, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}}};
  w.images = {image("data_0001.cbf", 0.0f), image("data_0002.cbf", 1.0f),
              image("data_0003.cbf", 2.0f)};
  kparm_header(w.text, h, w.segments);
  for (const KparmImage& m : w.images) kparm_image(w.text, m);
  return w;
}

TEST(KparmFile, ReaderTakesBackWhatTheWriterWrote) {
  ScratchDir dir;
  const Written f = three_images();
  const std::string& text = f.text;
  const KparmHeader& h = f.h;
  const std::vector<KparmSegment>& segments = f.segments;
  const std::vector<KparmImage>& written = f.images;
  std::ofstream(dir.file("KPARM.ZIRP")) << text;

  KparmReader file;
  ASSERT_TRUE(file.open(dir.file("KPARM.ZIRP"), 0));
  std::string line;
  ASSERT_EQ(file.directory(line), ReadStatus::Ok);
  EXPECT_EQ(line, "img/data_????.cbf");
  KparmHeader r;
  ASSERT_EQ(file.sizes(r), ReadStatus::Ok);
  ASSERT_EQ(file.crystal(r), ReadStatus::Ok);
  EXPECT_EQ(r.NIMG, 3);
  EXPECT_EQ(r.NSEG, 2);
  EXPECT_EQ(r.NX, 2048);
  EXPECT_EQ(r.NY, 1900);
  EXPECT_EQ(r.QX, 0.075f);
  EXPECT_EQ(r.QY, 0.0752f);
  EXPECT_EQ(r.SPACE_GROUP_NUMBER, 19);
  EXPECT_EQ(r.OSCILLATION_RANGE, 0.1f);
  EXPECT_EQ(r.ROTATION_AXIS, h.ROTATION_AXIS);
  for (const KparmSegment& w : segments) {
    KparmSegment s;
    ASSERT_EQ(file.segment(s), ReadStatus::Ok);
    EXPECT_EQ(s.range, w.range);
    EXPECT_EQ(s.ORGXS, w.ORGXS);
    EXPECT_EQ(s.ORGYS, w.ORGYS);
    EXPECT_EQ(s.FS, w.FS);
    EXPECT_EQ(s.x_axis, w.x_axis);
    EXPECT_EQ(s.y_axis, w.y_axis);
  }
  ASSERT_EQ(file.skip_images(1), ReadStatus::Ok);
  for (int i = 1; i < 3; ++i) {
    KparmImage m;
    ASSERT_EQ(file.image(m, 16), ReadStatus::Ok);
    const ImageGeometry& a = written[i].geometry;
    const ImageGeometry& b = m.geometry;
    EXPECT_EQ(m.name, std::string(written[i].name) + "   ");  // padded to 16
    EXPECT_NEAR(b.wavelength, a.wavelength, 1e-6);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(b.beam[k], a.beam[k], 1e-6);
    for (size_t k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(b.basis[k], a.basis[k]) << k;
    EXPECT_FLOAT_EQ(b.ORGX, a.ORGX);
    EXPECT_FLOAT_EQ(b.ORGY, a.ORGY);
    EXPECT_FLOAT_EQ(b.F, a.F);
    // The detector's X-axis, Y-axis and normal, as given above.
    EXPECT_EQ(column(b.ED, 0), (Vec3{0.9986f, 0.0f, 0.0523f}));
    EXPECT_EQ(column(b.ED, 1), (Vec3{0.0037f, -0.9976f, -0.0697f}));
    EXPECT_EQ(column(b.ED, 2), (Vec3{0.052174f, 0.069796f, -0.996203f}));
  }
  KparmImage past;
  EXPECT_EQ(file.image(past, 16), ReadStatus::End);
  EXPECT_EQ(file.rest_blank(), ReadStatus::Ok);

  // The vector lines are a, b, c: the first number after the wavelength
  // line is a_x = 40, the second b's line begins with b_x = -3; the axis
  // lines are the X-axis, the Y-axis and the normal.
  const size_t block = text.find("data_0001.cbf");
  std::istringstream lines(text.substr(block));
  std::vector<std::string> l(9);
  for (std::string& line : l) std::getline(lines, line);
  EXPECT_FLOAT_EQ(std::stof(l[2]), 40.0f);
  EXPECT_FLOAT_EQ(std::stof(l[3]), -3.0f);
  EXPECT_EQ(l[6], "       0.998600       0.000000       0.052300");
  EXPECT_EQ(l[7], "       0.003700      -0.997600      -0.069700");
  EXPECT_EQ(l[8], "       0.052174       0.069796      -0.996203");
}

// The file of three_images() with its lines changed: read whole (header,
// segments, the three blocks, then blank lines only), the first status
// that is not Ok and the lines read until then. Lines 7-15, 16-24 and
// 25-33 are the image blocks.
TEST(KparmFile, BlocksMovedByLinesAddedOrLostAreErrors) {
  struct Case {
    const char* what;
    void (*change)(std::vector<std::string>& lines);  // 0-based: line n is lines[n - 1]
    ReadStatus status;
    int64_t line;
  };
  const Case cases[] = {
      {"as written", [](std::vector<std::string>&) {}, ReadStatus::Ok, 33},
      {"blank lines after the last block",
       [](std::vector<std::string>& l) { l.insert(l.end(), {"", "   "}); }, ReadStatus::Ok, 35},
      // Block 2 still reads (its axis lines are its cell lines again);
      // block 3 then begins out of step.
      {"lines 18-21 written twice",
       [](std::vector<std::string>& l) {
         const std::vector<std::string> twice(l.begin() + 17, l.begin() + 21);
         l.insert(l.begin() + 21, twice.begin(), twice.end());
       },
       ReadStatus::Error, 26},
      {"block 2 written twice",
       [](std::vector<std::string>& l) {
         const std::vector<std::string> twice(l.begin() + 15, l.begin() + 24);
         l.insert(l.begin() + 24, twice.begin(), twice.end());
       },
       ReadStatus::Error, 34},
      {"line 20 lost", [](std::vector<std::string>& l) { l.erase(l.begin() + 19); },
       ReadStatus::Error, 24},
      {"a value more on line 17", [](std::vector<std::string>& l) { l[16] += " 1.0"; },
       ReadStatus::Error, 17},
      {"a value less on line 23", [](std::vector<std::string>& l) { l[22].resize(30); },
       ReadStatus::Error, 23},
      {"commas on line 19",
       [](std::vector<std::string>& l) { l[18] = " -0.3E+01, 0.5E+02, 0.4E+01"; },
       ReadStatus::Error, 19},
      {"a value less on segment line 6", [](std::vector<std::string>& l) { l[5].resize(90); },
       ReadStatus::Error, 6},
      {"cut after line 30", [](std::vector<std::string>& l) { l.resize(30); }, ReadStatus::End,
       30},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines;
    std::istringstream in(three_images().text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 33u);
    c.change(lines);
    {
      std::ofstream out(dir.file("KPARM.ZIRP"));
      for (const std::string& l : lines) out << l << "\n";
    }
    KparmReader file;
    ASSERT_TRUE(file.open(dir.file("KPARM.ZIRP"), 0));
    std::string directory;
    KparmHeader h;
    KparmSegment segment;
    KparmImage image;
    ReadStatus st = file.directory(directory);
    if (st == ReadStatus::Ok) st = file.sizes(h);
    if (st == ReadStatus::Ok) st = file.crystal(h);
    for (int k = 0; k < 2 && st == ReadStatus::Ok; ++k) st = file.segment(segment);
    for (int k = 0; k < 3 && st == ReadStatus::Ok; ++k) st = file.image(image, 16);
    if (st == ReadStatus::Ok) st = file.rest_blank();
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(file.lines_read(), c.line);
  }
}

TEST(KparmFile, CutAndGarbledFilesGiveEndAndError) {
  ScratchDir dir;
  std::ofstream(dir.file("cut")) << "img/\n         1         1\n";
  std::ofstream(dir.file("bad")) << "img/\n         1         1      2048      2048  0.07x  0.075\n";
  KparmReader cut, bad;
  std::string line;
  KparmHeader h;
  ASSERT_TRUE(cut.open(dir.file("cut"), 0));
  ASSERT_EQ(cut.directory(line), ReadStatus::Ok);
  EXPECT_EQ(cut.sizes(h), ReadStatus::End);
  EXPECT_EQ(h.NIMG, 1);  // what was read stays
  ASSERT_TRUE(bad.open(dir.file("bad"), 0));
  ASSERT_EQ(bad.directory(line), ReadStatus::Ok);
  EXPECT_EQ(bad.sizes(h), ReadStatus::Error);
}

}  // namespace
}  // namespace zirp
