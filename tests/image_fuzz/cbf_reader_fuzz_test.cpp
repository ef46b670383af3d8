// The CBF reader (alone and through getfrm) on damaged and hostile files,
// built with AddressSanitizer: random byte changes, every truncation,
// absurd header values and runaway escape streams. Every read must end
// with a defined status and never write past the caller's pixel array.
#include <gtest/gtest.h>

#include <random>

#include "image/format_readers.hpp"
#include "image/getfrm.hpp"
#include "image/image_test_files.hpp"

namespace zirp {
namespace {

using test::HandCbf;
using test::make_cbf;
using test::ScratchDir;
using test::write_file;

HandCbf valid() {
  HandCbf h;
  h.fastest = "5";
  h.second = "4";
  h.stream = test::bytes({1, 0x80, 0xE8, 0x03, 0x80, 0x00, 0x80, 0xB5, 0x8F, 0x35, 0x77, 0xFF,
                             2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  return h;
}

// Reads `bytes` as a file with every capacity that matters; the array is
// exactly as large as the capacity, so a write past it is caught.
void read_all_ways(const ScratchDir& dir, const std::string& bytes) {
  const std::string path = dir.file("f.cbf");
  write_file(path, bytes);
  for (size_t npix : {size_t{0}, size_t{1}, size_t{19}, size_t{20}, size_t{21}}) {
    std::vector<int32_t> px(npix);
    ImageHeader h;
    int32_t ier = fcb_read(0, 0, path, px, h);
    ASSERT_TRUE(ier == 0 || ier == -1 || ier == -3 || ier == -4) << ier;
    if (ier == -3) {
      ASSERT_EQ(h.nx, -1);
    }
    if (ier == 0 || ier == -4) {
      ASSERT_GE(h.nx, 1);
      ASSERT_GE(h.ny, 1);
    }
    std::string word = "CBF";
    ASSERT_EQ(getfrm(0, 0, path, px, word, h), ier);
  }
}

TEST(CbfReaderFuzz, EveryTruncation) {
  ScratchDir dir;
  const std::string file = make_cbf(valid());
  for (size_t n = 0; n <= file.size(); ++n) read_all_ways(dir, file.substr(0, n));
}

TEST(CbfReaderFuzz, RandomByteChanges) {
  ScratchDir dir;
  const std::string file = make_cbf(valid());
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> where(0, file.size() - 1);
  std::uniform_int_distribution<int> value(0, 255), count(1, 8);
  for (int trial = 0; trial < 400; ++trial) {
    std::string f = file;
    for (int k = count(rng); k > 0; --k) f[where(rng)] = static_cast<char>(value(rng));
    read_all_ways(dir, f);
  }
}

TEST(CbfReaderFuzz, HostileHeaderValues) {
  ScratchDir dir;
  const char* dims[] = {"-1", "0", "32768", "4294967297", "18446744073709551615",
                        "99999999999999999999999", "2147483648", "1e9", "x", ""};
  for (const char* d : dims) {
    HandCbf h = valid();
    h.fastest = d;
    read_all_ways(dir, make_cbf(h));
    h = valid();
    h.second = d;
    read_all_ways(dir, make_cbf(h));
  }
  // The largest accepted image with a stream far too short, and a stream
  // of nothing but 32-bit escapes that ends early.
  HandCbf h = valid();
  h.fastest = "32767";
  h.second = "32767";
  read_all_ways(dir, make_cbf(h));
  h = valid();
  h.stream.clear();
  for (int k = 0; k < 10; ++k) h.stream += test::bytes({0x80, 0x00, 0x80, 0xFF, 0xFF, 0xFF});
  read_all_ways(dir, make_cbf(h));
  // A header line of 100,000 characters and a boundary with no header.
  h = valid();
  h.signature = "###CBF: " + std::string(100000, 'x');
  read_all_ways(dir, make_cbf(h));
  // MIME header lines past the parser's column limit, which it complains
  // about: each complaint must leave no memory behind (the sanitizer's leak
  // check fails the program otherwise).
  for (const char* line : {"Content-MD5: ", "X-Unknown: "}) {
    std::string f = make_cbf(valid());
    f.insert(f.find("X-Binary-ID:"), line + std::string(5000, 'A') + "\r\n");
    read_all_ways(dir, f);
  }
  read_all_ways(dir, "###CBF: \r\n--CIF-BINARY-FORMAT-SECTION--");
  read_all_ways(dir, "###CBF: \r\n--CIF-BINARY-FORMAT-SECTION--\r\n");
}

}  // namespace
}  // namespace zirp
