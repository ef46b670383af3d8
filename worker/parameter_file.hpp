// The worker parameter files: how the driver hands a worker step's input
// to the jobs it starts as separate processes. A framed record file
// (lib/record_file.hpp) per step, written by the driver just before the
// jobs start and read by every job:
//
//   the version text (40 characters);
//   the parameter record and the step's arrays, as the step's field list
//     (worker/field_list.hpp) lays them out;
//   the length L of the detector-data plug-in library name (0: none), and
//     the name itself when L > 0.
//
// This file holds what all steps share: the writer and the strict reader
// that walk a field list, the item encodings and the status of a read. The
// field list of each step's input, `fields(f, in)`, and the step's worker
// program and file name live beside the step (filter/filter_parameters.hpp,
// ...); write_parameters and read_parameters find the list by the type of
// the input.
//
// The vocabulary of a field list, in file order:
//   f.value(field)              an item of the parameter record: int32_t as
//                               int, float as real, bool as logical (-1 true,
//                               0 false), std::array of these item by item
//   f.text(field, width)        a text blank-padded to `width`; read back
//                               without the padding (Blanks::Kept: with it)
//   f.count(field)              the number of entries of an array, as int
//   f.end_record()              closes the parameter record
//   f.array_record(n, field)    one record with the first n entries
//   f.rows(n, field, ...)       n records, record i holding entry i of each
//                               field in turn
//   f.text_rows(n, field, w)    n records, each one text of width w
//   f.counted_rows(field)       one record per entry; their number is the
//                               count written before with f.count(field)
// The writer refuses an array with fewer than n entries, the reader a
// negative n; both write and read the first n entries only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/record_file.hpp"
#include "lib/text_fields.hpp"
#include "worker/field_list.hpp"
#include "worker/parameter_ranges.hpp"

namespace zirp {

// Text widths of the parameter records.
inline constexpr size_t kImageFormatWidth = 10;  // IMGFORMAT
inline constexpr size_t kPathWidth = 512;        // IMAGE_DIRECTORY, IMAGE_LIST
inline constexpr size_t kRefineWidth = 80;       // REFINE_ZODUVA, REFINE_SEGMENT

enum class ParameterFileStatus {
  Ok,
  CannotOpen,    // the file does not exist or cannot be opened
  CannotRead,    // a record is missing, cut, or does not fit the layout
  WrongVersion,  // record 1 is not the reader's own version text
  OutOfRange,    // a value lies outside its range (worker/parameter_ranges.hpp)
};

// A worker program and the parameter file it reads.
struct WorkerProgram {
  std::string_view name;            // the program's name in the version message
  std::string_view parameter_file;  // read from the working directory
  bool reads_images = true;         // false: the library name is kept, the plug-in never closed
};

// Whether a text read back loses its blank padding.
enum class Blanks { Trimmed, Kept };

// How one item type travels: its size in the record, put and get.
template <class T>
struct ItemCoding;

template <>
struct ItemCoding<int32_t> {
  static constexpr size_t size = 4;
  static void put(RecordBuilder& b, int32_t v) { b.i32(v); }
  static void get(RecordCursor& c, int32_t& v) { c.i32(v); }
};

template <>
struct ItemCoding<float> {
  static constexpr size_t size = 4;
  static void put(RecordBuilder& b, float v) { b.f32(v); }
  static void get(RecordCursor& c, float& v) { c.f32(v); }
};

template <>
struct ItemCoding<bool> {
  static constexpr size_t size = 4;
  static void put(RecordBuilder& b, bool v) { b.i32(v ? -1 : 0); }
  static void get(RecordCursor& c, bool& v) {
    int32_t raw = 0;
    c.i32(raw);
    v = raw != 0;
  }
};

template <>
struct ItemCoding<int8_t> {
  static constexpr size_t size = 1;
  static void put(RecordBuilder& b, int8_t v) { b.bytes(std::as_bytes(std::span(&v, 1))); }
  static void get(RecordCursor& c, int8_t& v) { c.bytes(std::as_writable_bytes(std::span(&v, 1))); }
};

template <class T, size_t N>
struct ItemCoding<std::array<T, N>> {
  static constexpr size_t size = N * ItemCoding<T>::size;
  static void put(RecordBuilder& b, const std::array<T, N>& a) {
    for (const T& x : a) ItemCoding<T>::put(b, x);
  }
  static void get(RecordCursor& c, std::array<T, N>& a) {
    for (T& x : a) ItemCoding<T>::get(c, x);
  }
};

// The element type of an array member (std::span<const E>): E.
template <class Span>
using ElementOf = std::remove_cv_t<typename std::remove_cvref_t<Span>::element_type>;

// The texts and arrays that the views of a read input point at. Each is
// allocated on its own, so the views stay valid when the holder moves.
class HeldValues {
 public:
  template <class T>
  std::span<T> array(size_t n) {
    auto v = std::make_shared<std::vector<T>>(n);
    held_.push_back(v);
    return *v;
  }
  std::string_view text(std::string s) {
    auto t = std::make_shared<const std::string>(std::move(s));
    held_.push_back(t);
    return *t;
  }

 private:
  std::vector<std::shared_ptr<const void>> held_;
};

// What a reader returns: the step's input with its views set to texts and
// arrays held here, the plug-in library name (empty for none), record 1 as
// read (40 characters; also when it is not the reader's own version, so
// that the mismatch can be reported) and, for OutOfRange, the line that
// names the value (worker/parameter_ranges.hpp).
template <class Input>
struct WorkerParameters {
  Input values;
  std::string library;
  std::string version;
  std::string outside;
  HeldValues held;
  const Input& input() const { return values; }
};

// Whether each number of `v` lies in `range` (null: any integer, any
// finite real) and each real is finite; when not, `line` names the first
// that does not, after `name` (the member's name).
template <class T>
bool numbers_inside(std::string_view name, const ValueRange* range, const T& v,
                    std::string& line) {
  if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, float>) {
    static constexpr ValueRange kFinite{ranges::kNoLowReal, ranges::kNoHighReal};
    const ValueRange* r = range;
    if (r == nullptr && std::is_same_v<T, float>) r = &kFinite;
    if (r == nullptr || r->holds(static_cast<double>(v))) return true;
    line = outside_range_line(std::string(name.empty() ? "VALUE" : name) + "=", *r, v);
    return false;
  } else if constexpr (requires { std::tuple_size<T>::value; }) {
    for (const auto& x : v)
      if (!numbers_inside(name, range, x, line)) return false;
    return true;
  } else {
    return true;  // logicals and bytes: any value
  }
}

// Walks a field list and collects the records; write() then creates the
// file anew and writes them, or writes nothing when an array was short.
class ParameterFileWriter {
 public:
  template <class T, class From>
  void value(Field<T, From> f) {
    ItemCoding<T>::put(record_, f.member);
  }
  template <class T, class From>
  void text(Field<T, From> f, size_t width, Blanks = Blanks::Trimmed) {
    record_.text(f.member, width);
  }
  template <class T, class From>
  void count(Field<T, From> f) {
    record_.i32(static_cast<int32_t>(f.member.size()));
  }
  void end_record() { records_.push_back(std::exchange(record_, RecordBuilder())); }

  template <class T, class From>
  void array_record(int64_t n, Field<T, From> f) {
    using E = ElementOf<T>;
    static_assert(sizeof(E) == ItemCoding<E>::size, "the entries travel as they lie in memory");
    if (!holds(f.member, n)) return;
    records_.emplace_back().bytes(std::as_bytes(f.member.first(static_cast<size_t>(n))));
  }
  template <class... T, class... From>
  void rows(int64_t n, Field<T, From>... columns) {
    if (!(holds(columns.member, n) && ...)) return;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      RecordBuilder& b = records_.emplace_back();
      (ItemCoding<ElementOf<T>>::put(b, columns.member[i]), ...);
    }
  }
  template <class T, class From>
  void text_rows(int64_t n, Field<T, From> f, size_t width) {
    if (!holds(f.member, n)) return;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      records_.emplace_back().text(f.member[i], width);
    }
  }
  template <class T, class From>
  void counted_rows(Field<T, From> f) {
    rows(static_cast<int64_t>(f.member.size()), f);
  }

  // Creates `path` anew on file handle `unit` (0: the lowest free one) and
  // writes the version text (40 characters), the records collected and the
  // library name records. False when an array was short, the file cannot
  // be created or a record cannot be written.
  bool write(const std::string& path, int unit, std::string_view version,
             std::string_view library);

 private:
  template <class Span>
  bool holds(const Span& s, int64_t n) {
    if (n < 0 || s.size() < static_cast<size_t>(n)) short_array_ = true;
    return !short_array_;
  }
  RecordBuilder record_;
  std::vector<RecordBuilder> records_;
  bool short_array_ = false;
};

// Walks a field list over the records of an open file. A record is taken
// only when its length is exactly what the list and the counts read so
// far call for, and entries are allocated only for records read, so a cut
// or garbled file is never taken as parameters. After the first failure
// every step is skipped.
class ParameterFileReader {
 public:
  explicit ParameterFileReader(HeldValues& held) : held_(held) {}

  // Opens the file and reads record 1 into `found`; true when it is
  // `version`, blank-padded to 40 characters. When false, finish() tells
  // why and the field list need not be walked.
  bool open(const std::string& path, std::string_view version, std::string& found);

  template <class T, class From>
  void value(Field<T, From> f) {
    if (!in_record()) return;
    ItemCoding<T>::get(cursor_, f.member);
    if (cursor_.ok()) inside(f, f.member);
  }
  template <class T, class From>
  void text(Field<T, From> f, size_t width, Blanks blanks = Blanks::Trimmed) {
    if (!in_record()) return;
    std::string s;
    cursor_.text(s, width);
    if (blanks == Blanks::Trimmed) s.resize(trim_right(s).size());
    f.member = held_.text(std::move(s));
  }
  template <class T, class From>
  void count(Field<T, From> f) {
    int32_t n = 0;
    if (in_record()) cursor_.i32(n);
    if (n < 0) ok_ = false;
    if (ok_ && n > kMostRepeatedEntries) {
      outside_ = outside_range_line("NUMBER OF " + std::string(f.name) + "=",
                                    ValueRange{0, kMostRepeatedEntries}, n);
      ok_ = false;
    }
    counts_.emplace_back(&f.member, n);
  }
  void end_record();

  template <class T, class From>
  void array_record(int64_t n, Field<T, From> f) {
    using E = ElementOf<T>;
    static_assert(sizeof(E) == ItemCoding<E>::size, "the entries travel as they lie in memory");
    if (!next(n, sizeof(E))) return;
    std::span<E> v = held_.array<E>(static_cast<size_t>(n));
    if (n > 0) std::memcpy(v.data(), record_.data(), record_.size());
    if constexpr (!std::is_same_v<E, int8_t>) {
      for (const E& e : v)
        if (!inside(f, e)) return;
    }
    f.member = v;
  }
  template <class... T, class... From>
  void rows(int64_t n, Field<T, From>... columns) {
    const size_t row_size = (ItemCoding<ElementOf<T>>::size + ...);
    if (!next_records(n, row_size)) return;
    size_t offset = 0;  // of the column within a row
    (take_column(columns, offset), ...);
  }
  template <class T, class From>
  void text_rows(int64_t n, Field<T, From> f, size_t width) {
    if (!next_records(n, width)) return;
    std::span<std::string> v = held_.array<std::string>(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
      RecordCursor(rows_[i]).text(v[i], width);
      v[i].resize(trim_right(v[i]).size());
    }
    f.member = v;
  }
  template <class T, class From>
  void counted_rows(Field<T, From> f) {
    rows(count_of(&f.member), f);
  }

  // Reads the library name records and closes the file (it stays; the
  // other jobs read it too). Ok when every record fitted and every value
  // lay in its range; for OutOfRange `outside` names the value.
  ParameterFileStatus finish(std::string& library, std::string& outside);

 private:
  // Starts the parameter record when none is open; false after a failure.
  bool in_record();
  // The next record, which must hold exactly n entries of `size` bytes.
  bool next(int64_t n, size_t size);
  // The next n records into rows_, each of exactly `size` bytes (none
  // when n is negative). The entries are allocated only after their
  // records were read, so a garbled count never sizes an allocation.
  bool next_records(int64_t n, size_t size);
  // Entry i of a column from row i, at `offset`, then offset past it.
  template <class T, class From>
  void take_column(Field<T, From> f, size_t& offset) {
    using E = ElementOf<T>;
    std::span<E> v = held_.array<E>(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
      RecordCursor c(std::span<const std::byte>(rows_[i]).subspan(offset));
      ItemCoding<E>::get(c, v[i]);
      inside(f, v[i]);
    }
    offset += ItemCoding<E>::size;
    f.member = v;
  }
  // Whether the numbers of `v`, read for `f`, lie in f's range; the first
  // that does not ends the reading.
  template <class T, class From, class V>
  bool inside(const Field<T, From>& f, const V& v) {
    if (!ok_) return false;
    if (numbers_inside(f.name, f.range, v, outside_)) return true;
    ok_ = false;
    return false;
  }
  int64_t count_of(const void* member) const;

  HeldValues& held_;
  RecordReader file_;
  std::vector<std::byte> record_;
  std::vector<std::vector<std::byte>> rows_;
  RecordCursor cursor_{{}};
  ParameterFileStatus opened_ = ParameterFileStatus::CannotOpen;
  bool record_open_ = false;
  bool ok_ = true;
  std::string outside_;  // the line of a value outside its range
  std::vector<std::pair<const void*, int64_t>> counts_;
};

// Creates `path` anew on file handle `unit` (0: the lowest free one) and
// writes `in` with the version text (40 characters) and the library name.
// False when an array is shorter than its count, or the file cannot be
// created or written.
template <class Input>
bool write_parameters(const std::string& path, int unit, std::string_view version, Input in,
                      std::string_view library) {
  ParameterFileWriter file;
  fields(file, in);  // the step's field list (a copy of the input: views and numbers only)
  return file.write(path, unit, version, library);
}

// Opens the existing `path` on the lowest free file handle, checks record
// 1 against `version` (WrongVersion leaves the text found in p.version),
// reads the rest and closes the file. Texts come back without their blank
// padding, except those the field list keeps (IMGFORMAT).
template <class Input>
ParameterFileStatus read_parameters(const std::string& path, std::string_view version,
                                    WorkerParameters<Input>& p) {
  ParameterFileReader file(p.held);
  if (file.open(path, version, p.version)) fields(file, p.values);
  return file.finish(p.library, p.outside);
}

}  // namespace zirp
