// RAXIS reader: an image plate file of fixed-length records, the header
// record first, then one record of NX 16-bit values per image row. Values
// stored as negative 16-bit numbers are large counts divided by the header's
// output ratio. Pixel sizes in mm from the header.
//
// Header fields (4 bytes each, in the file's byte order): identification
// text in bytes 0..9, then from byte 768 on NX, NY, QX, QY (reals), record
// length in bytes, number of records, reading start line, IP number and the
// output ratio (real). The byte order follows from NX: a little-endian
// reading in 256..32767 means little-endian. Record r (from 1) starts at
// byte (r - 1) * record length.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "image/file_order.hpp"
#include "image/format_readers.hpp"
#include "image/open_image.hpp"
#include "image/widen_by_ratio.hpp"
#include "lib/edit_format.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr int64_t kIdLength = 10;
constexpr int64_t kFieldsAt = 768;
constexpr int64_t kHeaderUsed = kFieldsAt + 9 * 4;

struct RaxisFields {
  int32_t record_length = 0;
  int32_t records = 0;
  int32_t start_line = 0;
  int32_t ip_number = 0;
  float ratio = 0.0f;
};

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

int32_t raxis(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
              ImageHeader& header) {
  BlockFile file;
  if (!open_image(file, std::string(name), ifile, header)) return kImageReadFailed;

  std::array<std::byte, kHeaderUsed> raw;
  int64_t got = file.read_at(0, raw);
  if (got < kIdLength) return kImageReadFailed;
  std::string_view id(reinterpret_cast<const char*>(raw.data()), kIdLength);
  if (id.find("R-AXIS") == std::string_view::npos && id.find("RAXIS") == std::string_view::npos)
    return kImageNotFormat;
  if (got < kHeaderUsed) return kImageReadFailed;

  const std::byte* f = raw.data() + kFieldsAt;
  const ByteOrder o = order_where_fits(f, [](int32_t v) { return in_range(v, 256, 32767); });
  RaxisFields rf;
  header.nx = load_i32(f, o);
  header.ny = load_i32(f + 4, o);
  header.qx = load_f32(f + 8, o);
  header.qy = load_f32(f + 12, o);
  rf.record_length = load_i32(f + 16, o);
  rf.records = load_i32(f + 20, o);
  rf.start_line = load_i32(f + 24, o);
  rf.ip_number = load_i32(f + 28, o);
  rf.ratio = load_f32(f + 32, o);
  if (header.nx == 1900 && rf.record_length == 4096) {
    header.qx = header.qy = 0.105f;
    rf.ratio = 8.0f;
  } else if (header.nx == 950 && rf.record_length == 2048) {
    header.qx = header.qy = 0.21f;
    rf.ratio = 8.0f;
  }
  if (idiag != 0) {
    out_line(fmt::format(
        "(/,' NX = NUMBER OF X-PIXELS=',I10,/,' NY = NUMBER OF Y-PIXELS=',I10,/,"
        "' QX = X-PIXEL SIZE (mm) =',E12.4,/,' QY = Y-PIXEL SIZE (mm) =',E12.4,/,"
        "' RECORD LENGTH (bytes)  =',I10,/,' NUMBER OF RECORDS      =',I10,/,"
        "' READING START LINE     =',I10,/,' IP NUMBER              =',I10,/,"
        "' OUTPUT RATIO (Hi/Lo)   =',E12.4)",
        header.nx, header.ny, header.qx, header.qy, rf.record_length, rf.records,
        rf.start_line, rf.ip_number, rf.ratio));
  }
  if (!in_range(header.nx, 1, 32767) || !in_range(header.ny, 1, 32767) ||
      !in_range(rf.record_length, 2 * header.nx, 32767) || !in_range(rf.records, 1, 32767) ||
      !in_range(rf.ip_number, 0, 32767))
    return kImageNotFormat;
  const int64_t n = static_cast<int64_t>(header.nx) * header.ny;
  if (static_cast<int64_t>(iframe.size()) < n) return kImageOk;

  // Row y (from 1) is record y + 1; its first 2 * NX bytes are the row.
  const auto nx = static_cast<size_t>(header.nx);
  std::vector<std::byte> row(2 * nx);
  for (int32_t y = 1; y <= header.ny; ++y) {
    int32_t* out = iframe.data() + static_cast<size_t>(y - 1) * nx;
    if (file.read_at(static_cast<int64_t>(y) * rf.record_length, row) !=
        static_cast<int64_t>(row.size())) {
      std::fill(out, iframe.data() + n, kNoPixel);
      return kImageReadFailed;
    }
    for (size_t x = 0; x < nx; ++x) {
      int32_t v = load_i16(row.data() + 2 * x, o);
      out[x] = v >= 0 ? v : widen_by_ratio(v + 32768, rf.ratio);
    }
  }
  return kImageOk;
}

}  // namespace zirp
