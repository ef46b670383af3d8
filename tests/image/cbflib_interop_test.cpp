// The CBF reader and writer against CBFlib: files we write are read back
// identically by CBFlib (its C API and its cif2cbf tool), files CBFlib
// writes byte-offset compressed are read by our reader, and CBFlib files
// with another compression, byte order or transfer encoding give -4 with
// the image size set.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

extern "C" {
#include <cbf.h>
}

#include "image/cbf_writer.hpp"
#include "image/format_readers.hpp"
#include "image_test_files.hpp"
#include "support/cbflib_read.hpp"

namespace zirp {
namespace {

using test::ScratchDir;
using test::cbflib_read;

// A detector-like image: low background counts, a few strong spots, and
// -1 / -2 marked gaps.
std::vector<int32_t> test_image(int nx, int ny, unsigned seed) {
  std::mt19937 rng(seed);
  std::poisson_distribution<int32_t> background(3.0);
  std::uniform_int_distribution<int32_t> spot(200, 3000000);
  std::uniform_int_distribution<int> pick(0, 499);
  std::vector<int32_t> px(static_cast<size_t>(nx) * ny);
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      int32_t v = background(rng);
      if (pick(rng) == 0) v = spot(rng);
      if (x % 50 == 49) v = -1;
      if (y % 40 == 39) v = -2;
      px[static_cast<size_t>(y) * nx + x] = v;
    }
  }
  return px;
}

// Writes px with CBFlib.
bool cbflib_write(const std::string& path, const std::vector<int32_t>& px, int nx, int ny,
                  unsigned compression, const char* byte_order, int encoding,
                  size_t padding = 0) {
  cbf_handle h = nullptr;
  if (cbf_make_handle(&h) != 0) return false;
  bool ok = cbf_new_datablock(h, "image") == 0 && cbf_new_category(h, "array_data") == 0 &&
            cbf_new_column(h, "data") == 0 &&
            cbf_set_integerarray_wdims_fs(h, compression, 1, const_cast<int32_t*>(px.data()),
                                          sizeof(int32_t), 1, px.size(), byte_order,
                                          static_cast<size_t>(nx), static_cast<size_t>(ny), 0,
                                          padding) == 0;
  if (ok) {
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ok = f != nullptr && cbf_write_file(h, f, 1, encoding == ENC_NONE ? CBF : CIF,
                                        MSG_NODIGEST | MIME_HEADERS, encoding) == 0;
  }
  cbf_free_handle(h);
  return ok;
}

using Read = test::CbfRead;

Read our_read(const std::string& path, size_t npix) { return test::read_cbf(path, npix, 0); }

TEST(CbflibInterop, OurFilesReadByCbflib) {
  ScratchDir dir;
  const int nx = 601, ny = 403;  // several buffer-fulls of blocks
  std::vector<int32_t> px = test_image(nx, ny, 1);
  px[5] = 2147483647;  // the widest differences
  px[6] = -2147483647 - 1;
  const std::string ours = dir.file("ours.cbf");
  ASSERT_EQ(fcb_write(0, ours, std::vector<std::string>{"frames/x_0001.cbf"}, px, nx, ny), 0);
  std::vector<int32_t> back;
  size_t bx = 0, by = 0;
  ASSERT_TRUE(cbflib_read(ours, back, bx, by));
  EXPECT_EQ(bx, size_t{nx});
  EXPECT_EQ(by, size_t{ny});
  EXPECT_EQ(back, px);
}

// Also with the padding detector files carry after the data, and with the
// X-Binary-Size line taken out. The same files with the binary-section
// marker written twice are refused, not read with every pixel shifted.
TEST(CbflibInterop, CbflibFilesReadByUs) {
  ScratchDir dir;
  const std::string marker = test::bytes({0x0C, 0x1A, 0x04, 0xD5});
  for (size_t padding : {size_t{0}, size_t{4095}}) {
    for (auto [nx, ny] : {std::pair{1, 1}, std::pair{40, 30}, std::pair{487, 195}}) {
      SCOPED_TRACE(::testing::Message() << nx << " x " << ny << ", padding " << padding);
      std::vector<int32_t> px = test_image(nx, ny, 2);
      const std::string theirs = dir.file("theirs.cbf");
      ASSERT_TRUE(cbflib_write(theirs, px, nx, ny, CBF_BYTE_OFFSET, "little_endian", ENC_NONE,
                               padding));
      const std::string written = test::read_file(theirs);
      std::string unsized = written;
      const size_t line = unsized.find("X-Binary-Size:");
      ASSERT_NE(line, std::string::npos);
      unsized.erase(line, unsized.find('\n', line) + 1 - line);
      for (const auto& [what, file] : {std::pair{"as written", written}, std::pair{"no size line", unsized}}) {
        SCOPED_TRACE(what);
        test::write_file(theirs, file);
        Read r = our_read(theirs, px.size());
        ASSERT_EQ(r.ier, 0);
        EXPECT_EQ(r.h.nx, nx);
        EXPECT_EQ(r.h.ny, ny);
        EXPECT_EQ(r.px, px);

        std::string twice = file;
        twice.insert(twice.find(marker), marker);
        test::write_file(theirs, twice);
        EXPECT_EQ(our_read(theirs, px.size()).ier, -1);
      }
    }
  }
}

TEST(CbflibInterop, OtherCompressionOrderOrEncodingUnsupported) {
  struct Case {
    const char* what;
    unsigned compression;
    const char* order;
    int encoding;
  };
  const Case cases[] = {
      {"packed", CBF_PACKED, "little_endian", ENC_NONE},
      {"canonical", CBF_CANONICAL, "little_endian", ENC_NONE},
      {"uncompressed", CBF_NONE, "little_endian", ENC_NONE},
      {"base64", CBF_BYTE_OFFSET, "little_endian", ENC_BASE64},
  };
  ScratchDir dir;
  const int nx = 31, ny = 17;
  std::vector<int32_t> px = test_image(nx, ny, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("other.cbf");
    ASSERT_TRUE(cbflib_write(path, px, nx, ny, c.compression, c.order, c.encoding));
    for (size_t npix : {px.size(), size_t{0}}) {
      Read r = our_read(path, npix);
      EXPECT_EQ(r.ier, -4);
      EXPECT_EQ(r.h.nx, nx);
      EXPECT_EQ(r.h.ny, ny);
    }
  }
  // This CBFlib writes little-endian data only: a byte-offset file of its
  // own with the byte order line of its header changed.
  const std::string path = dir.file("big.cbf");
  ASSERT_TRUE(cbflib_write(path, px, nx, ny, CBF_BYTE_OFFSET, "little_endian", ENC_NONE));
  std::string file = test::read_file(path);
  size_t at = file.find("Byte-Order: LITTLE_ENDIAN");
  ASSERT_NE(at, std::string::npos);
  file.replace(at, 25, "Byte-Order: BIG_ENDIAN");
  test::write_file(path, file);
  Read r = our_read(path, px.size());
  EXPECT_EQ(r.ier, -4);
  EXPECT_EQ(r.h.nx, nx);
  EXPECT_EQ(r.h.ny, ny);
}

// cif2cbf (CBFlib's converter) rewrites our file with its own byte-offset
// writer; we read its output back unchanged.
TEST(CbflibInterop, Cif2cbfRoundTrip) {
  if (std::system("command -v cif2cbf >/dev/null 2>&1") != 0) GTEST_SKIP() << "no cif2cbf";
  ScratchDir dir;
  const int nx = 300, ny = 200;
  std::vector<int32_t> px = test_image(nx, ny, 4);
  const std::string ours = dir.file("ours.cbf"), theirs = dir.file("theirs.cbf");
  ASSERT_EQ(fcb_write(0, ours, {}, px, nx, ny), 0);
  std::string cmd = "cif2cbf -c byte_offset -m headers -d nodigest -e none -i " + ours + " -o " +
                    theirs + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Read r = our_read(theirs, px.size());
  ASSERT_EQ(r.ier, 0);
  EXPECT_EQ(r.px, px);
}

}  // namespace
}  // namespace zirp
