// STOE IPDS reader: circular plates in both byte orders, built byte by byte,
// and the header and row-table cases.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image/format_readers.hpp"
#include "image/packed_fixture.hpp"

namespace zirp {
namespace {

using namespace test;

// Runs the STOE reader on complete plate files and on damaged variants, comparing status, header,
// pixels and printed text. stoe_file builds the bytes from a row table that gives the width of the
// exposed part of each row, and stoe_value predicts the pixel at a 1-based column and row. The
// arrays are filled with a marker beforehand, which shows whether the reader cleared or left them.
constexpr int kSide = kStoeSide;
// 1200 x 1200 pixels, the array size from which the image itself is read and not just the header.
constexpr size_t kImage = 1440000;

TEST(StoeReader, CircularPlateInBothByteOrders) {
  const StoeRowTable t = stoe_circle();
  for (Order order : {Order::Little, Order::Big}) {
    SCOPED_TRACE(order == Order::Little ? "little-endian" : "big-endian");
    const ScratchFile file("plate.stoe");
    file.write(stoe_file(order, t));
    // Two spare elements, with a filler that is neither -3 nor expected there, reveal how far the
    // clearing reaches.
    std::vector<int32_t> px(kImage + 2, 9);
    ImageHeader h;
    ::testing::internal::CaptureStdout();
    const int32_t ier = stoe(1, 0, file.path(), px, h);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(ier, kImageOk);
    expect_header(h, kSide, 0.15f);
    int64_t bad = 0;
    for (int y = 1; y <= kSide; ++y) {
      const int hw = stoe_half_width(t, y);
      for (int x = 1; x <= kSide; ++x) {
        // The exposed part is 2 * hw pixels wide and centred between columns 600 and 601; hw = 600
        // gives columns 1 to 1200, the whole row.
        const bool on_plate = x >= 601 - hw && x <= 600 + hw;
        bad += px[static_cast<size_t>(y - 1) * kSide + x - 1] != (on_plate ? stoe_value(x, y) : -3);
      }
    }
    EXPECT_EQ(bad, 0);
    // The whole array is cleared to -3 first, beyond the image as well.
    EXPECT_EQ(px[kImage], -3);
    // Corners are off the plate, the middle is on it.
    EXPECT_EQ(px[0], -3);
    EXPECT_EQ(px[kImage - 1], -3);
    // Index 599 * 1200 + 599 is column 600, row 600, since x and y count from 1.
    EXPECT_EQ(px[599 * kSide + 599], stoe_value(600, 600));
    std::string expect =
        " *** STOE image format IPDS-Version 2.69     number of pixel/row =    1200\n";
    // Only the big-endian file is expected to need swapping, so the text presumes a little-endian
    // host.
    if (order == Order::Big) expect += "  BYTE SWAPPING REQUIRED\n";
    EXPECT_EQ(out, expect);
  }
}

TEST(StoeReader, HeaderAndRowTableCases) {
  StoeRowTable full{};
  full.fill(1200);  // every row 1200 wide: half-width 600
  StoeRowTable zero_row = full;
  // The table holds full widths that are halved in integers, so 1 becomes 0.
  zero_row[17] = 1;  // half-width 0
  StoeRowTable too_wide = full;
  too_wide[300] = 1202;  // half-width 601: would run outside the image
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t npix;
    int32_t ier;
    int32_t nx;
  };
  Bytes wrong_width;
  wrong_width.v = stoe_file(Order::Little, full);
  // Overwrites the 16-bit field at byte 160, leaving the rest of the file valid.
  wrong_width.put_u16_at(160, 1024, Order::Little);
  const std::vector<uint8_t> unpadded = stoe_file(Order::Big, stoe_circle(), "2.69    ", false);
  // The expected NX shows how far the reader got: a wrong version or row width is refused before
  // the header is filled, a bad row table or a missing block only afterwards. The npix 1,000,000
  // case reuses the bad table and still succeeds, because a header-only read does not judge it.
  const std::vector<Case> cases = {
      {"full square plate", stoe_file(Order::Little, full), kImage, kImageOk, kSide},
      {"version after blanks", stoe_file(Order::Big, full, "  2.69 x"), kImage, kImageOk, kSide},
      {"version 2.70", stoe_file(Order::Little, full, "2.70    "), kImage, kImageNotFormat, -1},
      {"version 2.691", stoe_file(Order::Little, full, "2.691   "), kImage, kImageNotFormat, -1},
      {"blank version", stoe_file(Order::Little, full, "        "), kImage, kImageNotFormat, -1},
      {"pixels per row not 1200", wrong_width.v, kImage, kImageNotFormat, -1},
      {"half-width 0", stoe_file(Order::Little, zero_row), kImage, kImageNotFormat, kSide},
      {"half-width above 600", stoe_file(Order::Big, too_wide), kImage, kImageNotFormat, kSide},
      {"npix 1,000,000: header only", stoe_file(Order::Little, zero_row), 1000000, kImageOk,
       kSide},
      {"last block not whole", unpadded, kImage, kImageReadFailed, kSide},
      {"shorter than one block", std::vector<uint8_t>(1000, ' '), kImage, kImageReadFailed, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchFile file("case.stoe");
    file.write(c.bytes);
    std::vector<int32_t> px(c.npix, 5);
    ImageHeader h;
    EXPECT_EQ(stoe(0, 0, file.path(), px, h), c.ier);
    EXPECT_EQ(h.nx, c.nx);
    EXPECT_FLOAT_EQ(h.qx, c.nx > 0 ? 0.15f : -1.0f);
    // With every row 1200 wide even the corners are exposed, so the first and last elements hold
    // real pixels.
    if (c.ier == kImageOk && c.npix == kImage) {
      EXPECT_EQ(px[0], stoe_value(1, 1));
      EXPECT_EQ(px[kImage - 1], stoe_value(kSide, kSide));
    } else if (c.ier != kImageReadFailed) {
      // Refused files and header-only reads must leave the filler alone. After a failed read the
      // contents are not checked.
      EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](int32_t v) { return v == 5; }));
    }
  }
  ImageHeader h;
  std::vector<int32_t> px;
  // The scratch name is never written to, so the path has no file behind it.
  EXPECT_EQ(stoe(0, 0, ScratchFile("missing.stoe").path(), px, h), kImageReadFailed);
}

}  // namespace
}  // namespace zirp
