// Fuzz-style run of the TIFF, SMV, RAXIS and BRUKER readers under
// AddressSanitizer: 1,000 damaged copies of each reader's fixtures
// (truncated, bit-flipped, header fields overwritten with extreme values),
// read with arrays of several sizes. Every read must end with a status of
// the reader contract; the sanitizer catches any access out of bounds.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "image/tiff_smv_raxis_bruker_fixtures.hpp"

namespace zirp {
namespace {

using test::BrukerLayout;
using test::Bytes;
using test::Order;
using test::order_of;
using test::RaxisLayout;
using test::ReadResult;
using test::ScratchFile;
using test::TiffLayout;

using Reader = std::function<ReadResult(const std::string& path, size_t npix)>;

// One reader under test. The span and the pixel count are shared by the seeds, so image is the
// count of the largest one, such as 600 for RAXIS, whose first seed has only 32.
struct Target {
  std::vector<Bytes> seeds;
  size_t header_span;  // where most damage goes
  size_t image;        // pixels of the undamaged image
  Reader read;
};

// Kind 0 only cuts the copy, 1 only flips bits, 2 flips and then overwrites four bytes, 3 flips
// and then cuts.
Bytes damaged(const Bytes& seed, size_t header_span, std::mt19937& rng) {
  Bytes b = seed;
  // Gives an index below n, or 0 for an empty range, where the modulo would divide by zero.
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  const unsigned kind = rng() % 4;
  if (kind != 0) {
    const unsigned flips = 1 + rng() % 8;
    for (unsigned i = 0; i < flips && b.size() > 0; ++i) {
      size_t at = rng() % 4 != 0 ? pick(std::min(header_span, b.size())) : pick(b.size());
      b.v[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
  }
  if (kind == 2 && b.size() >= 4) {
    static constexpr uint32_t kExtremes[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x0000FFFFu, 0xFFFF0000u};
    // Taking 3 off keeps all four bytes inside the span: 160 gives offsets 0 to 156. The size
    // check above keeps a short file from wrapping the subtraction.
    size_t at = pick(std::min(header_span, b.size()) - 3);
    b.put32_at(at, kExtremes[rng() % std::size(kExtremes)], order_of(rng() % 2 != 0));
  }
  // The + 1 lets the cut leave anything from an empty file to the full length.
  if (kind == 0 || kind == 3) b.v.resize(pick(b.size() + 1));
  return b;
}

void run(const char* name, const Target& t) {
  // The fixed seed makes a failing copy number reproducible.
  std::mt19937 rng(20220330);
  ScratchFile file(std::string(name) + ".fuzz");
  const size_t sizes[] = {0, t.image, 2 * t.image + 7, t.image / 2};
  int seen[5] = {};  // copies by status 0, -1, -3, -4 (at -status)
  for (int i = 0; i < 1000; ++i) {
    const Bytes& seed = t.seeds[static_cast<size_t>(i) % t.seeds.size()];
    file.write(damaged(seed, t.header_span, rng).v);
    ReadResult r = t.read(file.path(), sizes[static_cast<size_t>(i) % std::size(sizes)]);
    // This must come before the count below, because -r.ier indexes seen.
    ASSERT_TRUE(r.ier == 0 || r.ier == -1 || r.ier == -3 || r.ier == -4)
        << name << " copy " << i << " gave " << r.ier;
    ++seen[-r.ier];
  }
  // Damage reaches the pixel decoding often enough to mean something.
  EXPECT_GE(seen[0], 100) << name;
  // The undamaged seeds still read.
  for (const Bytes& seed : t.seeds) {
    // The file still holds the last damaged copy, so each seed is written afresh.
    file.write(seed.v);
    EXPECT_EQ(t.read(file.path(), t.image).ier, 0) << name;
  }
}

Reader common(FormatReader reader) {
  return [reader](const std::string& path, size_t npix) { return test::read_with(reader, path, npix); };
}

TEST(ImageFuzz, Tiff) {
  TiffLayout le;
  for (uint32_t k = 0; k < 128; ++k) le.samples.push_back(k * 509 % 65536);
  le.image(16, 8).rational(282, 1000, 1).rational(283, 1000, 1).shrt(296, 3);
  TiffLayout be = le;
  be.big = true;
  be.magic = "MM";
  be.bits = 32;
  be.ifd_at_end = true;
  // The copied entries hold value fields already encoded as little-endian, so they are rebuilt
  // after big and bits are set; image() stores bits too.
  be.entries.clear();
  be.image(16, 8).rational(282, 1000, 1).shrt(339, 2);
  // In the first seed, 160 covers the directory and rationals, which end at 138. The second has
  // its directory at 528, reached only by the picks over the whole file.
  run("tiff", {{le.build(), be.build()}, 160, 128,
               [](const std::string& path, size_t npix) { return test::read_tiff(path, npix); }});
}

TEST(ImageFuzz, Smv) {
  Bytes p16, p32;
  for (uint32_t k = 0; k < 256; ++k) {
    p16.u16(k * 977 % 65536, Order::Big);
    // The product wraps modulo 2^32, so some samples exceed the int32_t range, the first at k = 1.
    p32.u32(k * 2654435761u, Order::Little);
  }
  Bytes s16 = test::smv_file(test::smv_lines(16, 16, "big_endian", "unsigned_short") +
                                    "RAXIS_COMPRESSION_RATIO=8.0;\n",
                                512, p16);
  Bytes s32 = test::smv_file("HEADER_BYTES=512;\nBYTE_ORDER=little_endian;\nData_type=long int;\n"
                                "SIZE1=16;\nSIZE2=16;\nPIXEL_SIZE=0.1;\n",
                                512, p32);
  run("smv", {{s16, s32}, 200, 256, common(smv)});
}

TEST(ImageFuzz, Raxis) {
  RaxisLayout s;
  s.nx = 8;
  s.ny = 4;
  for (uint32_t k = 0; k < 32; ++k) s.values.push_back(static_cast<uint16_t>(k * 4099));
  RaxisLayout le = s;
  le.big = false;
  le.nx = 300;
  le.ny = 2;
  le.values.assign(600, 0xFFFF);
  // The header fields written by build() end at byte 768 + 9 * 4 = 804, just inside the span.
  run("raxis", {{s.build(), le.build()}, 810, 600, common(raxis)});
}

TEST(ImageFuzz, Bruker) {
  BrukerLayout b100;
  b100.nx = 16;
  b100.ny = 8;
  // The multiples of 9 below 128 give 15 markers of 255, one for each overflows2 entry.
  for (uint32_t k = 0; k < 128; ++k) b100.pixels.push_back(k % 9 == 0 ? 255 : k);
  b100.underflows = {1, 2, 3};
  for (int k = 0; k < 15; ++k) b100.overflows2.push_back(static_cast<uint32_t>(300 + k));
  BrukerLayout b86;
  b86.format = 86;
  b86.bytes_per_pixel = 2;
  b86.pixels.assign(32, 9);
  // The markers sit at the addresses listed in text_table, 5 and 30.
  b86.pixels[5] = b86.pixels[30] = 65535;
  b86.text_table = {{70000, 5}, {80000, 30}};
  run("bruker", {{b100.build(), b86.build()}, 600, 128, common(bruker)});
}

}  // namespace
}  // namespace zirp
