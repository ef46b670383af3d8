// BRUKER reader: formats 86 (text overflow table) and 100 (binary underflow
// and overflow tables), 1- and 2-byte pixels, table positions that are not
// on a 16-byte boundary, header groups and refused headers, short files.
#include <gtest/gtest.h>

#include "image/tiff_smv_raxis_bruker_fixtures.hpp"

namespace zirp {
namespace {

using test::BrukerLayout;
using test::bruker_record;
using test::Bytes;
using test::kUntouched;
using test::read_cut;
using test::read_with;
using test::ScratchFile;

// Pixels k * 7 mod 250 (never a marker), with markers at `marked`.
std::vector<uint32_t> pixels_with(size_t n, const std::vector<size_t>& marked, uint32_t marker) {
  std::vector<uint32_t> p(n);
  for (size_t k = 0; k < n; ++k) p[k] = static_cast<uint32_t>(k * 7 % 250);
  for (size_t k : marked) p[k] = marker;
  return p;
}

std::vector<int32_t> as_int(const std::vector<uint32_t>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

TEST(BrukerReader, Format86TextTable) {
  BrukerLayout s;
  s.format = 86;
  s.nx = s.ny = 512;
  s.pixels = pixels_with(512 * 512, {10, 70000, 262143}, 255);
  s.text_table = {{300, 70000}, {123456789, 10}, {256, 262143}};  // any order of addresses
  ScratchFile f("f86", s.build());
  auto r = read_with(bruker, f.path(), s.pixels.size());
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.header.nx, 512);
  EXPECT_EQ(r.header.qx, -1.0f);
  std::vector<int32_t> want = as_int(s.pixels);
  want[70000] = 300;
  want[10] = 123456789;
  want[262143] = 256;
  EXPECT_TRUE(r.frame == want);

  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> table;
    int stated;
    int32_t ier;
  };
  const Case cases[] = {
      {"header states 4", {{300, 70000}, {1, 10}, {2, 262143}}, 4, -1},
      {"address outside the image", {{300, 70000}, {1, 10}, {2, 262144}}, -1, -3},
      {"address of an unmarked pixel", {{300, 70000}, {1, 11}, {2, 262143}}, -1, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrukerLayout t = s;
    t.text_table = c.table;
    t.stated_overflows = c.stated;
    ScratchFile g("f86bad", t.build());
    auto rr = read_with(bruker, g.path(), t.pixels.size());
    EXPECT_EQ(rr.ier, c.ier);
  }
}

TEST(BrukerReader, Format100TwoBytePixels) {
  // 1024 x 1024 2-byte pixels behind 15 header blocks; 5 one-byte
  // underflows (one 16-byte unit), then the 4-byte table.
  BrukerLayout s;
  s.header_blocks = 15;
  s.nx = s.ny = 1024;
  s.bytes_per_pixel = 2;
  s.pixels = pixels_with(1024 * 1024, {3, 500000, 1048575}, 65535);
  s.underflows = {1, 2, 3, 4, 5};
  s.overflows4 = {70000, -5, 2000000000};
  ScratchFile f("f100", s.build());
  auto r = read_with(bruker, f.path(), s.pixels.size());
  EXPECT_EQ(r.ier, 0);
  std::vector<int32_t> want = as_int(s.pixels);
  want[3] = 70000;
  want[500000] = -5;
  want[1048575] = 2000000000;
  EXPECT_TRUE(r.frame == want);
}

TEST(BrukerReader, Format100OneBytePixelsAndOddTableStart) {
  // 5 x 3 one-byte pixels: the image ends 15 bytes into a 16-byte unit, so
  // the tables start at the next unit. A 2-byte entry of 65535 stays 65535.
  struct Case {
    int nx, ny;
    std::vector<int32_t> underflows;
  };
  const Case cases[] = {{5, 3, {}}, {5, 3, {-1, -2, -3}}, {16, 4, {7}}, {13, 7, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny));
    BrukerLayout s;
    s.nx = c.nx;
    s.ny = c.ny;
    s.bytes_per_underflow = 2;
    s.underflows = c.underflows;
    s.pixels = pixels_with(static_cast<size_t>(c.nx * c.ny), {0, 4, static_cast<size_t>(c.nx * c.ny - 1)}, 255);
    s.overflows2 = {256, 65535, 40000};
    s.overflows4 = {-9};  // never consulted for 1-byte pixels
    ScratchFile f("f100b", s.build());
    // A larger array than the image: table bytes are never taken as pixels.
    auto r = read_with(bruker, f.path(), s.pixels.size() + 64);
    EXPECT_EQ(r.ier, 0);
    std::vector<int32_t> want = as_int(s.pixels);
    want[0] = 256;
    want[4] = 65535;
    want.back() = 40000;
    want.insert(want.end(), 64, kUntouched);
    EXPECT_EQ(r.frame, want);
  }
}

TEST(BrukerReader, HeaderGroupsAndRefusedHeaders) {
  // A 7-block header is read as two groups of five blocks of 32 records; a
  // record in block 7 (record 8 of the second group) is seen.
  BrukerLayout seven;
  seven.header_blocks = 7;
  seven.pixels = pixels_with(32, {}, 255);
  Bytes b = seven.build();
  std::string late = bruker_record("NROWS  :", "2");
  std::copy(late.begin(), late.end(), b.v.begin() + 5 * 512 + 7 * 80);  // NY 4 -> 2
  b.pad_to(10 * 512);
  ScratchFile f("seven", b);
  auto r = read_with(bruker, f.path(), 16);
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.header.ny, 2);
  EXPECT_EQ(r.frame, as_int(std::vector<uint32_t>(seven.pixels.begin(), seven.pixels.begin() + 16)));

  struct Case {
    const char* what;
    std::string key, value;
    int32_t ier;
  };
  const Case cases[] = {
      {"FORMAT letters", "FORMAT :", "ABC", -3},
      {"format 90", "FORMAT :", "90", -3},
      {"format 85", "FORMAT :", "85", -3},
      {"no header blocks", "HDRBLKS:", "0", -3},
      {"NCOLS 0", "NCOLS  :", "0", -3},
      {"NROWS letters", "NROWS  :", "x", -3},
      {"3 bytes per pixel", "NPIXELB:", "3 1", -3},
      {"NPIXELB too short", "NPIXELB:", "1", -3},
      {"NOVERFL unreadable", "NOVERFL:", "0 0 zz", -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrukerLayout s;
    s.pixels = pixels_with(32, {}, 255);
    s.extra_records = {bruker_record(c.key, c.value)};  // behind the standard records: wins
    ScratchFile g("refused", s.build());
    auto rr = read_with(bruker, g.path(), 32);
    EXPECT_EQ(rr.ier, c.ier);
    EXPECT_EQ(rr.header.qx, -1.0f);
    EXPECT_EQ(rr.frame, std::vector<int32_t>(32, kUntouched));
  }
}

TEST(BrukerReader, ShortFilesAndHeaderOnly) {
  BrukerLayout s;
  s.nx = 16;
  s.ny = 2;
  s.bytes_per_pixel = 2;
  s.pixels = pixels_with(32, {5}, 65535);
  s.overflows4 = {99999};
  Bytes full = s.build();
  struct Case {
    const char* what;
    size_t length, npix;
    int32_t ier;
    size_t read;  // pixels expected from the file; the rest of the image is -3
  };
  const Case cases[] = {
      {"header only", full.size(), 0, 0, 0},
      {"array smaller than the image", full.size(), 31, 0, 0},
      {"pixels cut short", 2560 + 41, 32, -1, 20},
      {"overflow table missing", 2560 + 64, 32, -1, 32},
      {"header group cut short", 2000, 32, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_cut(bruker, full, c.length, c.npix);
    EXPECT_EQ(r.ier, c.ier);
    if (c.what != std::string("header group cut short")) {
      EXPECT_EQ(r.header.nx, 16);
    }
    if (c.read == 0) {
      EXPECT_EQ(r.frame, std::vector<int32_t>(c.npix, kUntouched));
      continue;
    }
    std::vector<int32_t> want = as_int(s.pixels);
    for (size_t k = c.read; k < want.size(); ++k) want[k] = -3;
    EXPECT_EQ(r.frame, want);
  }
}

TEST(BrukerReader, DiagnosticLines) {
  BrukerLayout s;
  s.format = 86;
  s.pixels = pixels_with(32, {3}, 255);
  s.text_table = {{1000, 3}};
  ScratchFile f("diag", s.build());
  ::testing::internal::CaptureStdout();
  auto r = read_with(bruker, f.path(), 32, 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.frame[3], 1000);
  EXPECT_NE(out.find(bruker_record("FORMAT :", "86") + "\n"), std::string::npos);
  EXPECT_NE(out.find("\n COMPUTED NUMBER OF ITEMS IN OVERFLOW LIST        1\n"
                     " NUMBER OF OVERFLOWS SPECIFIED IN HEADER          1\n\n"
                     " OVERFLOW #     1 CONTENTS=     1000 ADDRESS=      4\n"
                     "             OLD  CONTENTS=      255 ADDRESS=      4\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace zirp
