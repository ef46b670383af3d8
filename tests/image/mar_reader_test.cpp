// MAR reader: plain and packed (".pck") images with overflow records, in
// both byte orders, checked against CBFlib's reader of the plain format.
#include <gtest/gtest.h>

#include <vector>

#include "image/format_readers.hpp"
#include "image/independent_libs.hpp"
#include "image/packed_fixture.hpp"

namespace zirp {
namespace {

using namespace test;

using Records = MarRecords;

// Pixel i gets i * 37 plus its row number at a width of 1200, cut to 16 bits. Values pass 32767
// from i = 886 (32782), so a signed read would show, and wrap at i = 1772: 65564 + 1 becomes 29.
std::vector<uint16_t> plain_pixels(int n) {
  std::vector<uint16_t> px(static_cast<size_t>(n) * n);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint16_t>(i * 37 + i / 1200);
  return px;
}

TEST(MarReader, PlainImageWithOverflowRecords) {
  const CbfImageReaders cbf;
  ASSERT_TRUE(cbf.ok()) << "libcbf.so.1 (libcbf-dev) is needed";
  const int n = 1200;
  // Addresses count from 1, so these hit the first and the last pixel. 65536 * 3 has zero low
  // bits: keeping only 16 bits of a value would store 0.
  const std::vector<uint16_t> px = plain_pixels(n);
  // The records start at byte 2400 + 2 * 1440000.
  const Records records = {{1, 100000}, {1440000, 200000}, {5000, 65536 * 3}};
  std::vector<int32_t> expect(px.begin(), px.end());
  for (auto [a, v] : records) expect[static_cast<size_t>(a - 1)] = v;

  for (Order order : {Order::Little, Order::Big}) {
    SCOPED_TRACE(order == Order::Little ? "little-endian" : "big-endian");
    const ScratchFile file("image.mar");
    file.write(plain_mar(px, n, records, order, 3));
    std::vector<int32_t> got(expect.size());
    ImageHeader h;
    ASSERT_EQ(mar(0, 0, file.path(), got, h), kImageOk);
    expect_header(h, n, 0.15f);
    EXPECT_EQ(got, expect);
    int nx = 0, ny = 0;
    // A failed reference read returns an empty vector, which cannot equal the full image, so this
    // one comparison also covers the status.
    EXPECT_EQ(cbf.read(cbf.mar300, file.path(), nx, ny), got);
  }
}

TEST(MarReader, PackedImageReadsRecordsAfterTheHeaderRecord) {
  const Ccp4Packer packer;
  ASSERT_NE(packer.pack, nullptr) << "libccp4c.so.0 (libccp4-dev) is needed";
  const int n = 1001;
  const std::vector<int16_t> img = test_image(n, n, 9);
  // The last address is 1002001, index 1002000. The count of 2 given to mar_header below must
  // match this list, because the packed stream starts right after the records.
  const Records records = {{2, 123456}, {n * n, 654321}};
  std::vector<int32_t> expect(img.begin(), img.end());
  // Widening an int16_t keeps its sign, so the mask turns -32768 into 32768, the unsigned count
  // expected from the reader.
  for (int32_t& v : expect) v &= 0xFFFF;
  for (auto [a, v] : records) expect[static_cast<size_t>(a - 1)] = v;

  for (Order order : {Order::Little, Order::Big}) {
    SCOPED_TRACE(order == Order::Little ? "little-endian" : "big-endian");
    const ScratchFile file("image.mar.pck");
    // The header record takes 2 * 1001 = 2002 bytes and the two records 16, so the packer's size
    // line starts at byte 2018.
    Bytes head = mar_header(n, n, 2, order);
    add_mar_records(head, records, order);
    ASSERT_TRUE(packer.write(file.path(), head.v, {img.begin(), img.end()}, n, n));
    std::vector<int32_t> got(expect.size());
    ImageHeader h;
    ASSERT_EQ(mar(0, 0, file.path(), got, h), kImageOk);
    EXPECT_EQ(h.nx, n);
    EXPECT_EQ(got, expect);
  }
}

TEST(MarReader, HeaderAndStatusCases) {
  const int n = 1200;
  const std::vector<int16_t> small_img = test_image(1001, 1001, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name;
    size_t npix;
    int32_t ier;
    int32_t nx;
  };
  Bytes packed = mar_header(1001, 1001, 0, Order::Little);
  packed.append(pack_image(small_img, 1001, 1001));
  // Packs only the first 1000 rows, so the size line says Y: 1000 while the header says 1001.
  Bytes wrong_size = mar_header(1001, 1001, 0, Order::Little);
  wrong_size.append(pack_image(small_img, 1001, 1000));
  Bytes cut = mar_header(n, n, 0, Order::Big);
  // Leaves out the last 800 bytes, which are 400 pixels. The header is whole, so NX is still
  // expected with the failure.
  cut.pad_to(2400 + 2 * 1440000 - 800);
  const std::vector<Case> cases = {
      {"NX 1000 is not a MAR image", mar_header(1000, 1000, 0, Order::Little).v, "a.mar", 0,
       kImageNotFormat, -1},
      {"NY differs from NX", mar_header(1200, 1100, 0, Order::Little).v, "a.mar", 0,
       kImageNotFormat, -1},
      {"negative record count", mar_header(1200, 1200, -1, Order::Big).v, "a.mar", 0,
       kImageNotFormat, -1},
      {"npix 0: header only", mar_header(1200, 1200, 0, Order::Big).v, "a.mar", 0, kImageOk,
       1200},
      {"npix below the image: header only", mar_header(1200, 1200, 0, Order::Big).v, "a.mar",
       1000, kImageOk, 1200},
      {"pixels cut short", cut.v, "a.mar", 1440000, kImageReadFailed, 1200},
      {"a header shorter than a block", {0xB0, 0x04, 0, 0, 0xB0, 0x04, 0, 0}, "a.mar", 0,
       kImageReadFailed, -1},
      {"packed, npix 0: header only", packed.v, "a.pck", 0, kImageOk, 1001},
      {"packed, npix below the image", packed.v, "a.pck", 1000, kImageReadFailed, -1},
      {"packed, size line differs from the header", wrong_size.v, "a.pck", 1002001,
       kImageNotFormat, -1},
      {"packed name, no size line", mar_header(1200, 1200, 0, Order::Big).v, "a.pck.mar", 0,
       kImageReadFailed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name matters: the same 1200 x 1200 header passes as "a.mar" but must fail as
    // "a.pck.mar", where a size line is expected.
    const ScratchFile file(c.name);
    file.write(c.bytes);
    std::vector<int32_t> px(c.npix, 4);
    ImageHeader h;
    EXPECT_EQ(mar(0, 0, file.path(), px, h), c.ier);
    EXPECT_EQ(h.nx, c.nx);
    // Cases with room for an image may be partly filled and are left out. An empty array passes
    // trivially, so the check counts for the two cases with npix 1000.
    if (c.npix < 1001 * 1001) {
      EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](int32_t v) { return v == 4; }));
    }
  }
  ImageHeader h;
  std::vector<int32_t> px;
  EXPECT_EQ(mar(0, 0, ScratchFile("missing.mar").path(), px, h), kImageReadFailed);
}

TEST(MarReader, BadRecordEndsTheTableQuietly) {
  const int n = 1200;
  const std::vector<uint16_t> px = plain_pixels(n);
  // The values just outside the valid addresses 1 to 1440000.
  for (int32_t bad : {0, n * n + 1}) {
    SCOPED_TRACE(bad);
    const Records records = {{10, 70000}, {bad, 1}, {20, 80000}};
    const ScratchFile file("records.mar");
    file.write(plain_mar(px, n, records, Order::Little, 3));
    std::vector<int32_t> got(px.size());
    ImageHeader h;
    ::testing::internal::CaptureStdout();
    const int32_t ier = mar(1, 0, file.path(), got, h);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ier, kImageOk);
    EXPECT_EQ(got[9], 70000);
    // The record for address 20 follows the bad one and must not be applied, so the plain value 19
    // * 37 = 703 stays, although the status is kImageOk.
    EXPECT_EQ(got[19], px[19]);
    // Comparing the whole output proves that the bad record prints nothing. Address 10 is column
    // 10 of row 1, and FLAG shows the pixel before replacement, 9 * 37 = 333.
    EXPECT_EQ(out, " OVERFLOW-PIXEL AT ADDRESS      10   10    1 FLAG=     333 VALUE=   70000\n");
  }
}

}  // namespace
}  // namespace zirp
