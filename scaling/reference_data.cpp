// Reference data set reader (see reference_data.hpp).
#include "scaling/reference_data.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "lib/free_read.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "scaling/kvo_file.hpp"

namespace zirp {
namespace {

// Text past this many characters is ignored by the form test, the marker searches and the number
// parsing alike.
constexpr size_t kLineLength = 512;

enum class Form { Kvo, Normal, Anomal };

// One record's values after the Friedel mates are combined.
struct Record {
  // The zero defaults matter: a record whose sigma stays 0 is counted by read_reference but adds
  // nothing to the sums.
  int32_t h = 0, k = 0, l = 0;
  double intensity = 0.0, sigma = 0.0;
};

enum class LineResult { Record, Skip, End };

// The numbers of one record line. End: an unreadable number or the
// headerless terminator; Skip: fewer numbers than the form needs.
LineResult parse_record(std::string_view line, Form form, Record& out) {
  out = Record{};
  ListReader r(line);
  float i1 = 0.0f, s1 = 0.0f, i2 = 0.0f, s2 = 0.0f;
  ReadStatus st = r.get(out.h);
  if (st == ReadStatus::Ok) {
    st = form == Form::Anomal ? r.get_all(out.k, out.l, i1, s1, i2, s2) : r.get_all(out.k, out.l, i1, s1);
  }
  if (st == ReadStatus::Error) return LineResult::End;
  // A terminator needs only its first number.
  if (form != Form::Kvo && out.h == 10000) return LineResult::End;
  if (st == ReadStatus::End) return LineResult::Skip;
  if (form != Form::Anomal) {
    out.intensity = i1;
    out.sigma = s1;
    return LineResult::Record;
  }
  // Mates of 100 with sigma 2 and 110 with sigma 4 get weights 0.25 and 0.0625, so the intensity
  // is 31.875 / 0.3125 = 102 and sigma about 1.79.
  double s = 0.0, w = 0.0;
  for (const auto& [i, sig] : {std::pair{i1, s1}, std::pair{i2, s2}}) {
    // The negated test also drops a NaN sigma.
    if (!(sig > 0.0f)) continue;
    const double wt = 1.0 / (static_cast<double>(sig) * sig);
    s += i * wt;
    w += wt;
  }
  if (w > 0.0) {
    out.intensity = s / w;
    out.sigma = 1.0 / std::sqrt(w);
  }
  return LineResult::Record;
}

// The view points into the caller's string, so it must be taken again after each getline.
std::string_view clipped(const std::string& line) {
  return std::string_view(line).substr(0, std::min(line.size(), kLineLength));
}

// The first line alone fixes the form for the whole file. Seven numbers that end before column 70
// therefore count as Normal, and only the first five are used.
Form form_of(std::string_view first) {
  if (is_kvo_file(first)) return Form::Kvo;
  // Columns 70 to 80 (a short line is blank there).
  const std::string_view tail = first.size() > 69 ? first.substr(69, 11) : std::string_view{};
  return tail.find_first_not_of(' ') == std::string_view::npos ? Form::Normal : Form::Anomal;
}

}  // namespace

ReferenceTable read_reference(int unit, std::string_view name_text, const SymmetryOperators& ops,
                              const Mat3& rbasis, float s2min, float s2max,
                              const ReflectionKeyTable& table) {
  const auto nslot = static_cast<size_t>(std::max(table.NSLOT, 0));
  ReferenceTable ref;
  ref.intensity.assign(nslot, 0.0f);
  ref.sigma.assign(nslot, 0.0f);
  const std::string_view name = first_word(name_text);
  if (name.empty()) return ref;

  TextReader in;
  if (!in.open(std::string(name), unit)) {
    ref.NREF = -1;
    return ref;
  }
  std::string line;
  const TextReader::Status first = in.getline(line);
  if (first == TextReader::Status::Error) {
    ref.NREF = -1;
    return ref;
  }
  // An empty file is not an error: no record is read and NREF stays 0.
  if (first == TextReader::Status::End) line.clear();
  const Form form = form_of(clipped(line));

  // The first record line: the first line itself in the headerless forms,
  // the line after the end of the header otherwise.
  bool have_line = first == TextReader::Status::Ok;
  if (form == Form::Kvo) {
    // The search starts with the first line itself and stops on the marker line, so the next
    // getline yields the first record.
    while (clipped(line).find(kKvoEndOfHeader) == std::string_view::npos) {
      if (in.getline(line) != TextReader::Status::Ok) {
        ref.NREF = -1;
        return ref;
      }
    }
    have_line = in.getline(line) == TextReader::Status::Ok;
  }

  std::vector<double> sum(nslot, 0.0), weight(nslot, 0.0);
  Record rec;
  for (; have_line; have_line = in.getline(line) == TextReader::Status::Ok) {
    const std::string_view text = clipped(line);
    // This must come before parsing, which would take the marker for a record line.
    if (text.find(kKvoEndOfDataKey) != std::string_view::npos) break;
    const LineResult lr = parse_record(text, form, rec);
    if (lr == LineResult::End) break;
    if (lr == LineResult::Skip) continue;
    ++ref.records;
    if (!(rec.sigma > 0.0)) continue;
    const float q = s2_of(rbasis, rec.h, rec.k, rec.l);
    if (!(q >= s2min && q <= s2max)) continue;
    const Hklw u = usym(ops, {rec.h, rec.k, rec.l});
    if (u[3] == 0) continue;
    // The fourth word is fixed at 1 instead of u[3], so both Friedel mates add to the same key
    // position.
    const int32_t n = key_number(table, key64(table.flag, u[0], u[1], u[2], 1));
    // Zero or a negative number means the key is absent; only a positive one is a valid 1-based
    // position.
    if (n <= 0) continue;
    const double w = 1.0 / (rec.sigma * rec.sigma);
    sum[static_cast<size_t>(n - 1)] += rec.intensity * w;
    weight[static_cast<size_t>(n - 1)] += w;
  }
  in.close();

  for (size_t n = 0; n < nslot; ++n) {
    if (!(weight[n] > 0.0)) continue;
    // Clamping after the averaging lets negative records count: -4 and 10 with equal weights give
    // 3. A mean stored as 0 still differs from a position without data by its positive sigma.
    ref.intensity[n] = static_cast<float>(std::max(0.0, sum[n] / weight[n]));
    ref.sigma[n] = static_cast<float>(1.0 / std::sqrt(weight[n]));
    ++ref.NREF;
  }
  return ref;
}

}  // namespace zirp
