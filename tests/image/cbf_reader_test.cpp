// CBF reader on hand-made files: the escape stream and the -3 mark, the
// signature test, dimension limits, unsupported encodings, junk before the
// marker, truncation, files shorter than a block, and files written by the
// system's writer read back.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <thread>

#include "image/cbf_writer.hpp"
#include "image/format_readers.hpp"
#include "lib/file_units.hpp"
#include "image_test_files.hpp"

namespace zirp {
namespace {

using test::bytes;
using test::HandCbf;
using test::make_cbf;
using test::ScratchDir;
using test::write_file;

using Read = test::CbfRead;
using test::read_cbf;

TEST(CbfReader, EscapeStreamAndInvalidMark) {
  // Differences 100, 1000, 1,999,998,901 and -1.
  HandCbf h;
  h.fastest = "4";
  h.stream = bytes({100, 0x80, 0xE8, 0x03, 0x80, 0x00, 0x80, 0xB5, 0x8F, 0x35, 0x77, 0xFF});
  ScratchDir dir;
  write_file(dir.file("a.cbf"), make_cbf(h));
  Read r = read_cbf(dir.file("a.cbf"), 4);
  ASSERT_EQ(r.ier, 0);
  EXPECT_EQ(r.h.nx, 4);
  EXPECT_EQ(r.h.ny, 1);
  EXPECT_EQ(r.h.qx, -1.0f);
  EXPECT_EQ(r.h.qy, -1.0f);
  EXPECT_EQ(r.px, (std::vector<int32_t>{100, 1100, -3, 2000000000}));
}

TEST(CbfReader, ThirtyTwoBitMinimumIsAnOrdinaryDifference) {
  HandCbf h;
  h.fastest = "2";
  // 2147483647, then the difference -2^31 gives -1.
  h.stream = bytes({0x80, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80});
  ScratchDir dir;
  write_file(dir.file("a.cbf"), make_cbf(h));
  Read r = read_cbf(dir.file("a.cbf"), 2);
  ASSERT_EQ(r.ier, 0);
  EXPECT_EQ(r.px, (std::vector<int32_t>{-3, -1}));
}

TEST(CbfReader, HeaderCases) {
  struct Case {
    const char* what;
    HandCbf h;
    int32_t ier;
    int32_t nx, ny;
  };
  auto with = [](auto change) {
    HandCbf h;
    h.fastest = "2";
    h.second = "3";
    h.stream = bytes({1, 1, 1, 1, 1, 1});
    change(h);
    return h;
  };
  const Case cases[] = {
      {"plain", with([](HandCbf&) {}), 0, 2, 3},
      {"lower-case signature", with([](HandCbf& h) { h.signature = "###cbf: version"; }), 0, 2, 3},
      {"tab after the colon", with([](HandCbf& h) { h.signature = "###CBF:\tVERSION"; }), -3, -1, -1},
      {"no signature", with([](HandCbf& h) { h.signature = "data_x"; }), -3, -1, -1},
      {"junk before the marker",
       with([](HandCbf& h) { h.before_marker = "junk\x0C\x1A\x04 more\r\n\x0C\x1A"; }), 0, 2, 3},
      {"32768 x 10", with([](HandCbf& h) { h.fastest = "32768"; h.second = "10"; }), -3, -1, -1},
      {"32767 x 10 header only", with([](HandCbf& h) { h.fastest = "32767"; h.second = "10"; }),
       0, 32767, 10},
      {"zero dimension", with([](HandCbf& h) { h.second = "0"; }), -3, -1, -1},
      {"big-endian", with([](HandCbf& h) { h.byte_order = "BIG_ENDIAN"; }), -4, 2, 3},
      {"packed", with([](HandCbf& h) { h.conversions = "x-CBF_PACKED"; }), -4, 2, 3},
      {"no compression", with([](HandCbf& h) { h.conversions = "x-CBF_NONE"; }), -4, 2, 3},
      {"base64", with([](HandCbf& h) { h.encoding = "BASE64"; }), -4, 2, 3},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.file("h.cbf"), make_cbf(c.h));
    for (size_t npix : {size_t{6}, size_t{0}}) {
      Read r = read_cbf(dir.file("h.cbf"), npix);
      EXPECT_EQ(r.ier, c.ier);
      EXPECT_EQ(r.h.nx, c.nx);
      EXPECT_EQ(r.h.ny, c.ny);
      EXPECT_EQ(r.h.qx, -1.0f);
      bool decoded = c.ier == 0 && npix == 6 && c.nx * c.ny == 6;
      std::vector<int32_t> want = decoded ? std::vector<int32_t>{1, 2, 3, 4, 5, 6}
                                          : std::vector<int32_t>(npix, 77);
      EXPECT_EQ(r.px, want);
    }
  }
}

TEST(CbfReader, ReadFailures) {
  ScratchDir dir;
  EXPECT_EQ(read_cbf(dir.file("missing.cbf"), 4).ier, -1);
  write_file(dir.file("empty.cbf"), "");
  EXPECT_EQ(read_cbf(dir.file("empty.cbf"), 4).ier, -1);
  EXPECT_EQ(read_cbf(dir.path().string(), 4).ier, -1);  // a directory

  // No binary section at all.
  write_file(dir.file("text.cbf"), "###CBF: VERSION 1.5\r\ndata_x\r\n");
  EXPECT_EQ(read_cbf(dir.file("text.cbf"), 4).ier, -3);

  // The marker missing: the search runs into the end of the file.
  HandCbf h;
  h.fastest = "2";
  h.stream = bytes({1, 1});
  std::string whole = make_cbf(h);
  std::string no_marker = whole;
  no_marker.replace(no_marker.find(bytes({0x0C, 0x1A, 0x04, 0xD5})), 4, "abcd");
  write_file(dir.file("nomark.cbf"), no_marker);
  Read r = read_cbf(dir.file("nomark.cbf"), 2);
  EXPECT_EQ(r.ier, -1);
  EXPECT_EQ(r.h.nx, 2);

  // Cut in the middle of the pixel stream: the part decoded stays.
  HandCbf cut;
  cut.fastest = "3";
  cut.stream = bytes({5, 0x80, 0xE8, 0x03, 1});
  std::string file = make_cbf(cut);
  file.resize(file.find(bytes({0x0C, 0x1A, 0x04, 0xD5})) + 4 + 3);  // 5, then half a 16-bit code
  write_file(dir.file("cut.cbf"), file);
  r = read_cbf(dir.file("cut.cbf"), 3);
  EXPECT_EQ(r.ier, -1);
  EXPECT_EQ(r.px, (std::vector<int32_t>{5, 77, 77}));
}

// The header's byte count, element count and padding against what the
// file holds: a file that disagrees is a read failure, not an image of
// shifted pixels. The pixels 1, 2, 3, 4, 5, 1005 (the last a 16-bit
// difference), 8 bytes; or 1 .. 6, six one-byte differences, where a
// doubled marker leaves the byte count as stated. Each case also without
// the X-Binary-Size line and with "X-Binary-Size: 0": the stream must then
// still end with the section.
TEST(CbfReader, StreamMustMatchTheStatedSizeAndElementCount) {
  struct Case {
    const char* what;
    void (*change)(HandCbf&);
    int32_t ier;
    bool stated_size_only = false;  // the case is about the stated size
  };
  const Case cases[] = {
      {"as written", [](HandCbf&) {}, 0},
      {"element count 6", [](HandCbf& h) { h.elements = "6"; }, 0},
      {"padding as stated",
       [](HandCbf& h) {
         h.padding = "3";
         h.after_stream = bytes({0, 0, 0});
       },
       0},
      {"less padding than stated", [](HandCbf& h) { h.padding = "3"; }, 0},
      {"marker written twice",
       [](HandCbf& h) { h.before_marker = bytes({0x0C, 0x1A, 0x04, 0xD5}); }, -1},
      {"marker written twice, one-byte differences",
       [](HandCbf& h) {
         h.before_marker = bytes({0x0C, 0x1A, 0x04, 0xD5});
         h.stream = bytes({1, 1, 1, 1, 1, 1});
       },
       -1},
      {"marker written twice before zero differences and padding",
       [](HandCbf& h) {
         h.before_marker = bytes({0x0C, 0x1A, 0x04, 0xD5});
         h.stream = bytes({1, 1, 0, 0, 0, 0});
         h.padding = "3";
         h.after_stream = bytes({0, 0, 0});
       },
       -1},
      {"zero bytes after the stream, no padding stated",
       [](HandCbf& h) { h.after_stream = bytes({0}); }, -1},
      {"other bytes before the closing line", [](HandCbf& h) { h.after_stream = "x"; }, -1},
      {"a byte more in the stream", [](HandCbf& h) { h.stream.insert(2, bytes({7})); }, -1},
      {"size stated 1 byte short", [](HandCbf& h) { h.size = "7"; }, -1, true},
      {"element count 5", [](HandCbf& h) { h.elements = "5"; }, -1},
      {"element count 7", [](HandCbf& h) { h.elements = "7"; }, -1},
  };
  enum class SizeLine { AsCase, None, Zero };
  ScratchDir dir;
  for (const Case& c : cases) {
    for (SizeLine size : {SizeLine::AsCase, SizeLine::None, SizeLine::Zero}) {
      if (size != SizeLine::AsCase && c.stated_size_only) continue;
      SCOPED_TRACE(std::string(c.what) + (size == SizeLine::None   ? ", no size line"
                                          : size == SizeLine::Zero ? ", size 0"
                                                                   : ""));
      HandCbf h;
      h.fastest = "2";
      h.second = "3";
      h.stream = bytes({1, 1, 1, 1, 1, 0x80, 0xE8, 0x03});
      c.change(h);
      if (size == SizeLine::None) h.size_line = false;
      if (size == SizeLine::Zero) h.size = "0";
      write_file(dir.file("s.cbf"), make_cbf(h));
      const Read r = read_cbf(dir.file("s.cbf"), 6);
      EXPECT_EQ(r.ier, c.ier);
      if (c.ier == 0) {
        EXPECT_EQ(r.px, (std::vector<int32_t>{1, 2, 3, 4, 5, 1005}));
      }
      // The header alone still reads: the size is known.
      const Read header = read_cbf(dir.file("s.cbf"), 0);
      EXPECT_EQ(header.ier, 0);
      EXPECT_EQ(header.h.nx, 2);
      EXPECT_EQ(header.h.ny, 3);
    }
  }
}

TEST(CbfReader, SmallerCapacityReadsTheHeaderOnly) {
  HandCbf h;
  h.fastest = "3";
  h.stream = bytes({1, 2, 3});
  ScratchDir dir;
  write_file(dir.file("a.cbf"), make_cbf(h));
  Read r = read_cbf(dir.file("a.cbf"), 2);
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.h.nx, 3);
  EXPECT_EQ(r.px, (std::vector<int32_t>{77, 77}));
  // A larger capacity: only nx*ny pixels are written.
  r = read_cbf(dir.file("a.cbf"), 5);
  EXPECT_EQ(r.px, (std::vector<int32_t>{1, 3, 6, 77, 77}));
}

// Images written by the system's writer come back unchanged, also when the
// codes straddle block boundaries and the file is padded.
TEST(CbfReader, WriterRoundTrip) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int32_t> small(-20, 200), mid(-30000, 30000),
      big(-2000000000, 2000000000);
  ScratchDir dir;
  for (auto [nx, ny] : {std::pair{1, 1}, std::pair{97, 61}, std::pair{613, 17}, std::pair{700, 300}}) {
    std::vector<int32_t> px(static_cast<size_t>(nx) * ny);
    for (int32_t& v : px) {
      int k = kind(rng);
      v = k < 6 ? small(rng) : k < 9 ? mid(rng) : big(rng);
    }
    const std::string name = dir.file("rt.cbf");
    std::vector<std::string> hdr{"some header line"};
    ASSERT_EQ(fcb_write(0, name, hdr, px, nx, ny), 0);
    Read r = read_cbf(name, px.size());
    ASSERT_EQ(r.ier, 0);
    EXPECT_EQ(r.h.nx, nx);
    EXPECT_EQ(r.h.ny, ny);
    EXPECT_EQ(r.px, px);
  }
}

}  // namespace
}  // namespace zirp

namespace zirp {
namespace {

TEST(CbfReader, DiagnosticLines) {
  HandCbf h;
  h.fastest = "2";
  h.stream = test::bytes({1, 1});
  ScratchDir dir;
  write_file(dir.file("a.cbf"), make_cbf(h));
  std::vector<int32_t> px(2);
  ImageHeader hd;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(fcb_read(1, 0, dir.file("a.cbf"), px, hd), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  const std::string file = make_cbf(h);
  const size_t after_marker = file.find(test::bytes({0x0C, 0x1A, 0x04, 0xD5})) + 4;
  const std::string want =
      " RECL:         1024\n"
      "\n"
      " IER= 0  BYTEORDER=LITTLE_ENDIAN   ENCODING=   1  COMPRESSION= 112\n"
      " fwa-1 address of IMAGE at: \n"
      " BYTE_IN_FILE:  " + std::string(11 - std::to_string(after_marker).size(), ' ') +
      std::to_string(after_marker) + "\n"
      " REC_IN_FILE:            1\n";
  EXPECT_EQ(out, want);
  // Silent without the flag.
  ::testing::internal::CaptureStdout();
  fcb_read(0, 0, dir.file("a.cbf"), px, hd);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace zirp

namespace zirp {
namespace {

// Several threads read different files at the same time, each with its
// own handle and pixel array.
TEST(CbfReader, ConcurrentReads) {
  constexpr int kThreads = 8;
  ScratchDir dir;
  std::vector<std::vector<int32_t>> images(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    images[t].resize(static_cast<size_t>(300) * (100 + t));
    for (size_t i = 0; i < images[t].size(); ++i) {
      images[t][i] = static_cast<int32_t>((i * (t + 3)) % 1000) * (i % 7 == 0 ? 400 : 1);
    }
    ASSERT_EQ(fcb_write(0, dir.file("c" + std::to_string(t) + ".cbf"), {}, images[t], 300, 100 + t), 0);
  }
  std::array<int32_t, kThreads> units{};
  freelun(units);
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int32_t> px(images[t].size());
      for (int round = 0; round < 10; ++round) {
        ImageHeader h;
        std::fill(px.begin(), px.end(), 0);
        if (fcb_read(0, units[t], dir.file("c" + std::to_string(t) + ".cbf"), px, h) == 0 &&
            h.ny == 100 + t && px == images[t]) {
          ++good[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], 10) << t;
}

}  // namespace
}  // namespace zirp
