// SMV reader: header keys and their limits, compression ratios, 16- and
// 32-bit pixels in both byte orders, files that end early, and agreement
// with CBFlib's SMV reader (libcbf, loaded at run time) on a realistic file.
#include <gtest/gtest.h>

#include <cbflib/img.h>
#include <dlfcn.h>

#include "image/tiff_smv_raxis_bruker_fixtures.hpp"

namespace zirp {
namespace {

using test::Bytes;
using test::Order;
using test::order_of;
using test::kUntouched;
using test::read_with;
using test::smv_file;
using test::smv_lines;
using test::ScratchFile;

// Checks the SMV reader against files assembled from header text and pixel bytes, and against
// CBFlib as a second opinion. A test composes key lines, smv_file joins them to pixels encoded by
// values16 or Bytes, and read_with returns status, header and frame. Header failures leave the
// caller's array untouched, whereas pixel data that ends early keeps the whole pixels read and
// sets the rest of the image to -3. CBFlib is opened at run time through CbfImg, which has to be
// checked with ok() before its function pointers are called.
Bytes values16(const std::vector<uint32_t>& v, bool big) {
  Bytes b;
  for (uint32_t x : v) b.u16(x, order_of(big));
  return b;
}

// Values wrap at 65536 so that each fits a 16-bit pixel. With 16 elements and step 4099 the last
// is 61485, so nothing wraps there, and the upper half lies above 32767.
std::vector<uint32_t> ramp(size_t n, uint32_t step) {
  std::vector<uint32_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint32_t>(k * step % 65536);
  return v;
}

TEST(SmvReader, SixteenBitImagesInBothOrders) {
  // 4 x 4 pixels right behind a 512-byte header and nothing else; then the
  // same padded to 1024 bytes. Every pixel present in the file is read.
  const std::vector<uint32_t> px = ramp(16, 4099);
  // Values of 32768 and more must come back unchanged here, because the header gives no
  // compression ratio.
  for (bool big : {false, true}) {
    for (size_t pad : {size_t{0}, size_t{1024}}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + " pad " + std::to_string(pad));
      Bytes b = smv_file(smv_lines(4, 4, big ? "big_endian" : "little_endian", "unsigned_short"),
                         512, values16(px, big));
      b.pad_to(pad);
      ScratchFile f("smv16", b);
      auto r = read_with(smv, f.path(), 16);
      EXPECT_EQ(r.ier, 0);
      EXPECT_EQ(r.header.nx, 4);
      EXPECT_EQ(r.header.ny, 4);
      EXPECT_FLOAT_EQ(r.header.qx, 0.1f);
      EXPECT_FLOAT_EQ(r.header.qy, 0.1f);
      EXPECT_EQ(r.frame, std::vector<int32_t>(px.begin(), px.end()));
    }
  }
}

TEST(SmvReader, CompressionRatio) {
  struct Case {
    const char* ratio;  // nullptr: no ratio line
    uint32_t stored;
    int32_t value;
  };
  // With a ratio in force a stored value is taken as signed, and negative ones are shifted and
  // scaled: 0xFFFF at 8.0 gives (-1 + 32768) * 8 = 262136. At 1.05 the result is 65535 * 1.05 =
  // 68811.75, rounded to 68812. 70000 * 32767 is about 2.29e9, above the int32 limit. 0x7FFF is
  // positive and is not scaled.
  const Case cases[] = {
      {nullptr, 0xFFFF, 65535}, {"1.0", 0xFFFF, 65535}, {"8.0", 0xFFFF, 262136},
      {"8.0", 0x8000, 0},       {"8.0", 0x7FFF, 32767}, {"1.05", 0xFFFF, 68812},  // base 65536
      {"2.5", 0xFFFE, 81915},   // (-2 + 32768) * 2.5 = 81915
      {"70000", 0xFFFF, 2147483647},  // beyond 32 bits: saturated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio ? c.ratio : "none");
    std::string lines = smv_lines(1, 1, "little_endian", "unsigned_short");
    if (c.ratio) lines += std::string("RAXIS_COMPRESSION_RATIO=") + c.ratio + ";\n";
    ScratchFile f("ratio", smv_file(lines, 512, values16({c.stored}, false)));
    auto r = read_with(smv, f.path(), 1);
    EXPECT_EQ(r.ier, 0);
    EXPECT_EQ(r.frame[0], c.value);
  }
}

TEST(SmvReader, HeaderKeysAndChecks) {
  struct Case {
    const char* what;
    std::string lines;
    int32_t ier, nx, ny;
    float qx, qy;
  };
  // The pieces are joined in different orders and with parts left out, so each case differs from
  // the complete header in the one respect its label names.
  const std::string order = "BYTE_ORDER=little_endian;\n";
  const std::string type = "TYPE=unsigned_short;\n";
  const std::string size = "SIZE1=2;\nSIZE2=1;\n";
  const std::string hb = "HEADER_BYTES=512;\n";
  // A value of -1 in the expected size or pixel size means the header never set it. Sizes are
  // still reported when a later check refuses the file. In the column case COMMENT= and 72 x's
  // fill 80 characters, so SIZE1 starts beyond the part of the line that is looked at and NX stays
  // -1. An unreadable or empty repeat of a key leaves the earlier value in place.
  const Case cases[] = {
      {"complete", hb + order + type + size, 0, 2, 1, -1, -1},
      {"second key behind ;", hb + order + type + "SIZE1=2; SIZE2=1;\n", -3, 2, -1, -1, -1},
      {"no byte order", hb + type + size, -3, 2, 1, -1, -1},
      {"no type word", hb + order + size, -4, 2, 1, -1, -1},
      {"Data_type unsigned short", hb + order + "Data_type=unsigned short int;\n" + size, 0, 2, 1, -1, -1},
      {"header bytes 500", "HEADER_BYTES=500;\n" + order + type + size, -3, 2, 1, -1, -1},
      {"header bytes -512", "HEADER_BYTES=-512;\n" + order + type + size, -3, 2, 1, -1, -1},
      {"ratio below 0.99", hb + order + type + size + "RAXIS_COMPRESSION_RATIO=0.5;\n", -3, 2, 1, -1, -1},
      {"PILT gives QX and QY", hb + order + type + size + "PILT_SPATIAL_DISTORTION_INFO=0 0 0.2 0.3;\n",
       0, 2, 1, 0.2f, 0.2f},  // QY follows QX
      {"PIXEL_SIZE overrides QY", hb + order + type + size +
           "PILT_SPATIAL_DISTORTION_INFO=0 0 0.2 0.3;\nPIXEL_SIZE=0.05;\n", 0, 2, 1, 0.05f, 0.05f},
      {"both order words: little wins", hb + "BYTE_ORDER=big_endian little_endian;\n" + type + size,
       0, 2, 1, -1, -1},
      {"key past column 79 dropped", hb + order + type + "SIZE2=1;\nCOMMENT=" + std::string(72, 'x') +
       "SIZE1=2;\n", -3, -1, 1, -1, -1},
      {"unreadable number keeps the value", hb + order + type + size + "SIZE1=abc;\n", 0, 2, 1, -1, -1},
      {"empty value", hb + order + type + size + "SIZE2=;\n", 0, 2, 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile f("keys", smv_file(c.lines, 512, values16({7, 8}, false)));
    auto r = read_with(smv, f.path(), 2);
    EXPECT_EQ(r.ier, c.ier);
    EXPECT_EQ(r.header.nx, c.nx);
    EXPECT_EQ(r.header.ny, c.ny);
    EXPECT_FLOAT_EQ(r.header.qx, c.qx);
    EXPECT_FLOAT_EQ(r.header.qy, c.qy);
    // A refused header must not disturb the array, so the filler has to survive; an accepted one
    // delivers both pixels.
    if (c.ier == 0) {
      EXPECT_EQ(r.frame, (std::vector<int32_t>{7, 8}));
    } else {
      EXPECT_EQ(r.frame, std::vector<int32_t>(2, kUntouched));
    }
  }
}

TEST(SmvReader, ThirtyTwoBitPixels) {
  // Pixels of 32 bits are signed and stored bit for bit: 0xFFFFFFFF becomes -1 and 0x80000000
  // becomes INT32_MIN.
  const std::vector<uint32_t> px = {0xFFFFFFFFu, 1, 0x80000000u, 123456789};
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    Bytes pix;
    for (uint32_t v : px) pix.u32(v, order_of(big));
    std::string lines = "HEADER_BYTES=512;\nBYTE_ORDER=" + std::string(big ? "big" : "little") +
                        "_endian;\nData_type=long int;\nSIZE1=2;\nSIZE2=2;\n";
    Bytes b = smv_file(lines, 512, pix);
    b.pad_to(2048);  // data behind the image is never read
    ScratchFile f("smv32", b);
    auto r = read_with(smv, f.path(), 6);  // a larger array than the image
    EXPECT_EQ(r.ier, 0);
    // The two elements behind the 2 x 2 image keep their filler. -3 is for pixels the image should
    // have but the file lacks.
    EXPECT_EQ(r.frame, (std::vector<int32_t>{-1, 1, INT32_MIN, 123456789, kUntouched, kUntouched}));
  }
}

TEST(SmvReader, UnreadableFiles) {
  const std::string lines = smv_lines(2, 2, "little_endian", "unsigned_short");
  struct Case {
    const char* what;
    Bytes file;
    int32_t ier;
    std::vector<int32_t> frame;
  };
  // The key line itself is well formed; only the missing opening brace makes this file
  // unacceptable.
  Bytes no_brace;
  no_brace.text("HEADER_BYTES=512;").pad_to(1024);
  Bytes unclosed;
  unclosed.text("{\n" + lines);
  Bytes short16 = smv_file(lines, 512, values16({1, 2, 3, 4}, false));
  // Of the 8 pixel bytes 5 remain: two whole pixels and one byte of the third, which is not enough
  // to deliver it.
  short16.v.resize(short16.size() - 3);  // the last pixel and a half missing
  // Pairs of little-endian 16-bit values form the 32-bit pixels 1, 2 and 3, low half first. The
  // fourth pixel of the 2 x 2 image is absent.
  Bytes short32 = smv_file("HEADER_BYTES=512;\nBYTE_ORDER=little_endian;\nData_type=long int;\n"
                           "SIZE1=2;\nSIZE2=2;\n", 512, values16({1, 0, 2, 0, 3, 0}, false));
  // Status -1 covers both a header and pixel data that end early. The frame tells them apart:
  // filler throughout when the header was not completed, otherwise the pixels read followed by -3.
  const Case cases[] = {
      {"empty", Bytes{}, -1, {kUntouched, kUntouched, kUntouched, kUntouched}},
      {"first byte not {", no_brace, -3, {kUntouched, kUntouched, kUntouched, kUntouched}},
      {"no closing }", unclosed, -1, {kUntouched, kUntouched, kUntouched, kUntouched}},
      {"16-bit pixels cut short", short16, -1, {1, 2, -3, -3}},
      {"32-bit pixels cut short", short32, -1, {1, 2, 3, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile f("bad", c.file);
    auto r = read_with(smv, f.path(), 4);
    EXPECT_EQ(r.ier, c.ier);
    EXPECT_EQ(r.frame, c.frame);
  }
  auto missing = read_with(smv, "/nonexistent/zirp.img", 4);
  EXPECT_EQ(missing.ier, -1);
  EXPECT_EQ(missing.header.nx, -1);

  // Header only: npix 0, or an array smaller than the image.
  ScratchFile f("hdr", short16);
  // This file lacks pixel bytes, yet the status is 0: with room for fewer than the 4 pixels the
  // reader stops after the header and does not notice the cut.
  for (size_t npix : {size_t{0}, size_t{3}}) {
    auto r = read_with(smv, f.path(), npix);
    EXPECT_EQ(r.ier, 0);
    EXPECT_EQ(r.header.nx, 2);
    EXPECT_EQ(r.frame, std::vector<int32_t>(npix, kUntouched));
  }
}

TEST(SmvReader, DiagnosticLines) {
  Bytes b = smv_file(smv_lines(1, 1, "little_endian", "unsigned_short"), 512, values16({5}, false));
  ScratchFile f("diag", b);
  ::testing::internal::CaptureStdout();
  auto r = read_with(smv, f.path(), 1, 1);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.ier, 0);
  // The header line is echoed padded to 80 characters: 20 of text and 60 blanks.
  EXPECT_NE(out.find("TYPE=unsigned_short;" + std::string(60, ' ') + "\n"), std::string::npos);
  // The ratio shows as 1.0 although the header has no such key, so that is the default in force.
  EXPECT_NE(out.find(" HEADER_BYTES=   512\n BYTE_ORDER_CODE=  1\n BYTES/PIXEL=  2\n"
                     " RAXIS_COMPRESSION_RATIO=   1.0\n NX0=     1 NY0=     1 QX0=  0.100000 QY0=  0.100000\n"),
            std::string::npos)
      << out;
  // The line about missing pixels appears even when none are missing, with a count of 0.
  EXPECT_NE(out.find("  LAST            0  IMAGE PIXELS SET TO -3\n"), std::string::npos) << out;
}

// CBFlib's SMV reader, from the shared library.
struct CbfImg {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so its functions are reached
  // through the pointers below.
  void* lib = dlopen("libcbf.so.1", RTLD_NOW | RTLD_LOCAL);
  img_handle (*make)() = nullptr;
  int (*read_smv)(img_handle, const char*) = nullptr;
  int (*release)(img_handle) = nullptr;
  // If the library or a symbol is not found, the pointer concerned stays null, and ok() reports
  // either case.
  CbfImg() {
    if (!lib) return;
    make = reinterpret_cast<img_handle (*)()>(dlsym(lib, "img_make_handle"));
    read_smv = reinterpret_cast<int (*)(img_handle, const char*)>(dlsym(lib, "img_read_smv"));
    release = reinterpret_cast<int (*)(img_handle)>(dlsym(lib, "img_free_handle"));
  }
  // The pointers are dead once the library is closed, so image handles must be released while this
  // object is alive.
  ~CbfImg() {
    if (lib) dlclose(lib);
  }
  bool ok() const { return make && read_smv && release; }
};

TEST(SmvReader, AgreesWithCbflib) {
  CbfImg cbf;
  // A fatal check, because the test would otherwise call through null pointers.
  ASSERT_TRUE(cbf.ok()) << "libcbf (Debian libcbf1) is needed";
  const int nx = 1024, ny = 1024;
  std::vector<uint32_t> px(static_cast<size_t>(nx * ny));
  // Elements can exceed 16 bits, which does no harm: they only supply bytes for the file, and the
  // comparison below is between the two readers, not with px.
  for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint32_t>((k * 2654435761u) >> 16);
  for (bool big : {true, false}) {
    SCOPED_TRACE(big);
    // SIZE1 and SIZE2 are written out as literals and must be kept equal to nx and ny above.
    std::string lines = "HEADER_BYTES=512;\nDIM=2;\nBYTE_ORDER=" + std::string(big ? "big" : "little") +
                        "_endian;\nTYPE=unsigned_short;\nSIZE1=1024;\nSIZE2=1024;\nPIXEL_SIZE=0.10259;\n"
                        "TIME=1.0;\nDISTANCE=150.0;\nWAVELENGTH=0.9795;\nOSC_START=0.0;\nOSC_RANGE=1.0;\n"
                        "BEAM_CENTER_X=52.5;\nBEAM_CENTER_Y=52.5;\n";
    ScratchFile f("cbf.img", smv_file(lines, 512, values16(px, big)));
    auto r = read_with(smv, f.path(), px.size());
    ASSERT_EQ(r.ier, 0);
    img_handle h = cbf.make();
    ASSERT_EQ(cbf.read_smv(h, f.path().c_str()), 0);
    ASSERT_EQ(img_columns(h), nx);
    ASSERT_EQ(img_rows(h), ny);
    // Mismatches are counted and checked once, so a wrong byte order gives one failure instead of
    // up to a million.
    int bad = 0;
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) bad += r.frame[static_cast<size_t>(y * nx + x)] != img_pixel(h, x, y);
    // The handle owns the image that img_pixel reads, so it is released only after the comparison.
    cbf.release(h);
    EXPECT_EQ(bad, 0);
    EXPECT_FLOAT_EQ(r.header.qx, 0.10259f);
  }
}

}  // namespace
}  // namespace zirp
