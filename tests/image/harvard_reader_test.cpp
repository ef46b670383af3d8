// HARVARD reader: DATFRM 8, 10 and 16 in both byte orders, built byte by
// byte, with overflow tables, partly present last blocks, and the failure
// and diagnostic cases.
#include <gtest/gtest.h>

#include <vector>

#include "image/format_readers.hpp"
#include "image/packed_fixture.hpp"

namespace zirp {
namespace {

using namespace test;

constexpr int kSide = 512;
constexpr size_t kImage = kHarvardPixels;

using Entry = HarvardEntry;
using Frame = HarvardFrame;

std::vector<int32_t> pixels(int32_t datfrm) {
  std::vector<int32_t> v(kImage);
  for (size_t i = 0; i < kImage; ++i) {
    const auto x = static_cast<int32_t>(i % kSide);
    const auto y = static_cast<int32_t>(i / kSide);
    v[i] = datfrm == 16 ? static_cast<int16_t>(x * y * 7 - 30000) : (x + 3 * y) % 255;
  }
  return v;
}

TEST(HarvardReader, FramesInBothByteOrders) {
  for (int32_t datfrm : {8, 10, 16}) {
    for (Order order : {Order::Little, Order::Big}) {
      SCOPED_TRACE(std::to_string(datfrm) + (order == Order::Little ? " little" : " big"));
      Frame f;
      f.order = order;
      f.datfrm = datfrm;
      f.pixels = pixels(datfrm);
      std::vector<int32_t> expect = f.pixels;
      if (datfrm == 16) {
        f.ovfl = 3;  // read, but no table for 16-bit frames
      } else {
        // Five entries for DATFRM 10: a 48-byte table, pixels from 1072. The
        // value 0xFFFF (-1 as signed 16-bit) stands for 65535.
        f.entries = {{0xFFFF, 0}, {300, 1000}, {40000, 262143}};
        if (datfrm == 10) f.entries.push_back({256, 77}), f.entries.push_back({999, 513});
        f.ovfl = static_cast<int32_t>(f.entries.size());
        for (const Entry& e : f.entries) {
          f.pixels[static_cast<size_t>(e.address)] = 255;
          expect[static_cast<size_t>(e.address)] = e.value;
        }
      }
      const std::vector<uint8_t> bytes = harvard_file(f);
      ASSERT_NE(bytes.size() % 2048, 0u);  // the last block is partly present
      if (datfrm == 10) {
        ASSERT_EQ(bytes.size(), 1072 + kImage);
      }
      const ScratchFile file("frame.harvard");
      file.write(bytes);
      std::vector<int32_t> px(kImage, -7);
      ImageHeader h;
      ASSERT_EQ(xengen(0, 0, file.path(), px, h), kImageOk);
      expect_header(h, kSide, 0.19f);
      EXPECT_EQ(px, expect);
      if (datfrm != 16) {
        EXPECT_EQ(px[0], 65535);
      }
    }
  }
}

TEST(HarvardReader, StatusCases) {
  Frame good;
  good.pixels = pixels(8);
  good.entries = {{1000, 5}, {2000, 6}};
  good.ovfl = 2;
  struct Case {
    const char* what;
    Frame frame;
    size_t npix;
    int32_t ier;
    int32_t nx;
  };
  Frame datfrm12 = good;
  datfrm12.datfrm = 12;
  Frame negative = good;
  negative.ovfl = -1;
  negative.entries.clear();
  Frame bad_address = good;
  bad_address.entries[1].address = 262144;
  Frame below_zero = good;
  below_zero.entries[1].address = -1;
  // A count near the 32-bit limit: its table is far larger than the file.
  Frame huge = good;
  huge.datfrm = 10;
  huge.ovfl = 0x7FFFFFFF;
  const std::vector<Case> cases = {
      {"DATFRM 12", datfrm12, kImage, kImageNotFormat, -1},
      {"negative OVFL", negative, kImage, kImageNotFormat, -1},
      {"npix below the image: header only", good, kImage - 1, kImageOk, kSide},
      {"address past the image", bad_address, kImage, kImageNotFormat, kSide},
      {"address below 0", below_zero, kImage, kImageNotFormat, kSide},
      {"OVFL 2**31 - 1", huge, kImage, kImageReadFailed, kSide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchFile file("case.harvard");
    file.write(harvard_file(c.frame));
    std::vector<int32_t> px(c.npix, 3);
    ImageHeader h;
    EXPECT_EQ(xengen(0, 0, file.path(), px, h), c.ier);
    EXPECT_EQ(h.nx, c.nx);
    if (c.frame.entries.size() == 2 && c.ier == kImageNotFormat && c.nx > 0) {
      // Pixels and the entries before the bad one are in place.
      EXPECT_EQ(px[5], 1000);
      EXPECT_EQ(px[kImage - 1], good.pixels[kImage - 1]);
    }
  }

  // A file cut inside the pixels: -1, the pixels before the cut are kept.
  std::vector<uint8_t> cut = harvard_file(good);
  cut.resize(cut.size() - 100);
  const ScratchFile file("cut.harvard");
  file.write(cut);
  std::vector<int32_t> px(kImage, 3);
  ImageHeader h;
  EXPECT_EQ(xengen(0, 0, file.path(), px, h), kImageReadFailed);
  EXPECT_EQ(px[200000], good.pixels[200000]);
  EXPECT_EQ(xengen(0, 0, ScratchFile("missing").path(), px, h), kImageReadFailed);
}

TEST(HarvardReader, DiagnosticLines) {
  Frame f;
  f.order = Order::Big;
  f.pixels.assign(kImage, 0);
  for (int i = 0; i < 5; ++i) f.pixels[static_cast<size_t>(i)] = 10 + i;
  for (int i = 1; i <= 5; ++i) f.pixels[kImage - static_cast<size_t>(i)] = 20 + i;
  f.pixels[0] = 255;
  f.pixels[kImage - 1] = 255;
  // The second entry points at a pixel that is not 255.
  f.entries = {{300, 0}, {400, 2}, {500, 262143}};
  f.ovfl = 3;
  const ScratchFile file("diag.harvard");
  file.write(harvard_file(f));
  std::vector<int32_t> px(kImage);
  ImageHeader h;
  ::testing::internal::CaptureStdout();
  const int32_t ier = xengen(1, 0, file.path(), px, h);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(ier, kImageOk);
  // Near the ends of the image only the neighbours inside it are shown.
  EXPECT_EQ(out,
            "  DATFRM=           8  (should be 8, 10, or 16)\n"
            "  OVFL  =           3\n"
            "  BYTE SWAPPING REQUIRED\n"
            " OVERFLOW EXPECTED AT ADDRESS=       1 FRAME-VALUES   255   11   12   13\n"
            " OVERFLOW EXPECTED AT ADDRESS=  262144 FRAME-VALUES    24   23   22  255\n"
            " ILLEGAL OVERFLOW AT  IX,IY=    3    1 IFRAME(       3)=    12 OV-VALUE=   400\n");
  EXPECT_EQ(px[0], 300);
  EXPECT_EQ(px[2], 400);
  EXPECT_EQ(px[kImage - 1], 500);
}

}  // namespace
}  // namespace zirp
