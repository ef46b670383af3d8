// CCP4 packed-image reader: compression ratios, names, and failure cases,
// on images written by libccp4's packer.
#include <gtest/gtest.h>

#include <vector>

#include "image/format_readers.hpp"
#include "image/independent_libs.hpp"
#include "image/packed_fixture.hpp"

namespace zirp {
namespace {

using namespace test;

// A 20 x 10 image whose first values are the cases of the expansion.
std::vector<int16_t> ratio_image() {
  std::vector<int16_t> img = test_image(20, 10, 8);
  // The values lie on both sides of the two thresholds used below, -4095 and -1023, and include
  // zero and both ends of the 16-bit range; pixels from index 9 on keep their test_image values.
  const int16_t first[] = {-4096, -4095, -1024, -1023, -100, -1, 0, 32767, -32768};
  std::copy(std::begin(first), std::end(first), img.begin());
  return img;
}

TEST(Ccp4Reader, CompressionRatios) {
  const Ccp4Packer packer;
  ASSERT_NE(packer.pack, nullptr) << "libccp4c.so.0 (libccp4-dev) is needed";
  const std::vector<int16_t> img = ratio_image();
  struct Case {
    const char* text;
    int32_t ratio;
    std::vector<int32_t> first;
  };
  // A stored value below t = 1 - 32768 / ratio comes back multiplied by -ratio, the others
  // unchanged. Ratio 8 gives t = 1 - 4096 = -4095, so -4096 becomes 32768 and -4095 stays; ratio
  // 32 gives t = 1 - 1024 = -1023, so -1024 becomes 32768 and -1023 stays.
  const std::vector<Case> cases = {
      // Ratio 8: t = -4095.
      {"no ratio line\n", 8, {32768, -4095, -1024, -1023, -100, -1, 0, 32767, 262144}},
      // Ratio 32: t = -1023.
      {"header\nDETECTOR MAR COMPRESSION_RATIO= 32 \n", 32,
       {131072, 131040, 32768, -1023, -100, -1, 0, 32767, 1048576}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ScratchFile file("image.pck");
    Bytes text;
    text.text(c.text);
    ASSERT_TRUE(packer.write(file.path(), text.v, {img.begin(), img.end()}, 20, 10));
    std::vector<int32_t> px(200);
    ImageHeader h;
    ::testing::internal::CaptureStdout();
    const int32_t ier = ccp4(1, 0, file.path(), px, h);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(ier, kImageOk);
    EXPECT_EQ(h.nx, 20);
    EXPECT_EQ(h.ny, 10);
    EXPECT_EQ(h.qx, -1.0f);
    EXPECT_EQ(h.qy, -1.0f);
    EXPECT_EQ(std::vector<int32_t>(px.begin(), px.begin() + 9), c.first);
    // Index 150 is past the nine chosen values, so the same rule is checked on an ordinary pixel
    // further into the image.
    EXPECT_EQ(px[150], img[150] < 1 - 32768 / c.ratio ? -c.ratio * img[150] : img[150]);
    EXPECT_EQ(out, " NX0=    20 NY0=    10 COMPRESSION_RATIO=" +
                       std::string(c.ratio == 8 ? "    8" : "   32") + "\n");
  }
}

TEST(Ccp4Reader, NamesAndFailures) {
  const std::vector<int16_t> img = ratio_image();
  const std::vector<uint8_t> packed = pack_image(img, 20, 10);

  // Only names ending in ".pck" are read; others are refused unopened.
  ImageHeader h;
  std::vector<int32_t> px(200);
  for (const char* name : {"missing.img", "missing.pck.gz", "missing.PCK"}) {
    EXPECT_EQ(ccp4(0, 0, ScratchFile(name).path(), px, h), kImageNotFormat) << name;
  }
  // This name passes the suffix test and the opening fails, hence another code than for the names
  // above, although none of those files exists either.
  EXPECT_EQ(ccp4(0, 0, ScratchFile("missing.pck").path(), px, h), kImageReadFailed);
  {
    const ScratchFile file("blank_padded.pck");
    file.write(packed);
    EXPECT_EQ(ccp4(0, 0, file.path() + "   ", px, h), kImageOk);
  }

  struct Case {
    const char* what;
    std::string text;
    bool with_image;
    size_t npix;
    int32_t ier;
    int32_t nx;
  };
  // nx is 20 where the size was read, even with an array one pixel short, and -1 where the ratio
  // or the size line is at fault. Ratio 65536 is refused because 65536 * 32768 = 2147483648 is one
  // above the largest int32_t.
  const std::vector<Case> cases = {
      {"npix 0: size only", "", true, 0, kImageOk, 20},
      {"npix below the image", "", true, 199, kImageReadFailed, 20},
      {"ratio 0", "COMPRESSION_RATIO=0\n", true, 200, kImageNotFormat, -1},
      {"ratio not a number", "COMPRESSION_RATIO= many\n", true, 200, kImageNotFormat, -1},
      {"ratio too large for 32-bit pixels", "COMPRESSION_RATIO= 65536\n", true, 200,
       kImageNotFormat, -1},
      {"no size line", "COMPRESSION_RATIO= 16\njust text\n", false, 200, kImageReadFailed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    b.text(c.text);
    if (c.with_image) b.append(packed);
    const ScratchFile file("case.pck");
    file.write(b.v);
    std::vector<int32_t> got(c.npix, 6);
    EXPECT_EQ(ccp4(0, 0, file.path(), got, h), c.ier);
    // h is shared by the cases, so a -1 after a case that gave 20 shows that the reader resets the
    // size on failure.
    EXPECT_EQ(h.nx, c.nx);
    // The array of 199 must be refused before the first pixel is written, not filled up to its
    // end.
    if (c.ier != kImageOk) {
      EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](int32_t v) { return v == 6; }));
    }
  }
}

}  // namespace
}  // namespace zirp
