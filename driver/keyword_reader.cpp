// The pre-scan and the line-by-line reading of ZIRP.INP (see
// keyword_reader.hpp).
//
// Per line: every keyword of the table is searched in table order; a
// repeated keyword is taken at each of its occurrences, every other one at
// its first occurrence only. Numbers are read in free format from the text
// after the "=" up to the last non-blank column, so the read may stop at the
// next keyword of the line but not read past it.
#include "driver/keyword_reader.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "driver/image_set.hpp"
#include "driver/keyword_table.hpp"
#include "image/generic_plugin.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/free_read.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr std::string_view kStepWords =
    " XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT ";
// The JOB= word that stands for every step.
constexpr std::string_view kAllSteps = "ALL";
constexpr std::string_view kFormatWords =
    " GENERIC CBF SMV RAXIS TIFF MAR345 MAR CCP4 STOE HARVARD ";
constexpr std::string_view kCannotRead = " !!! ERROR !!! CANNOT READ ZIRP.INP";
constexpr std::string_view kMaximumNumber = "               MAXIMUM NUMBER IS ";

// Search texts of the pre-scan, in the order of ArrayCounts. The
// quadrilateral is counted without a leading blank.
constexpr std::array<std::string_view, kArrayKeywords> kCountedTexts = {
    " EXCLUDE_RESOLUTION_RANGE=", " UNTRUSTED_ELLIPSE=", " UNTRUSTED_RECTANGLE=",
    "UNTRUSTED_QUADRILATERAL=",   " SEGMENT=",           " EXCLUDE_DATA_RANGE=",
};

ParseStatus message_status(const KeywordMessage& m, const KeywordLine& line) {
  ParseStatus s;
  if (m.echo) s.lines.push_back(line.echo());
  s.lines.push_back(fmt::list(m.text));
  if (!m.second.empty()) s.lines.push_back(fmt::list(m.second));
  return s;
}

ParseStatus too_many(const Keyword& k, int32_t capacity) {
  ParseStatus s;
  s.lines.push_back(fmt::list(k.too_many));
  if (k.too_many_max) s.lines.push_back(fmt::list(kMaximumNumber, capacity));
  return s;
}

// True when `word`, with a blank on either side, occurs in `list`.
bool listed(std::string_view list, std::string_view word) {
  std::string w;
  w.reserve(word.size() + 2);
  w.push_back(' ');
  w.append(word);
  w.push_back(' ');
  return list.find(w) != std::string_view::npos;
}

// Appends the step word `w` to the job field unless it is there already.
void add_job_word(std::string& job, std::string_view w) {
  if (listed(job + " ", w)) return;
  job.push_back(' ');
  job.append(w);
}

// Reads n values in free format into v; false when one is missing or not a
// number of the type. A null value or a slash leaves the value as it was.
template <class T>
bool read_numbers(std::string_view value, T* v, int n) {
  ListReader r(value);
  for (int i = 0; i < n; ++i)
    if (r.get(v[i]) != ReadStatus::Ok) return false;
  return true;
}

// The line of the first of the n values that the keyword's range refuses;
// empty when it takes them all.
template <class T>
std::string outside_range(const Keyword& k, const T* v, int n) {
  if (k.range == nullptr) return {};
  for (int i = 0; i < n; ++i)
    if (!k.range->takes_typed(static_cast<double>(v[i])))
      return outside_range_line(k.name, *k.range, v[i]);
  return {};
}

// What became of the numbers of one occurrence: stored, or refused by the
// keyword's check (`failed`) or by its range (`outside`).
struct TakenNumbers {
  const KeywordMessage* failed = nullptr;
  std::string outside;
};

// Reads, checks and stores the numbers of one occurrence: the keyword's own
// check first, then its range.
template <class T, class Check>
TakenNumbers take_numbers(const Keyword& k, std::string_view value, T* field, int n, Check check) {
  std::array<T, 8> v{};
  std::copy(field, field + n, v.begin());
  if (!read_numbers(value, v.data(), n)) return {&kIllegalValue, {}};
  if (check != nullptr) {
    const KeywordMessage* m = check(std::span<const T>(v.data(), static_cast<size_t>(n)));
    if (m != nullptr) return {m, {}};
  }
  TakenNumbers taken{nullptr, outside_range(k, v.data(), n)};
  if (taken.outside.empty()) std::copy(v.begin(), v.begin() + n, field);
  return taken;
}

// Eight blank-separated words, one real read from each.
TakenNumbers take_eight_words(const Keyword& k, std::string_view value, float* field) {
  std::array<float, 8> v{};
  std::copy(field, field + 8, v.begin());
  std::string_view rest = value;
  for (float& x : v) {
    std::string_view w = first_word(rest, &rest);
    if (w.empty() || !read_numbers(w, &x, 1)) return {&kBadStoeParameters, {}};
  }
  TakenNumbers taken{nullptr, outside_range(k, v.data(), 8)};
  if (taken.outside.empty()) std::copy(v.begin(), v.end(), field);
  return taken;
}

// The allowed words that occur in the value (up to its first "="), in the
// order of `allowed`; each keeps its leading blank.
std::string refinement_words(std::string_view value, std::span<const std::string_view> allowed) {
  std::string work(" ");
  work.append(trim_left(value));
  work = work.substr(0, work.find('='));
  std::string out;
  for (std::string_view w : allowed)
    if (work.find(w) != std::string::npos) out.append(w);
  return out;
}

}  // namespace

// ---- pre-scan -------------------------------------------------------------

void count_array_keywords(const KeywordLine& line, ArrayCounts& counts) {
  if (line.h() < 1 || line.equals() == 0) return;
  for (int a = 0; a < kArrayKeywords; ++a) {
    std::string_view text = kCountedTexts[static_cast<size_t>(a)];
    int p = 1;
    for (;;) {
      int at = line.find(text, p);
      if (at == 0) break;
      p = at + static_cast<int>(text.size());
      if (p >= line.h()) break;
      ++counts[static_cast<size_t>(a)];
    }
  }
}

int32_t ndimparm(int unit, ArrayCounts& counts) {
  counts.fill(0);
  TextReader in;
  if (!in.open(std::string(kInputFile), unit)) return -1;
  std::string text;
  for (;;) {
    TextReader::Status st = in.getline(text);
    if (st == TextReader::Status::End) break;
    if (st == TextReader::Status::Error) return -1;
    count_array_keywords(KeywordLine(text), counts);
  }
  return 0;
}

// ---- reading --------------------------------------------------------------

KeywordReader::KeywordReader(InputParameters& par, int32_t nproc) : par_(par), nproc_(nproc) {
  marks_.uses.assign(keyword_table().size(), 0);
  first_line_.assign(keyword_table().size(), 0);
}

ParseStatus KeywordReader::read_line(std::string_view text) {
  ++line_number_;
  const KeywordLine line(text);
  if (line.too_long()) return error_line(too_long_line_error(kInputFile, line_number_));
  int pending = line.equals();
  if (pending == 0) return {};
  const auto table = keyword_table();
  for (size_t i = 0; i < table.size(); ++i) {
    ParseStatus st = table[i].occurs == Occurrence::Repeated ? take_repeated(i, line, pending)
                                                             : take(i, line, pending);
    if (!st.ok()) return st;
  }
  if (pending != 0) return message_status(kIllegalValue, line);
  return {};
}

ParseStatus KeywordReader::take(size_t index, const KeywordLine& line, int& pending) {
  const Keyword& k = keyword_table()[index];
  const int col = line.find_keyword(k.name);
  if (col == 0) return {};
  int32_t& uses = marks_.uses[index];
  size_t entry = 0;
  switch (k.occurs) {
    case Occurrence::FirstOnly:
      if (uses > 0) {  // the value stays the first one
        ParseStatus st = take_again(index, line, col);
        if (!st.ok()) return st;
        --pending;
        ++uses;
        return {};
      }
      break;
    case Occurrence::SegmentPart:
      if (uses + 1 != par_.NSEG) return message_status(kBadSegments, line);
      entry = static_cast<size_t>(par_.NSEG - 1);
      break;
    case Occurrence::NewSegment: {
      const int32_t capacity = count_of(par_.capacity, k.array);
      if (par_.NSEG + 1 > capacity) return too_many(k, capacity);
      add_segment(par_);
      entry = static_cast<size_t>(par_.NSEG - 1);
      break;
    }
    default:
      break;
  }
  const bool once_only_given = (k.kind == ValueKind::JobWords && !par_.JOB.empty()) ||
                               (k.kind == ValueKind::NodeWords && par_.NNODES != 0) ||
                               ((k.kind == ValueKind::Directory || k.kind == ValueKind::Template) &&
                                marks_.source != ImageSource::None);
  if (once_only_given) return message_status(kAlreadyDefined, line);

  bool taken = false;
  ParseStatus st = take_value(index, entry, line.columns(col), line, taken);
  if (!st.ok()) return st;
  if (taken) {
    --pending;
    if (uses++ == 0) first_line_[index] = line_number_;
  }
  return {};
}

// Keywords read at their first occurrence only are real numbers.
ParseStatus KeywordReader::take_again(size_t index, const KeywordLine& line, int col) {
  const Keyword& k = keyword_table()[index];
  const float* first = k.field.reals(par_, 0);
  std::array<float, 8> v{};
  std::copy(first, first + k.count, v.begin());
  if (!read_numbers(line.columns(col), v.data(), k.count))
    return message_status(kIllegalValue, line);
  if (std::equal(first, first + k.count, v.begin())) return {};
  return error_line(std::string(k.name) + " GIVEN TWICE WITH DIFFERENT VALUES (LINES " +
                    std::to_string(first_line_[index]) + " AND " +
                    std::to_string(line_number_) + ")");
}

ParseStatus KeywordReader::take_repeated(size_t index, const KeywordLine& line, int& pending) {
  const Keyword& k = keyword_table()[index];
  int p = 1;
  for (;;) {
    const int col = line.find_keyword(k.name, p);
    if (col == 0) break;
    p = col;
    if (p >= line.h()) break;  // no room for a value: the "=" stays pending
    const int32_t capacity = count_of(par_.capacity, k.array);
    if (k.field.entries(par_) >= static_cast<size_t>(std::max(capacity, 0)))
      return too_many(k, capacity);
    k.field.append(par_);
    bool taken = false;
    ParseStatus st = take_value(index, k.field.entries(par_) - 1, line.columns(p), line, taken);
    if (!st.ok()) return st;
    --pending;
    ++marks_.uses[index];
  }
  return {};
}

ParseStatus KeywordReader::take_value(size_t index, size_t entry, std::string_view value,
                                      const KeywordLine& line, bool& taken) {
  const Keyword& k = keyword_table()[index];
  const FieldAccess& f = k.field;
  taken = true;
  TakenNumbers numbers;
  switch (k.kind) {
    case ValueKind::Integers:
      numbers = take_numbers(k, value, f.ints(par_, entry), k.count, k.int_check);
      break;
    case ValueKind::Reals:
      numbers = take_numbers(k, value, f.reals(par_, entry), k.count, k.real_check);
      break;
    case ValueKind::StoeWords:
      numbers = take_eight_words(k, value, f.reals(par_, entry));
      break;
    case ValueKind::Word:
    case ValueKind::Library: {
      const std::string_view w = first_word(value);
      if (w.empty()) {
        if (k.empty_fails_at_once) return message_status(kIllegalValue, line);
        taken = false;  // the "=" stays pending
        return {};
      }
      if (k.kind == ValueKind::Library)
        marks_.library.emplace(w);
      else
        f.text(par_, entry)->assign(w);
      break;
    }
    case ValueKind::Directory:
    case ValueKind::Template: {
      std::string_view rest;
      const std::string_view w = first_word(value, &rest);
      const bool is_template = k.kind == ValueKind::Template;
      if (w.empty() || (w.find('?') != std::string_view::npos) != is_template)
        return message_status(kIllegalValue, line);
      std::string& dir = *f.text(par_, entry);
      dir.assign(w);
      if (!is_template && dir.back() != '/') dir.push_back('/');
      const std::string_view format = first_word(rest);
      if (format.size() >= 2 && listed(kFormatWords, format)) par_.IMGFORMAT = format_word(format);
      marks_.source = is_template ? ImageSource::Template : ImageSource::Directory;
      break;
    }
    case ValueKind::RestOfLine:
      f.text(par_, entry)->assign(trim_left(value));
      break;
    case ValueKind::RefineWords:
      *f.text(par_, entry) = refinement_words(value, k.allowed);
      break;
    case ValueKind::JobWords: {
      // The steps, up to the end of the value or the next keyword (a word
      // holding "="); any other word is refused, so that a misspelt step
      // runs nothing rather than every step.
      std::string& job = *f.text(par_, entry);
      std::string_view rest = value;
      bool all = false;
      for (;;) {
        const std::string_view w = first_word(rest, &rest);
        if (w.empty() || w.find('=') != std::string_view::npos) break;
        if (w == kAllSteps) {
          all = true;
        } else if (listed(kStepWords, w)) {
          add_job_word(job, w);
        } else {
          return message_status(kIllegalValue, line);
        }
      }
      // ALL alone leaves the field blank, as an empty JOB= does: every step
      // runs unless a later JOB= line names them. Beside step words it
      // names every step.
      if (all && !job.empty()) {
        std::string_view steps = kStepWords;
        for (std::string_view s = first_word(steps, &steps); !s.empty(); s = first_word(steps, &steps))
          add_job_word(job, s);
      }
      break;
    }
    case ValueKind::NodeWords: {
      std::string_view rest = value;
      for (;;) {
        const std::string_view w = first_word(rest, &rest);
        if (w.empty() || w.find('=') != std::string_view::npos) break;
        f.text(par_, entry)->append(" ").append(w);
        ++par_.NNODES;
      }
      break;
    }
    case ValueKind::Flag: {
      const std::string_view w = first_word(value);
      if (w.size() >= 2 && w.find("FALSE") != std::string_view::npos) *f.flag(par_, entry) = false;
      break;
    }
    case ValueKind::NoValue:
      break;
  }
  if (const KeywordMessage* failed = numbers.failed; failed != nullptr) {
    if (failed->keep_old) return {};
    return message_status(*failed, line);
  }
  if (!numbers.outside.empty()) return error_line(numbers.outside);
  if (k.after != nullptr) k.after(par_, nproc_);
  return {};
}

// ---- the whole file ---------------------------------------------------------

ParseStatus read_input_file(int unit, const ArrayCounts& capacities, int32_t nproc,
                            InputParameters& par) {
  par = initial_parameters();
  par.capacity = capacities;
  // The segments and the excluded resolution ranges go to the worker
  // programs, which hold at most this many.
  for (ArrayKeyword a : {ArrayKeyword::Segment, ArrayKeyword::ExcludeResolutionRange})
    count_of(par.capacity, a) = std::min(count_of(par.capacity, a), kMostRepeatedEntries);
  // The plug-in settings of the process come from this file alone.
  generic_data_plugin::clear_run_settings();
  TextReader in;
  if (!in.open(std::string(kInputFile), unit)) return parse_error({kCannotRead});
  KeywordReader reader(par, nproc);
  std::string text;
  for (;;) {
    TextReader::Status st = in.getline(text);
    if (st == TextReader::Status::End) break;
    if (st == TextReader::Status::Error) return parse_error({kCannotRead});
    ParseStatus s = reader.read_line(text);
    if (!s.ok()) return s;
  }
  in.close();
  if (reader.marks().library) generic_data_plugin::set_library(*reader.marks().library);
  return image_set(par, reader.marks(), unit);
}

void parser(int unit, const ArrayCounts& capacities, int32_t nproc, InputParameters& par) {
  ParseStatus st = read_input_file(unit, capacities, nproc, par);
  if (!st.ok()) stop_parser(st);
}

[[noreturn]] void stop_parser(const ParseStatus& status) {
  for (const std::string& l : status.lines) out_line(l);
  int32_t close_status = 0;
  generic_data_plugin::generic_close(close_status);
  stop_with_lines({}, nullptr, kParserErrorStatus);
}

}  // namespace zirp
