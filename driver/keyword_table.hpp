// The vocabulary of ZIRP.INP: for every keyword its name, the kind and
// number of its values, the field of InputParameters it fills, its initial
// value, the check applied when it is read (with the message of a failed
// check), the accepted range of each number (worker/parameter_ranges.hpp,
// the same constants the worker programs check), and how often it may
// occur. The table is in the reader's search
// order; SEGMENT= comes before the keywords of a segment so that they may
// share its line.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/input_parameters.hpp"
#include "worker/parameter_ranges.hpp"

namespace zirp {

enum class ValueKind {
  Integers,     // `count` integers in free format
  Reals,        // `count` reals in free format
  Word,         // the first word of the value
  Library,      // a word: the detector-data plug-in library
  Directory,    // a word without "?" and an optional image format word
  Template,     // a word with "?" and an optional image format word
  RestOfLine,   // the whole value, leading blanks removed
  RefineWords,  // the `allowed` words found in the value, in their order
  JobWords,     // step words
  NodeWords,    // cluster node names
  Flag,         // switched off by a first word containing "FALSE"
  StoeWords,    // eight words, one real each
  NoValue,      // accepted, value not read (read by the scaling engine)
};

enum class Occurrence {
  OncePerLine,  // the first occurrence of a line; the last line wins
  Repeated,     // every occurrence of every line adds an array entry
  NewSegment,   // one per line; adds a detector segment
  SegmentPart,  // at most once per segment, after its SEGMENT=
  FirstOnly,    // read at the first occurrence, later ones only accepted
};

// What a failed check or a misuse writes. Each text is one free-format
// line; `echo` puts the first 80 columns of the line before them.
// `keep_old` marks a value that is dropped without an error.
struct KeywordMessage {
  std::string_view text;
  std::string_view second;
  bool echo = false;
  bool keep_old = false;
};

inline constexpr KeywordMessage kIllegalValue{
    " !!! ERROR !!! ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE", {}, true};
inline constexpr KeywordMessage kAlreadyDefined{
    " !!! ERROR !!! PARAMETER VALUE ALREADY DEFINED", {}, true};
inline constexpr KeywordMessage kUnspecifiedImages{" !!! ERROR !!! UNSPECIFIED DATA IMAGES", {}};
inline constexpr KeywordMessage kNegativePixelValue{
    " !!! ERROR !!! INVALID MINIMUM PIXEL VALUE < 0", {}};
inline constexpr KeywordMessage kBadPolarization{
    " !!! ERROR !!! BAD OR UNDEFINED POLARIZATION PARAMETERS", {}};
inline constexpr KeywordMessage kOddNumberRequired{
    " !!! ERROR !!! POSITIVE ODD NUMBER REQUIRED", {}, true};
inline constexpr KeywordMessage kBadStoeParameters{
    " !!! ERROR !!! CANNOT READ 'STOE_CALIBRATION_PARAMETERS='",
    "               (8 blank separated real's)"};
inline constexpr KeywordMessage kBadSegments{
    " !!! ERROR !!! INCORRECT SPECIFICATION OF DETECTOR SEGMENTS", {}};
inline constexpr KeywordMessage kKeepOldValue{{}, {}, false, true};

// Checks return nullptr for an accepted value, else the message.
using IntCheck = const KeywordMessage* (*)(std::span<const int32_t> v);
using RealCheck = const KeywordMessage* (*)(std::span<const float> v);

// Where a keyword's values go. `entry` selects the array entry of a
// repeated keyword or the segment of a segment keyword.
struct FieldAccess {
  int32_t* (*ints)(InputParameters&, size_t entry) = nullptr;
  float* (*reals)(InputParameters&, size_t entry) = nullptr;
  std::string* (*text)(InputParameters&, size_t entry) = nullptr;
  bool* (*flag)(InputParameters&, size_t entry) = nullptr;
  size_t (*entries)(const InputParameters&) = nullptr;  // repeated: entries so far
  void (*append)(InputParameters&) = nullptr;           // repeated: adds a zero entry
};

struct Keyword {
  std::string_view name;  // as written in ZIRP.INP, with its "="
  ValueKind kind = ValueKind::NoValue;
  int count = 0;  // numbers read
  FieldAccess field;
  std::array<double, 8> initial{};  // numbers; a flag is on when initial[0] != 0
  std::string_view initial_text;
  IntCheck int_check = nullptr;
  RealCheck real_check = nullptr;
  // Numbers: the range of each value, applied after the check above; a
  // value outside stops the reading with outside_range_line (unless the
  // range leaves it to the reader).
  const ValueRange* range = nullptr;
  Occurrence occurs = Occurrence::OncePerLine;
  // Repeated and NewSegment: the array, and the message when an occurrence
  // exceeds its capacity (followed by the capacity when `too_many_max`).
  ArrayKeyword array = ArrayKeyword::Segment;
  std::string_view too_many;
  bool too_many_max = false;
  std::span<const std::string_view> allowed;  // RefineWords
  // Word kinds: an empty value is an error at once (else the "=" is left
  // pending, which is the same error at the end of the line).
  bool empty_fails_at_once = false;
  // Applied to the stored value (limits that depend on the machine, stored
  // forms).
  void (*after)(InputParameters&, int32_t nproc) = nullptr;
};

// Every keyword, in search order.
std::span<const Keyword> keyword_table();
// Position of `name` (with "=") in the table; -1 when unknown.
int keyword_index(std::string_view name);

// A parameter set with every field at its initial value and no segment.
InputParameters initial_parameters();
// Adds one detector segment whose per-segment fields hold their initial
// values; NSEG grows by one.
void add_segment(InputParameters& par);

}  // namespace zirp
