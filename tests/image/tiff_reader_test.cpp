// TIFF reader: byte orders, directory and entry decoding, resolution units,
// refused and undecoded files, the tail of a short strip, and files written
// by independent TIFF writers (Pillow, libtiff's tiffcp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "image/tiff_smv_raxis_bruker_fixtures.hpp"

namespace zirp {
namespace {

using test::Bytes;
using test::Order;
using test::order_of;
using test::kUntouched;
using test::read_tiff;
using test::ScratchFile;
using test::TiffLayout;

// Exercises the TIFF reader with small files built entry by entry and with files from Pillow and
// tiffcp. A TiffLayout collects samples and directory entries, build() lays them out, tests may
// then patch single bytes, and read_tiff returns status, header and frame. The statuses tell a
// malformed file (-3) from a well-formed one the reader does not decode (-4) and from one that
// ends too early (-1). Refused files leave the array untouched, while a strip that is merely short
// is delivered with -3 in the missing places.
const std::vector<uint32_t> kEight = {0, 1, 2, 300, 40000, 65535, 7, 65534};

// Byte order and magic letters are separate so that they can contradict each other. image() adds
// five entries, ImageWidth first and RowsPerStrip last; tests that erase the first entry or pop
// the last rely on that order.
TiffLayout four_by_two(bool big, const std::string& magic) {
  TiffLayout t;
  t.big = big;
  t.magic = magic;
  t.samples = kEight;
  t.image(4, 2);
  return t;
}

std::vector<int32_t> as_int(const std::vector<uint32_t>& v) {
  return std::vector<int32_t>(v.begin(), v.end());
}

TEST(TiffReader, ByteOrdersAndLayouts) {
  struct Case {
    const char* magic;
    bool big;
    bool ifd_at_end;
    size_t pad;  // file padded to this length (0: as built)
  };
  // The byte order follows from how the number 42 is stored, not from the letters, so the mixed
  // pairs must still decode.
  const Case cases[] = {
      {"II", false, false, 4096}, {"MM", true, false, 4096},
      {"II", true, false, 4096},  // "II" with a big-endian 42: read big-endian
      {"MM", false, false, 4096}, // and the reverse
      {"II", false, false, 0},    // 300-odd bytes: its only block is partly present
      {"MM", true, true, 0},      // directory at the end of a short file
      {"II", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.magic) + (c.big ? " big" : " little") + (c.ifd_at_end ? " ifd-last" : ""));
    TiffLayout t = four_by_two(c.big, c.magic);
    t.ifd_at_end = c.ifd_at_end;
    Bytes b = t.build();
    if (c.pad) b.pad_to(c.pad);
    ScratchFile f("order", b);
    auto r = read_tiff(f.path(), 8);
    EXPECT_EQ(r.ier, 0);
    EXPECT_EQ(r.header.nx, 4);
    EXPECT_EQ(r.header.ny, 2);
    // Without resolution entries the pixel size stays at -1, meaning unknown.
    EXPECT_EQ(r.header.qx, -1.0f);
    EXPECT_EQ(r.header.qy, -1.0f);
    EXPECT_EQ(r.frame, as_int(kEight));
  }
}

TEST(TiffReader, ResolutionUnits) {
  struct Case {
    int unit;  // 0: no ResolutionUnit entry
    float qx;
  };
  // The size in mm is the unit length divided by 1000 pixels: 25.4 / 1000 = 0.0254 for inches (2)
  // and 10 / 1000 = 0.01 for centimetres (3). With no unit, or unit 1, it is plainly 1 / 1000.
  const Case cases[] = {{0, 0.001f}, {1, 0.001f}, {2, 0.0254f}, {3, 0.01f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    TiffLayout t = four_by_two(false, "II");
    // The Y resolution is twice that of X, so QY must be half of QX; swapped axes would show.
    t.rational(282, 1000, 1).rational(283, 2000, 1);
    if (c.unit) t.shrt(296, static_cast<uint32_t>(c.unit));
    ScratchFile f("unit", t.build());
    auto r = read_tiff(f.path(), 8);
    EXPECT_EQ(r.ier, 0);
    EXPECT_FLOAT_EQ(r.header.qx, c.qx);
    EXPECT_FLOAT_EQ(r.header.qy, c.qx / 2);
  }
  // A zero numerator leaves the size unknown.
  TiffLayout t = four_by_two(true, "MM");
  // 0 / 1 cannot be inverted, so QX stays -1, while QY is still derived from its own entry as 1 /
  // 100.
  t.rational(282, 0, 1).rational(283, 100, 1);
  ScratchFile f("zero", t.build());
  auto r = read_tiff(f.path(), 8);
  EXPECT_EQ(r.header.qx, -1.0f);
  EXPECT_FLOAT_EQ(r.header.qy, 0.01f);
}

TEST(TiffReader, SampleWidthsAndFormats) {
  // 32-bit samples are signed and stored unchanged.
  TiffLayout t;
  t.bits = 32;
  // Bit patterns with the top bit set must come out negative: 0xFFFFFFFF as -1 and 0x80000000 as
  // INT32_MIN.
  t.samples = {0xFFFFFFFFu, 5, 0x7FFFFFFFu, 0x80000000u};
  t.image(2, 2);
  ScratchFile f32("s32", t.build());
  auto r = read_tiff(f32.path(), 4);
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.frame, (std::vector<int32_t>{-1, 5, INT32_MAX, INT32_MIN}));

  struct Case {
    int bits;
    int sample_format;  // 0: no SampleFormat entry
    int32_t ier;
  };
  // For 16 bits only format 1, unsigned, is decoded; for 32 bits both 1 and 2 are, with the same
  // bits stored either way. Formats 3 and 4 and 8-bit samples give -4.
  const Case cases[] = {{16, 1, 0}, {16, 2, -4}, {16, 3, -4}, {32, 1, 0},
                        {32, 2, 0}, {32, 3, -4}, {32, 4, -4}, {8, 0, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + "/" + std::to_string(c.sample_format));
    TiffLayout s;
    s.bits = c.bits == 8 ? 16 : c.bits;  // 8-bit: only the entry says so
    s.samples = {1, 2};
    // Width, length, bits per sample and rows per strip are entered by hand so that the bits entry
    // can differ from the width the samples are really built with.
    s.shrt(256, 2).shrt(257, 1).shrt(258, static_cast<uint32_t>(c.bits)).shrt(278, 1);
    if (c.sample_format) s.shrt(339, static_cast<uint32_t>(c.sample_format));
    ScratchFile f("fmt", s.build());
    auto rr = read_tiff(f.path(), 2);
    EXPECT_EQ(rr.ier, c.ier);
    // The image size is reported even when the samples are not decoded.
    EXPECT_EQ(rr.header.nx, 2);
    EXPECT_EQ(rr.header.ny, 1);
  }
}

TEST(TiffReader, RefusedAndUndecodedFiles) {
  auto ok = [] { return four_by_two(false, "II"); };
  struct Case {
    const char* what;
    Bytes file;
    int32_t ier;
    int32_t nx;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, TiffLayout t, int32_t ier, int32_t nx) {
    cases.push_back({what, t.build(), ier, nx});
  };
  // Changes one byte of a valid little-endian file. NX is expected to be -1 throughout, since
  // these faults are met before any entry is evaluated.
  auto patched = [&](const char* what, size_t at, uint8_t byte, int32_t ier) {
    Bytes b = ok().build();
    b.v[at] = byte;
    cases.push_back({what, b, ier, -1});
  };
  patched("IM", 1, 'M', -3);
  patched("not 42", 2, 43, -3);
  patched("odd directory offset", 4, 9, -3);
  Bytes zero_offset = ok().build();
  zero_offset.put32_at(4, 0, Order::Little);
  cases.push_back({"directory offset 0", zero_offset, -3, -1});
  // Bytes 8 and 9 are the entry count, here 6 stored low byte first, so clearing byte 8 makes it
  // 0.
  patched("no entries", 8, 0, -3);
  // Setting the high byte while the low byte stays 6 gives 0x8006, or 32774 entries.
  patched("32768 entries", 9, 0x80, -3);
  {
    TiffLayout t = ok();
    // The tag has nothing to do with the image, but a count of 0 in it is enough to refuse the
    // file before the width is reported.
    t.raw(700, 1, 0, {0, 0, 0, 0});
    with("entry with count 0", t, -3, -1);
  }
  {
    Bytes b = ok().build();
    // The offset of the next directory follows the 8-byte header, the 2-byte count and six 12-byte
    // entries: 8 + 2 + 72 = 82.
    size_t next = 8 + 2 + 12 * 6;  // 5 entries + StripOffsets
    b.put32_at(next, 11, Order::Little);
    cases.push_back({"odd next directory", b, -3, -1});
  }
  {
    TiffLayout t = ok();
    // The entries are read in full here, so NX is known although the file is refused.
    t.strip_entry = false;
    with("no strip offset", t, -3, 4);
  }
  {
    TiffLayout t = four_by_two(false, "II");
    // Drops the RowsPerStrip entry added by image() so that the one below replaces it and is not a
    // duplicate.
    t.entries.pop_back();
    t.lng(278, 0xFFFFFFFFu);
    with("RowsPerStrip 2^32-1", t, -3, 4);
  }
  {
    TiffLayout t = ok();
    t.entries.erase(t.entries.begin());  // no ImageWidth
    with("no width", t, -3, -1);
  }
  {
    TiffLayout t = ok();
    t.strip_entry = false;
    // The automatic strip entry is switched off and one with count 2 put in its place. Several
    // strips are legitimate TIFF, hence -4 and not -3.
    t.raw(273, 4, 2, t.field_long(8));
    with("two strips", t, -4, 4);
  }
  {
    TiffLayout t = ok();
    t.shrt(259, 5);
    with("LZW", t, -4, 4);
  }
  {
    TiffLayout t = ok();
    t.rational(282, 1000, 1);
    Bytes b = t.build();
    // The seventh entry starts at 8 + 2 + 12 * 6 = 82, and its value field lies 8 bytes in. A
    // rational takes 8 bytes and does not fit that field, which therefore holds an offset.
    b.put32_at(8 + 2 + 12 * 6 + 8, 100000, Order::Little);  // rational far past the end
    cases.push_back({"resolution past the end", b, -1, 4});
  }
  {
    Bytes b = ok().build();
    // Less than the 8-byte TIFF header remains, so the directory offset is incomplete.
    b.v.resize(6);
    cases.push_back({"header cut short", b, -1, -1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile f("refused", c.file);
    auto r = read_tiff(f.path(), 8);
    EXPECT_EQ(r.ier, c.ier);
    EXPECT_EQ(r.header.nx, c.nx);
    // This holds for each failing status here, -1 included: nothing is written to the array before
    // the directory has been accepted.
    if (c.ier != 0) {
      EXPECT_EQ(r.frame, std::vector<int32_t>(8, kUntouched));
    }
  }
}

TEST(TiffReader, EntryValueDecoding) {
  // Big-endian file: a BYTE-typed width is taken from the stored bytes as
  // little-endian, a SHORT pair as first + 65536 * second.
  TiffLayout t;
  t.big = true;
  t.magic = "MM";
  t.samples = kEight;
  // Read as little-endian the four bytes give 4; in the file's own order they would give
  // 0x04000000.
  t.raw(256, 1, 1, {4, 0, 0, 0});
  // The pair is stored big-endian as 2 and 0, so the length is 2 + 65536 * 0 = 2.
  t.raw(257, 3, 2, {0, 2, 0, 0});
  t.shrt(258, 16).lng(278, 2);
  ScratchFile f("entries", t.build());
  auto r = read_tiff(f.path(), 8);
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.header.nx, 4);
  EXPECT_EQ(r.header.ny, 2);
  EXPECT_EQ(r.frame, as_int(kEight));
}

TEST(TiffReader, OnlyFirst64EntriesCount) {
  TiffLayout t = four_by_two(false, "II");
  while (t.entries.size() < 63) t.shrt(65000, 1);  // + StripOffsets = 64
  // Each entry past the limit would change a result checked below: 8 bits would give status -4,
  // the resolution would set QX to 0.001, and the second length would turn NY into 1.
  t.shrt(258, 8);                                    // entry 65: not seen
  t.rational(282, 1000, 1);
  t.shrt(257, 1);
  while (t.entries.size() < 69) t.shrt(65001, 1);   // 70 entries in all
  ScratchFile f("seventy", t.build());
  auto r = read_tiff(f.path(), 8);
  EXPECT_EQ(r.ier, 0);
  EXPECT_EQ(r.header.ny, 2);
  EXPECT_EQ(r.header.qx, -1.0f);
  EXPECT_EQ(r.frame, as_int(kEight));
}

TEST(TiffReader, CapacityAndShortStrips) {
  TiffLayout t = four_by_two(true, "MM");
  ScratchFile f("cap", t.build());
  // A larger array: elements behind the image are -3, never stale.
  auto big = read_tiff(f.path(), 11);
  EXPECT_EQ(big.ier, 0);
  std::vector<int32_t> want = as_int(kEight);
  want.insert(want.end(), 3, -3);
  EXPECT_EQ(big.frame, want);
  // A smaller array takes the first samples.
  auto small = read_tiff(f.path(), 3);
  EXPECT_EQ(small.ier, 0);
  EXPECT_EQ(small.frame, (std::vector<int32_t>{0, 1, 2}));
  // RowsPerStrip above ImageLength: the strip still ends with the image
  // (here the directory follows it).
  TiffLayout tall = four_by_two(false, "II");
  // With the directory behind the samples, a reader that trusted the 1000 rows would take
  // directory bytes for pixels and put them in elements 8 to 10, where -3 is expected.
  tall.ifd_at_end = true;
  tall.entries.pop_back();
  tall.shrt(278, 1000);
  ScratchFile g("tall", tall.build());
  auto rt = read_tiff(g.path(), 11);
  EXPECT_EQ(rt.ier, 0);
  EXPECT_EQ(rt.frame, want);
  // npix 0: the header alone.
  auto none = read_tiff(f.path(), 0);
  EXPECT_EQ(none.ier, 0);
  EXPECT_EQ(none.header.nx, 4);

  // The tail rule: up to one block's worth of samples missing is accepted.
  struct Case {
    int bits;
    int missing;
    int32_t ier;
  };
  // One block is 2048 bytes, that is 1024 samples of 16 bits or 512 of 32 bits. One sample more
  // than that is reported as -1.
  const Case cases[] = {{16, 1024, 0}, {16, 1025, -1}, {32, 512, 0}, {32, 513, -1}, {16, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " missing " + std::to_string(c.missing));
    TiffLayout s;
    s.bits = c.bits;
    const int nx = 3000;
    // Values start at 10, so no real sample can be mistaken for the -3 filler or for a zero.
    for (int k = 0; k < nx; ++k) s.samples.push_back(static_cast<uint32_t>(k + 10));
    s.image(nx, 1);
    Bytes b = s.build();
    // The cut is the missing samples in bytes. When one sample is missing, a byte is given back,
    // so 2 - 1 = 1 byte goes and the last sample is left half present; it must still count as
    // missing.
    b.v.resize(b.size() - static_cast<size_t>(c.missing * c.bits / 8) + (c.missing == 1));
    ScratchFile g("tail", b);
    auto r = read_tiff(g.path(), nx + 5);
    EXPECT_EQ(r.ier, c.ier);
    // The first have samples are expected whatever the status: with 1025 missing, 1975 are still
    // delivered and the rest of the array is -3.
    const int have = nx - c.missing;
    for (int k = 0; k < have; ++k) ASSERT_EQ(r.frame[static_cast<size_t>(k)], k + 10) << k;
    for (int k = have; k < nx + 5; ++k) ASSERT_EQ(r.frame[static_cast<size_t>(k)], -3) << k;
  }
}

TEST(TiffReader, DiagnosticLines) {
  TiffLayout t = four_by_two(false, "II");
  ScratchFile f("diag", t.build());
  ::testing::internal::CaptureStdout();
  auto r = read_tiff(f.path(), 8, 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.ier, 0);
  EXPECT_NE(out.find("  NO BYTE SWAPPING REQUIRED\n"), std::string::npos);
  // Five entries from image() plus StripOffsets make 6. The samples then start at 8 + 2 + 6 * 12 +
  // 4 = 86, the strip offset expected below.
  EXPECT_NE(out.find("  NUMBER OF ENTRIES IN IFD            6\n"), std::string::npos);
  EXPECT_NE(out.find(" NX=     4 NY=     2 QX= -1.000000 QY= -1.000000 Bits/Sample=    16"
                     " Compression=     1 (1 = none)\n Rows/Strip=     2 NumberOfStrips=     1"
                     " FirstStripOffset=      86\n BytePointerToMarCCD_Header=      -1\n"),
            std::string::npos)
      << out;
  // The address counts from 1: the value 65535 is element 5 of kEight.
  EXPECT_NE(out.find("\n Overflow-Pixel at Address       6 Pixel Value   65535\n"), std::string::npos);
}

// Runs Debian's python with Pillow; false when it fails.
bool run_python(const std::string& script) {
  // The script is passed in single quotes, so it must not contain any itself; the Python code
  // below uses double quotes throughout.
  std::string cmd = "/usr/bin/python3 -c '" + script + "'";
  return std::system(cmd.c_str()) == 0;
}

TEST(TiffReader, AgreesWithIndependentWriters) {
  // A 512 x 384 image of known 16-bit values written by Pillow (directory
  // first, 300 dpi), then rewritten big-endian by tiffcp (directory last).
  const int nx = 512, ny = 384;
  ScratchFile p16("pil16.tif"), b16("be16.tif"), p32("pil32.tif"), strips("strips.tif");
  std::ostringstream py;
  py << "from PIL import Image\n"
     << "nx, ny = " << nx << ", " << ny << "\n"
     << "v16 = [(x * 131 + y * 977) % 65536 for y in range(ny) for x in range(nx)]\n"
     << "im = Image.new(\"I;16\", (nx, ny)); im.putdata(v16)\n"
     << "im.save(\"" << p16.path() << "\", dpi=(300, 300))\n"
     << "v32 = [x * 4194301 - y * 5003 - 1000000 for y in range(ny) for x in range(nx)]\n"
     << "im = Image.new(\"I\", (nx, ny)); im.putdata(v32)\n"
     << "im.save(\"" << p32.path() << "\")\n";
  ASSERT_TRUE(run_python(py.str()));
  // Setting the rows per strip to the full height keeps the image in one strip, the only
  // arrangement the reader decodes.
  ASSERT_EQ(std::system(("tiffcp -B -c none -r " + std::to_string(ny) + " " + p16.path() + " " + b16.path()).c_str()), 0);
  // 384 rows in strips of 16 make 24 strips, the file for the -4 check at the end.
  ASSERT_EQ(std::system(("tiffcp -r 16 " + p16.path() + " " + strips.path()).c_str()), 0);

  for (const ScratchFile* f : {&p16, &b16}) {
    SCOPED_TRACE(f->path());
    auto r = read_tiff(f->path(), static_cast<size_t>(nx * ny));
    ASSERT_EQ(r.ier, 0);
    EXPECT_EQ(r.header.nx, nx);
    EXPECT_EQ(r.header.ny, ny);
    // 300 dots per inch is 25.4 / 300, about 0.0847 mm. The tiffcp copy must yield the same size.
    EXPECT_FLOAT_EQ(r.header.qx, 25.4f / 300);
    int bad = 0;
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        bad += r.frame[static_cast<size_t>(y * nx + x)] != (x * 131 + y * 977) % 65536;
    EXPECT_EQ(bad, 0);
  }
  auto r = read_tiff(p32.path(), static_cast<size_t>(nx * ny));
  ASSERT_EQ(r.ier, 0);
  // The formula runs from -2916149 to 2142287811, which covers both signs and still fits a 32-bit
  // int in Python's file and in the expression below.
  int bad = 0;
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x)
      bad += r.frame[static_cast<size_t>(y * nx + x)] != x * 4194301 - y * 5003 - 1000000;
  EXPECT_EQ(bad, 0);
  auto s = read_tiff(strips.path(), static_cast<size_t>(nx * ny));
  // The file is valid but has several strips, so it is reported as not decoded, with its width
  // still filled in.
  EXPECT_EQ(s.ier, -4);
  EXPECT_EQ(s.header.nx, nx);
}

}  // namespace
}  // namespace zirp
