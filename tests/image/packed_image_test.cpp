// Packed-image decoder: hand-built bit streams, the prediction, round trips
// through libccp4's packer, and the size line and failure cases.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "image/packed_image.hpp"
#include "image/image_types.hpp"
#include "image/independent_libs.hpp"
#include "image/packed_fixture.hpp"

namespace zirp {
namespace {

using namespace test;

// One block of the stream: header fields and raw values of `width` bits.
struct Block {
  int c;       // 2**c values
  int w;       // width selector 0..7
  int width;   // bits per value
  std::vector<uint64_t> raw;
};

std::vector<uint8_t> stream_file(int nx, int ny, const std::vector<Block>& blocks) {
  BitWriter bits;
  for (const Block& b : blocks) {
    bits.put(static_cast<uint64_t>(b.c | (b.w << 3)), 6);
    for (uint64_t v : b.raw) bits.put(v, b.width);
  }
  Bytes f;
  f.text("some header text\n").text(size_line(nx, ny)).append(bits.finish());
  return f.v;
}

std::vector<int32_t> decode_file(const std::string& path, int32_t& status, int32_t& nx,
                                 int32_t& ny, size_t npix = 4096) {
  std::vector<int32_t> px(npix, 12345);
  status = read_pck(0, path, px, nx, ny);
  return px;
}

TEST(PackedImage, HandBuiltBitStreams) {
  struct Case {
    const char* what;
    int nx, ny;
    std::vector<Block> blocks;
    std::vector<int32_t> expect;
  };
  const std::vector<Case> cases = {
      {"header 0 is one value of width 0; then 4-bit 1111 is -1 and 0111 is 7",
       2, 2, {{0, 0, 0, {}}, {0, 1, 4, {0xF}}, {1, 1, 4, {0x7, 0x0}}},
       // pixel 2 = pixel 1 + 7; pixel 3 = (6 + 0 - 1 + 6 + 2) / 4 = 3
       {0, -1, 6, 3}},
      {"eight 16-bit differences (w = 6, c = 3)",
       8, 1, {{3, 6, 16, {1000, 0xFFFF, 0x8000, 0x7FFF, 2, 3, 0xFC18, 0}}},
       {1000, 999, 999 - 32768, 999 - 32768 + 32767, 1000, 1003, 3, 3}},
      {"5, 6, 7 and 8-bit values keep their sign bit",
       4, 1, {{0, 2, 5, {0x10}}, {0, 3, 6, {0x1F}}, {0, 4, 7, {0x40}}, {0, 5, 8, {0x7F}}},
       {-16, 15, 15 - 64, 15 - 64 + 127}},
      {"32-bit differences wrap to 16 bits",
       2, 1, {{1, 7, 32, {0x7FFFFFFF, 0x80000000}}},
       {-1, -1}},
      {"16-bit sums wrap: 32767 + 1 is -32768",
       2, 1, {{1, 6, 16, {0x7FFF, 1}}},
       {32767, -32768}},
      {"decoding stops once the image is full: the rest of a block is not read",
       3, 1, {{2, 1, 4, {1, 1, 1}}},  // a block of 4 values, only 3 are present
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchFile file("bits.pck");
    const std::string& path = file.write(stream_file(c.nx, c.ny, c.blocks));
    int32_t st = 0, nx = 0, ny = 0;
    std::vector<int32_t> px = decode_file(path, st, nx, ny);
    ASSERT_EQ(st, kImageOk);
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
    px.resize(c.expect.size());
    EXPECT_EQ(px, c.expect);
  }
}

TEST(PackedImage, Prediction) {
  // NX = 3: pixel 3 (first of row 2) from pixel 2 alone; pixel 4 from
  // pixels 3, 0, 1, 2; pixel 5 from 4, 1, 2, 3. Division truncates toward 0.
  struct Case {
    std::vector<uint64_t> diffs;  // 8-bit
    std::vector<int32_t> expect;
  };
  const std::vector<Case> cases = {
      {{10, 10, 10, 0, 0, 0}, {10, 20, 30, 30, 23, 26}},
      // (-31 - 10 - 20 - 31 + 2) / 4 = -22.5 -> -22; (-22 - 20 - 31 - 31 + 2) / 4 -> -25
      {{0xF6, 0xF6, 0xF5, 0, 0, 0}, {-10, -20, -31, -31, -22, -25}},
  };
  for (const Case& c : cases) {
    Block b{2, 5, 8, {c.diffs[0], c.diffs[1], c.diffs[2], c.diffs[3]}};
    Block rest{1, 5, 8, {c.diffs[4], c.diffs[5]}};
    const ScratchFile file("predict.pck");
    const std::string& path = file.write(stream_file(3, 2, {b, rest}));
    int32_t st = 0, nx = 0, ny = 0;
    std::vector<int32_t> px = decode_file(path, st, nx, ny);
    ASSERT_EQ(st, kImageOk);
    px.resize(6);
    EXPECT_EQ(px, c.expect);
  }
}

TEST(PackedImage, RoundTripThroughIndependentPacker) {
  const Ccp4Packer packer;
  ASSERT_NE(packer.pack, nullptr) << "libccp4c.so.0 (libccp4-dev) is needed";
  struct Size {
    int nx, ny;
  };
  for (Size s : {Size{2, 1}, Size{3, 7}, Size{131, 129}, Size{517, 403}}) {
    SCOPED_TRACE(std::to_string(s.nx) + "x" + std::to_string(s.ny));
    const std::vector<int16_t> img = test_image(s.nx, s.ny, 7u + static_cast<uint32_t>(s.nx));
    const ScratchFile file("round_trip.pck");
    const std::string& path = file.path();
    ASSERT_TRUE(packer.write(path, {}, {img.begin(), img.end()}, s.nx, s.ny));
    int32_t st = 0, nx = 0, ny = 0;
    std::vector<int32_t> px =
        decode_file(path, st, nx, ny, static_cast<size_t>(s.nx) * s.ny + 5);
    ASSERT_EQ(st, kImageOk);
    ASSERT_EQ(nx, s.nx);
    ASSERT_EQ(ny, s.ny);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), px.begin()));
    EXPECT_EQ(px.back(), 12345);  // nothing written past the image
    // The test's own packer, which picks other block widths, gives the
    // same pixels.
    file.write(pack_image(img, s.nx, s.ny));
    std::vector<int32_t> again =
        decode_file(path, st, nx, ny, static_cast<size_t>(s.nx) * s.ny);
    ASSERT_EQ(st, kImageOk);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), again.begin()));
  }
}

TEST(PackedImage, ThreadsDecodeAtOnce) {
  // Each thread its own image, file and array; no state is shared.
  constexpr int kThreads = 6;
  std::vector<std::vector<int16_t>> images;
  std::vector<std::unique_ptr<ScratchFile>> files;
  for (int t = 0; t < kThreads; ++t) {
    images.push_back(test_image(300 + t, 200, static_cast<uint32_t>(t)));
    files.push_back(std::make_unique<ScratchFile>("thread" + std::to_string(t) + ".pck"));
    files.back()->write(pack_image(images.back(), 300 + t, 200));
  }
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        std::vector<int32_t> px(images[t].size());
        int32_t nx = 0, ny = 0;
        good[t] += read_pck(0, files[t]->path(), px, nx, ny) == kImageOk &&
                   std::equal(px.begin(), px.end(), images[t].begin());
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(good, std::vector<int>(kThreads, 5));
}

TEST(PackedImage, SizeLineSearch) {
  const std::vector<int16_t> img = test_image(20, 10, 3);
  const std::vector<uint8_t> packed = pack_image(img, 20, 10);
  // A false start "CCCP4 packed image" and a size line across the edges of
  // the 1024-byte blocks and of the read-ahead.
  for (size_t junk : {size_t{0}, size_t{1010}, size_t{65530}, size_t{65536 + 1020}}) {
    SCOPED_TRACE(junk);
    Bytes f;
    f.pad_to(junk, 'C');
    if (junk > 40) f.v.resize(junk - 30), f.text("CCCP4 packed image, Y: 0001").pad_to(junk, 'C');
    f.append(packed);
    const ScratchFile file("search.pck");
    const std::string& path = file.write(f.v);
    int32_t st = 0, nx = 0, ny = 0;
    std::vector<int32_t> px = decode_file(path, st, nx, ny);
    ASSERT_EQ(st, kImageOk);
    EXPECT_EQ(nx, 20);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), px.begin()));
  }
}

TEST(PackedImage, Statuses) {
  const std::vector<int16_t> img = test_image(40, 30, 5);
  const std::vector<uint8_t> packed = pack_image(img, 40, 30);
  const ScratchFile good_file("good.pck");
  const std::string& good = good_file.write(packed);
  int32_t st = 0, nx = 0, ny = 0;

  // npix 0: the size alone. npix below the image: -3 with the size.
  std::vector<int32_t> none;
  EXPECT_EQ(read_pck(0, good, none, nx, ny), kImageOk);
  EXPECT_EQ(nx, 40);
  EXPECT_EQ(ny, 30);
  std::vector<int32_t> small(1199, 7);
  EXPECT_EQ(read_pck(0, good, small, nx, ny), kImageNotFormat);
  EXPECT_EQ(nx, 40);
  EXPECT_EQ(small[0], 7);

  // A stream cut short: -1, the pixels decoded so far stay.
  std::vector<uint8_t> cut(packed.begin(), packed.end() - 40);
  const ScratchFile cut_file("cut.pck");
  std::vector<int32_t> px = decode_file(cut_file.write(cut), st, nx, ny);
  EXPECT_EQ(st, kImageReadFailed);
  EXPECT_EQ(px[0], img[0]);
  EXPECT_EQ(px[500], img[500]);

  // No size line, a size line cut short, fields that are not numbers or
  // sizes no image has, a file that does not exist.
  for (std::string text : {std::string("no size line here\n"),
                           std::string("\nCCP4 packed image, X: 0040, Y: 00"),
                           std::string("\nCCP4 packed image, X: 00a0, Y: 0030\n"),
                           std::string("\nCCP4 packed image, X: 0001, Y: 0030\n"),
                           std::string("\nCCP4 packed image, X: 0040, Y: -030\n")}) {
    SCOPED_TRACE(text);
    Bytes f;
    f.text(text).append(std::vector<uint8_t>(packed.begin() + 37, packed.end()));
    const ScratchFile bad("bad.pck");
    decode_file(bad.write(f.v), st, nx, ny);
    EXPECT_EQ(st, kImageReadFailed);
  }
  decode_file(ScratchFile("missing.pck").path(), st, nx, ny);
  EXPECT_EQ(st, kImageReadFailed);
  EXPECT_EQ(nx, 0);
}

}  // namespace
}  // namespace zirp
