// RAXIS reader: byte-order detection, the two fixed detector layouts, large
// values stored with the output ratio, header checks, record lengths that
// are not a multiple of 4, short files, and a full-size plate image.
#include <gtest/gtest.h>

#include <algorithm>

#include "image/tiff_smv_raxis_bruker_fixtures.hpp"

namespace zirp {
namespace {

using test::Bytes;
using test::kUntouched;
using test::RaxisLayout;
using test::read_cut;
using test::read_with;
using test::ScratchFile;

// Builds RAXIS images in memory, writes them to scratch files and compares the status, header and
// pixels the reader returns with expected values. A test fills a RaxisLayout, build() turns it
// into bytes, and read_with or read_cut runs the reader with a chosen array size. This helper
// supplies the small plate that several tests start from and then alter. Its pixels stay below
// 32768, so the output ratio does not affect them and plain() can predict the frame.
RaxisLayout small(bool big, int32_t nx, int32_t ny) {
  RaxisLayout s;
  s.big = big;
  s.nx = nx;
  s.ny = ny;
  s.record_length = std::max(1024, 2 * nx);
  for (int32_t k = 0; k < nx * ny; ++k) s.values.push_back(static_cast<uint16_t>((k * 37 + 5) % 32768));
  return s;
}

// Widens the stored values unchanged, which is the right expectation only while they are all below
// 32768; larger ones would need the ratio applied.
std::vector<int32_t> plain(const RaxisLayout& s) { return std::vector<int32_t>(s.values.begin(), s.values.end()); }

TEST(RaxisReader, ByteOrders) {
  struct Case {
    bool big;
    int32_t nx;
    int32_t ier;
    int32_t nx_read;
  };
  // The order is judged from NX itself. 3000 stored big-endian is 00 00 0B B8, and the wrong order
  // would give a value far out of range. 100 stored little-endian is 64 00 00 00, which comes back
  // as 0x64000000 and is then refused.
  const Case cases[] = {
      {true, 100, 0, 100},
      {false, 300, 0, 300},
      {true, 3000, 0, 3000},           // little-endian reading far outside 256..32767
      {false, 100, -3, 100 << 24},     // below 256: taken as big-endian
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + (c.big ? " big" : " little"));
    RaxisLayout s = small(c.big, c.nx, 3);
    ScratchFile f("order", s.build());
    auto r = read_with(raxis, f.path(), s.values.size());
    EXPECT_EQ(r.ier, c.ier);
    EXPECT_EQ(r.header.nx, c.nx_read);
    // For the refused case only the misread NX is checked; the other fields and the pixels are
    // left open.
    if (c.ier == 0) {
      EXPECT_EQ(r.header.ny, 3);
      EXPECT_FLOAT_EQ(r.header.qx, 0.1f);
      EXPECT_EQ(r.frame, plain(s));
    }
  }
}

TEST(RaxisReader, LargeValuesAndFixedLayouts) {
  RaxisLayout s = small(true, 4, 1);
  s.values = {0x8000, 0xFFFF, 0x7FFF, 0xFFFE};
  s.ratio = 8.0f;
  ScratchFile f("ratio", s.build());
  auto r = read_with(raxis, f.path(), 4);
  EXPECT_EQ(r.ier, 0);
  // A stored value v of 32768 or more stands for (v - 32768) * ratio: 0xFFFF gives 32767 * 8 =
  // 262136 and 0x8000 gives 0. 0x7FFF is below the limit and stays as it is.
  EXPECT_EQ(r.frame, (std::vector<int32_t>{0, 262136, 32767, 262128}));

  struct Case {
    int32_t nx, record_length;
    float q, ratio;
  };
  // The first two pairs of NX and record length select a fixed pixel size and a ratio of 8,
  // overriding the 2 written below. The third has the same NX but another record length, so the
  // ratio in the file counts.
  const Case cases[] = {{1900, 4096, 0.105f, 8.0f}, {950, 2048, 0.21f, 8.0f}, {1900, 4000, 0.1f, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nx);
    RaxisLayout t;
    t.nx = c.nx;
    t.ny = 1;
    t.record_length = c.record_length;
    t.ratio = 2.0f;
    t.values.assign(static_cast<size_t>(c.nx), 0xFFFF);
    ScratchFile g("layout", t.build());
    auto rr = read_with(raxis, g.path(), static_cast<size_t>(c.nx));
    EXPECT_EQ(rr.ier, 0);
    EXPECT_FLOAT_EQ(rr.header.qx, c.q);
    EXPECT_FLOAT_EQ(rr.header.qy, c.q);
    EXPECT_EQ(rr.frame[0], static_cast<int32_t>(32767 * c.ratio));
  }
}

TEST(RaxisReader, HeaderChecks) {
  struct Case {
    const char* what;
    RaxisLayout layout;
    int32_t ier;
  };
  std::vector<Case> cases;
  // Each case starts from the same 4 x 3 plate and changes only what its label names, so the
  // status can be put down to that one change.
  auto with = [&](const char* what, auto change, int32_t ier) {
    RaxisLayout s = small(true, 4, 3);
    change(s);
    cases.push_back({what, s, ier});
  };
  // A record has to hold a row of 2-byte pixels: 600 pixels need 1200 bytes, so 1199 is refused
  // and 1200 accepted.
  with("record length 2 NX - 1", [](RaxisLayout& s) { s.nx = 600; s.record_length = 1199; }, -3);
  with("record length 2 NX", [](RaxisLayout& s) { s.nx = 600; s.record_length = 1200; }, 0);
  with("record length 32768", [](RaxisLayout& s) { s.record_length = 32768; }, -3);
  with("NY 0", [](RaxisLayout& s) { s.ny = 0; }, -3);
  with("NY 40000", [](RaxisLayout& s) { s.ny = 40000; }, -3);
  with("no records", [](RaxisLayout& s) { s.records = 0; }, -3);
  with("IP number -1", [](RaxisLayout& s) { s.ip_number = -1; }, -3);
  with("RAXIS inside the text", [](RaxisLayout& s) { s.id = "  RAXIS-II"; }, 0);
  with("no identification", [](RaxisLayout& s) { s.id = "R_AXIS    "; }, -3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaxisLayout s = c.layout;
    s.values.clear();  // the header alone
    ScratchFile f("check", s.build());
    // With npix 0 no pixels are wanted, yet the header checks still run and decide the status.
    auto r = read_with(raxis, f.path(), 0);
    EXPECT_EQ(r.ier, c.ier);
  }
}

TEST(RaxisReader, RecordLengthNotMultipleOfFour) {
  // 401 pixels a row in records of 806 bytes: row y starts at byte 806 y.
  RaxisLayout s = small(false, 401, 4);
  // 806 is 4 * 201 + 2, so rows with odd y start two bytes off a 4-byte boundary. A reader that
  // rounded the record length to whole words would drift from the first row on.
  s.record_length = 806;
  ScratchFile f("rec806", s.build());
  auto r = read_with(raxis, f.path(), s.values.size());
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.frame, plain(s));
}

TEST(RaxisReader, ShortFiles) {
  RaxisLayout s = small(true, 4, 3);
  Bytes full = s.build();
  struct Case {
    const char* what;
    size_t length;
    size_t npix;
    int32_t ier;
    std::vector<int32_t> frame;
  };
  std::vector<int32_t> rows12 = plain(s);
  std::vector<int32_t> two_rows(rows12.begin(), rows12.begin() + 8);
  // The cut below leaves 4 bytes of the third row, two of its four pixels. The row is still set to
  // -3 as a whole.
  two_rows.insert(two_rows.end(), 4, -3);
  // The statuses separate two situations: an array too small for the 12 pixels is a successful
  // header read that leaves it untouched, while a header that ends early fails with -1.
  const Case cases[] = {
      {"last row missing", 3 * 1024 + 4, 12, -1, two_rows},
      {"header only, npix 0", 1024, 0, 0, {}},
      {"array smaller than the image", 1024, 11, 0, std::vector<int32_t>(11, kUntouched)},
      {"header fields cut short", 800, 12, -1, std::vector<int32_t>(12, kUntouched)},
      {"fewer than 10 bytes", 9, 12, -1, std::vector<int32_t>(12, kUntouched)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_cut(raxis, full, c.length, c.npix);
    EXPECT_EQ(r.ier, c.ier);
    EXPECT_EQ(r.frame, c.frame);
  }
  auto missing = read_with(raxis, "/nonexistent/zirp.osc", 4);
  EXPECT_EQ(missing.ier, -1);
}

TEST(RaxisReader, FullSizePlateAndDiagnostics) {
  // A 3000 x 3000 big-endian plate, large values with ratio 8.
  RaxisLayout s;
  s.nx = s.ny = 3000;
  s.record_length = 6000;
  s.qx = s.qy = 0.1f;
  s.ratio = 8.0f;
  s.values.resize(9'000'000);
  std::vector<int32_t> want(s.values.size());
  for (size_t k = 0; k < s.values.size(); ++k) {
    // The multiplier scatters the values over the full 16-bit range, so both the plain and the
    // scaled branch are exercised.
    auto v = static_cast<uint16_t>((k * 2654435761u) >> 13);
    s.values[k] = v;
    want[k] = v < 32768 ? v : (v - 32768) * 8;
  }
  ScratchFile f("plate", s.build());
  ::testing::internal::CaptureStdout();
  // The last argument, 1, turns on the printed header lines that are compared below.
  auto r = read_with(raxis, f.path(), s.values.size(), 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(r.ier, 0);
  EXPECT_TRUE(r.frame == want);
  // The 3001 records are the 3000 rows plus the header record in front of them.
  EXPECT_EQ(out,
            "\n NX = NUMBER OF X-PIXELS=      3000\n NY = NUMBER OF Y-PIXELS=      3000\n"
            " QX = X-PIXEL SIZE (mm) =  0.1000E+00\n QY = Y-PIXEL SIZE (mm) =  0.1000E+00\n"
            " RECORD LENGTH (bytes)  =      6000\n NUMBER OF RECORDS      =      3001\n"
            " READING START LINE     =         0\n IP NUMBER              =         1\n"
            " OUTPUT RATIO (Hi/Lo)   =  0.8000E+01\n");
}

}  // namespace
}  // namespace zirp
