// KPARM.ZIRP: what the writer puts down the reader takes back line for
// line (header, segments, skipped and read image blocks, the basis vectors
// a, b, c as the columns of the geometry's basis), and a cut or garbled
// file gives the reader's end or error status.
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
  g.ED = {1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f};
  return m;
}

TEST(KparmFile, ReaderTakesBackWhatTheWriterWrote) {
  ScratchDir dir;
  KparmHeader h;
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
  std::vector<KparmSegment> segments(2);
  segments[0] = {{1, 2048, 1, 950}, 0.5f, -1.25f, 0.75f, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  segments[1] = {{1, 2048, 951, 1900}, 2.5f, 3.0f, -0.5f, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
  std::string text;
  kparm_header(text, h, segments);
  const KparmImage written[3] = {image("data_0001.cbf", 0.0f), image("data_0002.cbf", 1.0f),
                                 image("data_0003.cbf", 2.0f)};
  for (const KparmImage& m : written) kparm_image(text, m);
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
    EXPECT_EQ(b.ED, a.ED);
  }
  KparmImage past;
  EXPECT_EQ(file.image(past, 16), ReadStatus::End);

  // The vector lines are a, b, c: the first number after the wavelength
  // line is a_x = 40, the second b's line begins with b_x = -3.
  const size_t block = text.find("data_0001.cbf");
  std::istringstream lines(text.substr(block));
  std::string name, beam, a, b;
  std::getline(lines, name);
  std::getline(lines, beam);
  std::getline(lines, a);
  std::getline(lines, b);
  EXPECT_FLOAT_EQ(std::stof(a), 40.0f);
  EXPECT_FLOAT_EQ(std::stof(b), -3.0f);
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
