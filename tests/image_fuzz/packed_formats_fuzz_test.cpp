// Truncated and bit-flipped MAR345, MAR, CCP4, STOE and HARVARD images and
// packed streams: every reader returns one of its statuses, never writes
// past npix, closes its file and (under AddressSanitizer) never touches
// memory it does not own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image/format_readers.hpp"
#include "image/packed_fixture.hpp"
#include "image/packed_image.hpp"
#include "lib/file_units.hpp"

namespace zirp {
namespace {

using namespace test;

using Reader = std::function<int32_t(const std::string&, std::span<int32_t>, ImageHeader&)>;

struct Target {
  const char* what;
  const char* file_name;
  std::vector<uint8_t> bytes;
  size_t npix;
  Reader read;
  int flips;  // bit-flipped copies to try
};

// Every read goes through this handle, which must be free again afterwards.
constexpr int kUnit = 77;

Reader format_reader(FormatReader r) {
  return [r](const std::string& path, std::span<int32_t> px, ImageHeader& h) {
    return r(0, kUnit, path, px, h);
  };
}

std::vector<Target> targets() {
  std::vector<Target> t;
  const std::vector<int16_t> small = test_image(40, 30, 1);
  Mar345Layout m;
  m.nx = 40;
  m.ny = 30;
  m.overflow = {{3, 70000}, {1199, 80000}};
  t.push_back({"MAR345", "f.mar345", mar345_file(m, pack_image(small, 40, 30), Order::Big),
               1200, format_reader(mar345), 250});

  Bytes mar_bytes;  // packed MAR: header record, two overflow records, stream
  mar_bytes.i32(1001, Order::Little).i32(1001, Order::Little).pad_to(16).i32(2, Order::Little);
  mar_bytes.pad_to(2002).i32(5, Order::Little).i32(99999, Order::Little);
  mar_bytes.i32(1002001, Order::Little).i32(88888, Order::Little);
  mar_bytes.append(pack_image(std::vector<int16_t>(1001 * 1001, 7), 1001, 1001));
  t.push_back({"MAR packed", "f.mar.pck", mar_bytes.v, 1002001, format_reader(mar), 30});

  Bytes ccp4_bytes;
  ccp4_bytes.text("CCP4 IMAGE\nCOMPRESSION_RATIO= 16\n").append(pack_image(small, 40, 30));
  t.push_back({"CCP4", "f.pck", ccp4_bytes.v, 1200, format_reader(ccp4), 250});
  t.push_back({"packed stream", "g.pck", pack_image(small, 40, 30), 1200,
               [](const std::string& path, std::span<int32_t> px, ImageHeader& h) {
                 return read_pck(kUnit, path, px, h.nx, h.ny);
               },
               250});

  Bytes stoe_bytes;  // a narrow plate: every row two pixels wide
  stoe_bytes.text("2.69    ").pad_to(160).u16(1200, Order::Big).pad_to(336);
  for (int y = 0; y < 600; ++y) stoe_bytes.u16(2 + 2 * (y % 3 == 0), Order::Big);
  for (int k = 0; k < 2400 + 800; ++k) stoe_bytes.u16(static_cast<uint32_t>(k * 13), Order::Big);
  stoe_bytes.pad_to((stoe_bytes.v.size() + 1535) / 1536 * 1536);
  t.push_back({"STOE", "f.stoe", stoe_bytes.v, 1440000, format_reader(stoe), 60});

  Bytes harvard_bytes;  // DATFRM 10 with five overflow entries
  harvard_bytes.i32(10, Order::Little).pad_to(36).i32(5, Order::Little).pad_to(1024);
  for (int i = 0; i < 5; ++i) harvard_bytes.u16(40000 + i, Order::Little).i32(i * 5000, Order::Little);
  harvard_bytes.pad_to(1072);
  for (int k = 0; k < 262144; ++k) harvard_bytes.u8(k % 5000 == 0 ? 255 : k % 251);
  t.push_back({"HARVARD", "f.harvard", harvard_bytes.v, 262144, format_reader(xengen), 80});
  return t;
}

TEST(PackedFormatsFuzz, TruncatedAndBitFlippedFiles) {
  constexpr int32_t kGuard = 0x5A5A5A5A;
  uint32_t rng = 12345;
  auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  for (const Target& t : targets()) {
    SCOPED_TRACE(t.what);
    const ScratchFile file(t.file_name);
    std::vector<int32_t> buf(t.npix + 64);
    auto check = [&](const std::vector<uint8_t>& bytes, size_t npix, const std::string& how) {
      file.write(bytes);
      std::fill(buf.begin() + static_cast<long>(npix), buf.end(), kGuard);
      ImageHeader h;
      const int32_t ier = t.read(file.path(), std::span(buf).first(npix), h);
      EXPECT_TRUE(ier == kImageOk || ier == kImageReadFailed || ier == kImageNotFormat ||
                  ier == kImageUnsupported)
          << how << ": " << ier;
      EXPECT_FALSE(unit_is_open(kUnit)) << how << ": file left open";
      for (size_t k = npix; k < buf.size(); ++k) {
        if (buf[k] != kGuard) {
          ADD_FAILURE() << how << ": pixel " << k << " written past npix " << npix;
          break;
        }
      }
    };

    // The intact file is read.
    {
      file.write(t.bytes);
      std::vector<int32_t> px(t.npix);
      ImageHeader h;
      ASSERT_EQ(t.read(file.path(), px, h), kImageOk);
    }
    const size_t n = t.bytes.size();
    std::vector<size_t> cuts = {0, 1, 3, 20, 63, 64, 100, 800, 1023, 1024, 1536, 2047, 2048,
                                4095, 4096, 4100, 4140};
    for (int i = 1; i < 24; ++i) cuts.push_back(n * static_cast<size_t>(i) / 24);
    for (size_t back = 1; back <= 9; ++back) cuts.push_back(n - back);
    for (size_t len : cuts) {
      if (len >= n) continue;
      const std::vector<uint8_t> cut(t.bytes.begin(), t.bytes.begin() + static_cast<long>(len));
      check(cut, t.npix, "cut at " + std::to_string(len));
    }
    for (int i = 0; i < t.flips; ++i) {
      std::vector<uint8_t> bad = t.bytes;
      const int count = 1 + static_cast<int>(next() % 4);
      for (int j = 0; j < count; ++j) {
        // Half of the flips go into the first 4200 bytes, where the headers,
        // tables and size lines are.
        const size_t span = (next() % 2 == 0) ? std::min<size_t>(n, 4200) : n;
        bad[next() % span] ^= static_cast<uint8_t>(1u << (next() % 8));
      }
      // Every fourth try with a smaller array than the image needs.
      const size_t npix = i % 4 == 3 ? t.npix / 2 : t.npix;
      check(bad, npix, "flip set " + std::to_string(i));
    }
  }
}

}  // namespace
}  // namespace zirp
