// Lines of the spot list SPOT.ZIRP (see spot_file.hpp).
//
// A spot line is read by a plain pass when it holds nothing but blank-
// separated numbers (each item converted whole by std::from_chars, which
// rounds like the free-format reader); any other line, or one with fewer
// than four items, goes to the free-format reader, which gives the same
// values where both apply.
#include "worker/spot_file.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace zirp {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The plain case of a spot line: at least four blank-separated items, the
// first an unsigned or negative integer, the next three decimal reals, and
// only digits, signs, points, E and blanks on the line. Each item must be
// read whole; anything else (commas, slashes, repeat counts, exponent
// letters D or Q, a plus sign before a number, too few items) is left to
// the free-format reader.
bool plain_spot_line(std::string_view line, SpotLine& v) {
  for (const char c : line) {
    const bool ok = (c >= '0' && c <= '9') || is_blank(c) || c == '.' || c == '-' || c == '+' ||
                    c == 'e' || c == 'E';
    if (!ok) return false;
  }
  std::array<std::string_view, 4> item;
  size_t pos = 0;
  for (std::string_view& t : item) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    const size_t b = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    if (pos == b) return false;
    t = line.substr(b, pos - b);
  }
  auto whole = [](std::string_view t, auto& out) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  SpotLine w;
  if (!whole(item[0], w.segment) || !whole(item[1], w.x) || !whole(item[2], w.y) ||
      !whole(item[3], w.strength))
    return false;
  if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.strength)) return false;
  v = w;
  return true;
}

}  // namespace

SpotFileLayout::SpotFileLayout(bool indexed)
    : count_(indexed ? "(I8)" : "(I10)", "(I0)"),
      segment_(indexed ? "(I3)" : "(I5)", "(I0)"),
      position_("(F9.1)", "(F0.1)"),
      strength_("(F9.0)", "(F0.0)"),
      index_("(I7)", "(I0)") {}

void SpotFileLayout::counts(std::string& line, int32_t NBKG, int32_t NSTRONG, int32_t NSPOT) const {
  line.clear();
  count_.put(line, NBKG, true);
  count_.put(line, NSTRONG);
  count_.put(line, NSPOT);
}

void SpotFileLayout::spot(std::string& line, int32_t segment, float x, float y,
                          float strength) const {
  line.clear();
  segment_.put(line, segment, true);
  position_.put(line, x);
  position_.put(line, y);
  strength_.put(line, strength);
}

void SpotFileLayout::spot(std::string& line, int32_t segment, float x, float y, float strength,
                          int32_t h, int32_t k, int32_t l) const {
  spot(line, segment, x, y, strength);
  index_.put(line, h);
  index_.put(line, k);
  index_.put(line, l);
}

bool SpotFileReader::open(const std::string& path, int unit) { return file_.open(path, unit); }

ReadStatus SpotFileReader::counts(SpotCounts& c) {
  return read_list(file_, c.NBKG, c.NSTRONG, c.NSPOT);
}

bool SpotFileReader::skip_lines(int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    if (file_.getline(line_) != TextReader::Status::Ok) return false;
  }
  return true;
}

bool SpotFileReader::spot(SpotLine& s) {
  if (file_.getline(line_) != TextReader::Status::Ok) return false;
  s = SpotLine{};
  if (plain_spot_line(line_, s)) return true;
  ListReader record(line_);
  int k = 0;  // items read from this line
  ReadStatus st = record.get(s.segment);
  if (st == ReadStatus::Ok) {
    k = 1;
    st = record.get(s.x);
  }
  if (st == ReadStatus::Ok) {
    k = 2;
    st = record.get(s.y);
  }
  if (st == ReadStatus::Ok) {
    k = 3;
    st = record.get(s.strength);
  }
  if (st == ReadStatus::Ok) return true;
  if (st == ReadStatus::Error) return false;
  // Too few items on this line: the rest come from the next lines.
  ListReader more(file_);
  switch (k) {
    case 0:
      return more.get_all(s.segment, s.x, s.y, s.strength) == ReadStatus::Ok;
    case 1:
      return more.get_all(s.x, s.y, s.strength) == ReadStatus::Ok;
    case 2:
      return more.get_all(s.y, s.strength) == ReadStatus::Ok;
    default:
      return more.get_all(s.strength) == ReadStatus::Ok;
  }
}

}  // namespace zirp
