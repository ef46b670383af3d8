// The image front end on one small valid file of each format (CBF, TIFF,
// SMV, MAR345, RAXIS, BRUKER, STOE, MAR, CCP4, HARVARD, and GENERIC through
// the example plug-in): with a blank format word every file must come back
// with its own format word, its size and its pixels, so no reader earlier in
// the search claims another format's file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/cbf_writer.hpp"
#include "image/generic_plugin.hpp"
#include "image/getfrm.hpp"
#include "image/image_test_files.hpp"
#include "image/packed_fixture.hpp"
#include "image/plugin_test_support.hpp"
#include "image/tiff_smv_raxis_bruker_fixtures.hpp"

namespace zirp {
namespace {

// One file: the word getfrm must give back, and the image it must read.
struct Fixture {
  std::string word;
  std::string path;
  int32_t nx;
  int32_t ny;
  std::vector<int32_t> pixels;
};

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  test::write_file(path, std::string(b.begin(), b.end()));
}

// Pixel values rising by `step` and wrapping below 255 (bits 8) or 65521
// (bits 16), so that the format at hand stores them as they are.
std::vector<int32_t> ramp(size_t n, int bits, size_t step) {
  const size_t wrap = bits == 8 ? 255 : 65521;
  std::vector<int32_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<int32_t>((k * step + 3) % wrap);
  return v;
}

Fixture cbf_fixture(const test::ScratchDir& dir) {
  const std::vector<int32_t> px = {5, -1, 300, 70000, 0, 2, -40000, 127, 128, 9, 8, 7};
  const std::string path = dir.file("img_0001.cbf");
  EXPECT_EQ(fcb_write(0, path, {}, px, 4, 3), kCbfWritten);
  return {"CBF", path, 4, 3, px};
}

Fixture tiff_fixture(const test::ScratchDir& dir) {
  test::TiffLayout t;
  const std::vector<int32_t> px = ramp(6 * 4, 16, 977);
  t.samples.assign(px.begin(), px.end());
  t.image(6, 4);
  const std::string path = dir.file("img_0001.tif");
  write_bytes(path, t.build().v);
  return {"TIFF", path, 6, 4, px};
}

Fixture smv_fixture(const test::ScratchDir& dir) {
  const std::vector<int32_t> px = ramp(5 * 3, 16, 4099);
  test::Bytes data;
  for (int32_t v : px) data.u16(static_cast<uint32_t>(v), test::Order::Big);
  const std::string path = dir.file("img_0001.img");
  write_bytes(path, test::smv_file(test::smv_lines(5, 3, "big_endian", "unsigned_short"), 512, data).v);
  return {"SMV", path, 5, 3, px};
}

Fixture mar345_fixture(const test::ScratchDir& dir) {
  const std::vector<int32_t> px = ramp(8 * 6, 16, 1237);
  const std::vector<int16_t> stored(px.begin(), px.end());  // unsigned counts as 16 bits
  test::Mar345Layout layout;
  layout.nx = 8;
  layout.ny = 6;
  const std::string path = dir.file("img_0001.mar2300");
  write_bytes(path, test::mar345_file(layout, test::pack_image(stored, 8, 6), test::Order::Little));
  return {"MAR345", path, 8, 6, px};
}

Fixture raxis_fixture(const test::ScratchDir& dir) {
  test::RaxisLayout r;  // 4 x 3
  const std::vector<int32_t> px = ramp(4 * 3, 8, 17);  // below 32768: stored as they are
  r.values.assign(px.begin(), px.end());
  const std::string path = dir.file("img_0001.osc");
  write_bytes(path, r.build().v);
  return {"RAXIS", path, 4, 3, px};
}

Fixture bruker_fixture(const test::ScratchDir& dir) {
  test::BrukerLayout b;  // 8 x 4, one byte a pixel
  const std::vector<int32_t> px = ramp(8 * 4, 8, 29);  // below 255: no overflow marker
  b.pixels.assign(px.begin(), px.end());
  const std::string path = dir.file("img_0001.sfrm");
  write_bytes(path, b.build().v);
  return {"BRUKER", path, 8, 4, px};
}

Fixture stoe_fixture(const test::ScratchDir& dir) {
  const test::StoeRowTable rows = test::stoe_circle();
  const int n = test::kStoeSide;
  std::vector<int32_t> px(static_cast<size_t>(n) * n, kNoPixel);  // off the plate: no value
  for (int y = 1; y <= n; ++y) {
    const int h = test::stoe_half_width(rows, y);
    for (int x = 601 - h; x <= 600 + h; ++x) {
      px[static_cast<size_t>(y - 1) * n + x - 1] = test::stoe_value(x, y);
    }
  }
  const std::string path = dir.file("img_0001.stoe");
  write_bytes(path, test::stoe_file(test::Order::Little, rows));
  return {"STOE", path, n, n, px};
}

Fixture mar_fixture(const test::ScratchDir& dir) {
  const int n = 1200;  // whole header records and whole 800-byte blocks
  const std::vector<int32_t> px = ramp(static_cast<size_t>(n) * n, 16, 7);
  const std::vector<uint16_t> stored(px.begin(), px.end());
  const std::string path = dir.file("img_0001.mar");
  write_bytes(path, test::plain_mar(stored, n, {}, test::Order::Big, 0));
  return {"MAR", path, n, n, px};
}

Fixture ccp4_fixture(const test::ScratchDir& dir) {
  const std::vector<int32_t> px = ramp(20 * 10, 8, 37);  // none negative: no expansion
  const std::vector<int16_t> stored(px.begin(), px.end());
  test::Bytes b;
  b.text("CCP4 IMAGE\n").append(test::pack_image(stored, 20, 10));
  const std::string path = dir.file("img_0001.pck");
  write_bytes(path, b.v);
  return {"CCP4", path, 20, 10, px};
}

Fixture harvard_fixture(const test::ScratchDir& dir) {
  test::HarvardFrame f;
  f.datfrm = 16;
  f.pixels = ramp(test::kHarvardPixels, 8, 101);
  const std::string path = dir.file("img_0001.harvard");
  write_bytes(path, test::harvard_file(f));
  return {"HARVARD", path, 512, 512, f.pixels};
}

std::vector<Fixture> file_fixtures(const test::ScratchDir& dir) {
  return {cbf_fixture(dir),   tiff_fixture(dir),  smv_fixture(dir),  mar345_fixture(dir),
          raxis_fixture(dir), bruker_fixture(dir), stoe_fixture(dir), mar_fixture(dir),
          ccp4_fixture(dir),  harvard_fixture(dir)};
}

// Reads every fixture with a blank word: the header alone, as a run's
// parameters learn the format, then the pixels with the header the caller
// kept (the plug-in reports the size only when it opens its data set).
void expect_own_words(const std::vector<Fixture>& fixtures) {
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.word);
    ImageHeader h;
    for (const bool pixels : {false, true}) {
      std::string word(kFormatWordLength, ' ');
      std::vector<int32_t> frame(pixels ? f.pixels.size() : 0, 4242);
      EXPECT_EQ(getfrm(0, 0, f.path, frame, word, h), kImageOk);
      EXPECT_EQ(word, format_word(f.word));
      EXPECT_EQ(h.nx, f.nx);
      EXPECT_EQ(h.ny, f.ny);
      if (pixels) {
        EXPECT_EQ(frame, f.pixels);
      }
    }
  }
}

TEST(GetfrmFormats, BlankWordFindsEachFormatAndItsPixels) {
  const test::ScratchDir dir;
  expect_own_words(file_fixtures(dir));
}

// With a plug-in library GENERIC is tried first: it serves the plug-in's
// own data set and answers "not this format" for every other file, so the
// other ten still come back with their own words.
TEST(GetfrmFormats, WithAPlugInAllElevenWordsComeBack) {
  const test::ScratchDir dir;
  std::vector<Fixture> fixtures = file_fixtures(dir);
  const std::string frames = dir.file("img_0001.zpf");
  test::write_frames(frames, {.first = 0, .frames = 1, .tag = 7});
  std::vector<int32_t> px(6 * 4);
  for (int i = 0; i < 24; ++i) px[static_cast<size_t>(i)] = test::pixel_value(7, 0, i);
  const Fixture generic{"GENERIC", frames, 6, 4, px};
  fixtures.insert(fixtures.begin(), generic);
  fixtures.push_back(generic);  // after the others: opened again
  test::Child c = test::in_child([&] {
    generic_data_plugin::set_library(test::kPlugin);
    expect_own_words(fixtures);
  });
  EXPECT_EQ(c.status, 0) << c.out;
}

}  // namespace
}  // namespace zirp
