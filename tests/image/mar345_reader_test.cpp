// MAR345 reader: packed images with overflow tables in both byte orders,
// checked against CBFlib's reader, and the header and failure cases.
#include <gtest/gtest.h>

#include <vector>

#include "image/format_readers.hpp"
#include "image/independent_libs.hpp"
#include "image/packed_fixture.hpp"

namespace zirp {
namespace {

using namespace test;

// The pixels a MAR345 image holds: the 16-bit values as unsigned counts,
// then the overflow entries.
std::vector<int32_t> expected_pixels(const std::vector<int16_t>& img, const Mar345Layout& s) {
  std::vector<int32_t> v(img.begin(), img.end());
  for (int32_t& x : v) x &= 0xFFFF;
  for (auto [a, value] : s.overflow) v[static_cast<size_t>(a)] = value;
  return v;
}

TEST(Mar345Reader, AgreesWithCbflibInBothByteOrders) {
  const Ccp4Packer packer;
  const CbfImageReaders cbf;
  ASSERT_NE(packer.pack, nullptr) << "libccp4c.so.0 (libccp4-dev) is needed";
  ASSERT_TRUE(cbf.ok()) << "libcbf.so.1 (libcbf-dev) is needed";
  Mar345Layout layout;
  layout.nx = 120;  // square: the reference takes NY = NX
  layout.ny = 120;
  layout.overflow = {{0, 70000}, {121, 123456}, {120 * 120 - 1, 1 << 20}};
  const std::vector<int16_t> img = test_image(layout.nx, layout.ny, 11);

  for (Order order : {Order::Little, Order::Big}) {
    SCOPED_TRACE(order == Order::Little ? "little-endian" : "big-endian");
    const ScratchFile file("image.mar345");
    // The header and table in the file's order, the packed stream after it.
    std::vector<uint8_t> head = mar345_file(layout, {}, order);
    ASSERT_TRUE(packer.write(file.path(), head, {img.begin(), img.end()}, layout.nx, layout.ny));

    std::vector<int32_t> px(static_cast<size_t>(layout.nx) * layout.ny + 3, -77);
    ImageHeader h;
    ASSERT_EQ(mar345(0, 0, file.path(), px, h), kImageOk);
    EXPECT_EQ(h.nx, layout.nx);
    EXPECT_EQ(h.ny, layout.ny);
    EXPECT_FLOAT_EQ(h.qx, 0.15f);
    EXPECT_FLOAT_EQ(h.qy, 0.15f);
    EXPECT_EQ(px.back(), -77);
    px.resize(px.size() - 3);
    EXPECT_EQ(px, expected_pixels(img, layout));

    int nx = 0, ny = 0;
    const std::vector<int32_t> ref = cbf.read(cbf.mar345, file.path(), nx, ny);
    ASSERT_EQ(nx, layout.nx);
    ASSERT_EQ(ny, layout.ny);
    EXPECT_EQ(px, ref);
  }
}

TEST(Mar345Reader, HeaderCases) {
  const std::vector<int16_t> img = test_image(64, 48, 2);
  const std::vector<uint8_t> packed = pack_image(img, 64, 48);
  struct Case {
    const char* what;
    Mar345Layout layout;
    size_t npix;
    int32_t ier;
    int32_t nx, ny;
    float qx;
  };
  Mar345Layout plain;
  plain.format = 0;
  Mar345Layout good;
  good.pixel_um = 100;
  Mar345Layout narrow;
  narrow.nx = 1;
  Mar345Layout ragged;  // total pixels not a multiple of NX
  ragged.ny = 48;
  const std::vector<Case> cases = {
      {"npix 0: header only", good, 0, kImageOk, 64, 48, 0.1f},
      {"npix below the image: header only", good, 64 * 48 - 1, kImageOk, 64, 48, 0.1f},
      {"image format 0 is not read", plain, 64 * 48, kImageNotFormat, 64, 48, 0.15f},
      {"image format 0, header only", plain, 0, kImageOk, 64, 48, 0.15f},
      {"NX below 2", narrow, 64 * 48, kImageNotFormat, 1, -1, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchFile file("case.mar345");
    file.write(mar345_file(c.layout, packed, Order::Little));
    std::vector<int32_t> px(c.npix, 5);
    ImageHeader h;
    EXPECT_EQ(mar345(0, 0, file.path(), px, h), c.ier);
    EXPECT_EQ(h.nx, c.nx);
    EXPECT_EQ(h.ny, c.ny);
    EXPECT_FLOAT_EQ(h.qx, c.qx);
    if (c.ier != kImageOk || c.npix < 64 * 48) {
      EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](int32_t v) { return v == 5; }));
    }
  }

  // Total pixels not NX times a whole NY, a wrong magic number, a size line
  // that differs from the header.
  const ScratchFile file("bad.mar345");
  Bytes b;
  b.v = mar345_file(good, packed, Order::Little);
  b.v[20] = 1;  // field 6 = 64 * 48 + 1
  file.write(b.v);
  std::vector<int32_t> px(64 * 48 + 1);
  ImageHeader h;
  EXPECT_EQ(mar345(0, 0, file.path(), px, h), kImageNotFormat);
  EXPECT_EQ(h.qx, -1.0f);
  b.v = mar345_file(good, packed, Order::Little);
  b.v[0] = 0xD3;
  file.write(b.v);
  EXPECT_EQ(mar345(0, 0, file.path(), px, h), kImageNotFormat);
  EXPECT_EQ(h.nx, -1);
  file.write(mar345_file(good, pack_image(img, 48, 64), Order::Little));
  EXPECT_EQ(mar345(0, 0, file.path(), px, h), kImageNotFormat);
  EXPECT_EQ(mar345(0, 0, ScratchFile("missing").path(), px, h), kImageReadFailed);
  file.write({1, 2, 3});
  EXPECT_EQ(mar345(0, 0, file.path(), px, h), kImageReadFailed);
}

TEST(Mar345Reader, OverflowAndStreamFailures) {
  const std::vector<int16_t> img = test_image(64, 48, 4);
  const std::vector<uint8_t> packed = pack_image(img, 64, 48);
  Mar345Layout layout;
  // Address 0 is pixel 1; the third entry lies outside the image.
  layout.overflow = {{0, 99999}, {5, 88888}, {64 * 48, 1}, {7, 77777}};
  const ScratchFile file("overflow.mar345");
  file.write(mar345_file(layout, packed, Order::Big));
  std::vector<int32_t> px(64 * 48);
  ImageHeader h;
  EXPECT_EQ(mar345(0, 0, file.path(), px, h), kImageReadFailed);
  EXPECT_EQ(px[0], 99999);
  EXPECT_EQ(px[5], 88888);
  EXPECT_EQ(px[7], img[7] & 0xFFFF);

  // A packed stream cut short.
  layout.overflow.clear();
  std::vector<uint8_t> bytes = mar345_file(layout, packed, Order::Little);
  bytes.resize(bytes.size() - 10);
  file.write(bytes);
  EXPECT_EQ(mar345(0, 0, file.path(), px, h), kImageReadFailed);
  EXPECT_EQ(h.nx, 64);
}

TEST(Mar345Reader, DiagnosticLines) {
  // The table's 64-byte block must lie wholly in the file: the packed
  // stream after it is long enough.
  Mar345Layout layout;
  layout.nx = 16;
  layout.ny = 4;
  layout.overflow = {{21, 70000}};
  std::vector<int16_t> img(64);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<int16_t>(i * 3);
  img[21] = -1;
  const ScratchFile file("diag.mar345");
  file.write(mar345_file(layout, pack_image(img, 16, 4), Order::Little));
  std::vector<int32_t> px(64);
  ImageHeader h;
  ::testing::internal::CaptureStdout();
  const int32_t ier = mar345(1, 0, file.path(), px, h);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(ier, kImageOk);
  const std::string first_lines =
      " Magic number (must be 1234)      1234\n"
      " Number of image pixels in a line        16\n";
  EXPECT_EQ(out.substr(0, first_lines.size()), first_lines);
  EXPECT_NE(out.find(" Used TWOTHETA(in deg.*1000)         0\n"), std::string::npos);
  // The decoded -1 is 65535 before the overflow value replaces it.
  EXPECT_NE(out.find("\n\n OVERFLOW-PIXEL AT ADDRESS      22    6    2 INITIAL VALUE   65535"
                     " FINAL VALUE   70000\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(px[21], 70000);
  EXPECT_EQ(px[20], 60);
}

}  // namespace
}  // namespace zirp
