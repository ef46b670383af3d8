// Pre-scan and parser of the scaling engine's keyword file (see
// keyword_file.hpp).
#include "scaling/keyword_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "lib/free_read.hpp"
#include "lib/keyword_line.hpp"
#include "lib/same_file.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "lib/unit_cell.hpp"
#include "scaling/engine_messages.hpp"
#include "scaling/parameter_file.hpp"

namespace zirp {
namespace {

// Reads the keyword file in two passes over one shared line loop, for_each_line. The first,
// dimens, collects the input file names, reads each file's header, refuses a mix of detectors and
// totals images and reflections into a Prescan. The second, pmordan, gives that Prescan to a
// Parser, which sizes its per-file and per-segment arrays from it, stores values line by line, and
// leaves the checks that need the whole file to finish. Both passes must see the same keyword
// file, because the parser stops when its own count of input files differs from NFILES.
constexpr float kPixelSizeTolerance = 0.0005f;

// Blanks inside the name stay, so a padded " A B " gives "A B"; a name of blanks alone gives an
// empty string.
std::string trimmed_name(std::string_view s) {
  std::string_view rest;
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  rest = s.substr(b);
  return std::string(trim_right(rest));
}

// Reads every line of the keyword file; `on_line` sees each one. A line
// with text beyond the columns read ends the process.
template <class Fn>
bool for_each_line(int unit, const std::string& name, Fn&& on_line) {
  TextReader in;
  if (!in.open(name, unit)) return false;
  std::string line;
  for (long number = 1;; ++number) {
    const TextReader::Status st = in.getline(line);
    if (st == TextReader::Status::End) return true;
    // False stands for a failed open as well as a read error. In the second case on_line has
    // already seen the earlier lines, so a caller must not use what it gathered.
    if (st == TextReader::Status::Error) return false;
    const KeywordLine kl(line);
    // The check precedes on_line, so a line that was cut off is never parsed as if it were
    // complete.
    if (kl.too_long()) engine_error(too_long_line_error(name, number));
    on_line(kl);
  }
}

}  // namespace

// A substring test, so blanks around the name or a path in front of it do not change the mode.
bool program_mode(std::string_view keyword_file) {
  return keyword_file.find("PENWORT.INP") != std::string_view::npos;
}

std::string listing_name(std::string_view keyword_file) {
  return program_mode(keyword_file) ? "PENWORT.LP" : "CORRECT.LP";
}

Prescan dimens(int unit, int hkl_unit, std::string_view keyword_file) {
  Prescan p;
  const std::string name = trimmed_name(keyword_file);
  const bool program = program_mode(keyword_file);
  std::vector<std::string> files;
  const bool ok = for_each_line(unit, name, [&](const KeywordLine& kl) {
    if (kl.equals() == 0) return;
    if (kl.find_keyword("POSTREFINE=") != 0) ++p.NPOSTREF;
    // In the CORRECT step only the POSTREFINE= lines matter here; INPUT_FILE= is not looked at,
    // and the single fixed name is put in after the loop.
    if (!program) return;
    const int at = kl.find_keyword("INPUT_FILE=");
    if (at == 0) return;
    const std::string echo = " PENWORT.INP ::" + kl.echo();
    if (kl.equals() != 1) engine_stop({echo, error_line("ONLY ONE PARAMETER ALLOWED IN THIS LINE")});
    const std::string_view file = first_word(kl.columns(at));
    if (file.empty()) engine_stop({echo, error_line("FILE NAME MISSING FOR \"INPUT_FILE=\"")});
    files.emplace_back(file);
  });
  if (!ok) engine_error("CANNOT OPEN OR READ " + name);
  if (!program) files.assign(1, kIntegrateFileName);

  p.NFILES = static_cast<int32_t>(files.size());
  int64_t images = 0, records = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    const HklHeader h = rdinthdr(hkl_unit, files[f]);
    const HklRun& r = h.run;
    // The first file sets the detector that the later ones are compared with.
    if (f == 0) {
      p.NSEG = r.NSEG;
      p.NX = r.NX;
      p.NY = r.NY;
      p.QX = r.QX;
      p.QY = r.QY;
    }
    // Segment count and detector size must match exactly, while the pixel sizes may differ by up
    // to kPixelSizeTolerance. Against a first file with QX 0.1720, a value of 0.1724 passes and
    // 0.1730 is refused.
    if (r.NSEG != p.NSEG || r.NX != p.NX || r.NY != p.NY ||
        std::fmax(std::fabs(r.QX - p.QX), std::fabs(r.QY - p.QY)) > kPixelSizeTolerance)
      engine_error("REFLECTIONS ARE FROM DIFFERENT DETECTORS");
    p.MAXNAMLEN = std::max(p.MAXNAMLEN, h.longest_name);
    images += r.images;
    records += r.reflections;
    p.headers.push_back(h);
  }
  // The sums are kept in 64 bits so that adding up many files cannot wrap; they are narrowed to
  // the 32-bit fields only after this test.
  constexpr int64_t most = std::numeric_limits<int32_t>::max();
  if (images > most || records > most) engine_error("UNSPECIFIED OR EMPTY INPUT FILE(S)");
  p.NIMGTOT = static_cast<int32_t>(images);
  p.NREFTOT = static_cast<int32_t>(records);
  return p;
}

namespace {

constexpr std::array<std::string_view, 8> kPostrefineWords = {
    "POSITION", "SKALA", "BEAM", "ORIENTATION", "CELL", "SEGMENT", "B-FACTOR", "MOSAICITY"};
constexpr std::array<std::string_view, 2> kSegmentWords = {"POSITION", "ORIENTATION"};

// The recognised words named in the text after a word-list keyword, in
// their fixed order, each with one leading blank.
template <size_t N>
std::string word_list(std::string_view value, const std::array<std::string_view, N>& words) {
  // For a value of blanks alone the search returns npos, which min turns into the length, so
  // substr gives an empty string instead of throwing. The blank put in front lets the first word
  // match like the others.
  std::string text = " " + std::string(value.substr(std::min(value.size(), value.find_first_not_of(' '))));
  // Text from the next "=" on belongs to another keyword and is dropped.
  const size_t eq = text.find('=');
  if (eq != std::string::npos) text.resize(eq);
  std::string out;
  for (std::string_view w : words) {
    // Only the blank in front is required, so a longer word that begins with a listed one also
    // counts, and unknown words are dropped silently. "CELL BEAM" comes out as " BEAM CELL".
    if (text.find(" " + std::string(w)) != std::string::npos) out += " " + std::string(w);
  }
  return out;
}

// One line's request for a detector segment. It is held back until finish, because the rectangles
// it must match are read from the first input file only then.
struct SegmentEntry {
  std::array<int32_t, 4> range{};
  int bits = 0;  // 1 POSITION, 2 ORIENTATION
};

// Holds the state that outlives a single line. Call line for each line in file order, then finish
// once; the object keeps a reference to the caller's parameters, which must outlive it.
class Parser {
 public:
  Parser(std::string_view keyword_file, const Prescan& counts, ScalingParameters& par)
      : name_(trimmed_name(keyword_file)),
        listing_(listing_name(keyword_file)),
        program_(program_mode(keyword_file)),
        par_(par) {
    correct_defaults_ = keyword_file.find("ZIRP.INP") != std::string_view::npos;
    // Clears whatever the caller's object held, so this has to come before the counts are copied
    // in.
    par_ = ScalingParameters{};
    par_.NFILES = counts.NFILES;
    par_.NIMGTOT = counts.NIMGTOT;
    par_.NREFTOT = counts.NREFTOT;
    par_.MAXNAMLEN = counts.MAXNAMLEN;
    par_.NSEG = counts.NSEG;
    par_.NX = counts.NX;
    par_.NY = counts.NY;
    par_.QX = counts.QX;
    par_.QY = counts.QY;
    // Negative counts are raised to zero, since the cast to size_t would otherwise ask for an
    // enormous array.
    const size_t nf = static_cast<size_t>(std::max(counts.NFILES, 0));
    par_.INPUT_FILE.assign(nf, "");
    par_.FRACTION_OF_POLARIZATION.assign(nf, 0.0f);
    par_.POLARIZATION_PLANE_NORMAL.assign(nf, Vec3{});
    const size_t ns = static_cast<size_t>(std::max(counts.NSEG, 0));
    par_.SEGMENT.assign(ns, {0, 0, 0, 0});
    par_.REFINE_SEGMENT.assign(ns, " DEFAULT");
    par_.POSTREFINE.reserve(static_cast<size_t>(std::max(counts.NPOSTREF, 0)));
    // The CORRECT step's one input file counts as already read, so polarisation keywords apply to
    // it at once, and an INPUT_FILE= line would raise the count to 2 and fail the comparison in
    // finish.
    if (correct_defaults_) {
      par_.OUTPUT_FILE = "ZIRP_ASCII.HKL";
      if (!par_.INPUT_FILE.empty()) par_.INPUT_FILE[0] = kIntegrateFileName;
      files_read_ = 1;
    }
  }

  void line(const KeywordLine& kl);
  void finish(int unit, std::span<const std::string> run_files);

 private:
  // Callers go on without a return of their own after this call, so it must never come back to
  // them.
  [[noreturn]] void bad_value(const KeywordLine& kl) {
    engine_stop({kl.echo(), error_line("ILLEGAL (OBSOLETE ?) KEYWORD OR PARAMETER VALUE")});
  }
  template <class... Ts>
  bool numbers(const KeywordLine& kl, std::string_view kw, Ts&... xs) {
    // An absent keyword leaves the variables untouched and returns false, which is why the range
    // tests in line follow an && and never judge a default.
    const int at = kl.find_keyword(kw);
    if (at == 0) return false;
    if (read_list(kl.columns(at), xs...) != ReadStatus::Ok) bad_value(kl);
    return true;
  }
  // File-name value: the only "=" of its line and the first word after it.
  bool file_name(const KeywordLine& kl, std::string_view kw, std::string_view missing,
                 std::string& out) {
    const int at = kl.find_keyword(kw);
    if (at == 0) return false;
    if (kl.equals() != 1) engine_error("ONLY ONE PARAMETER ALLOWED IN THIS LINE");
    const std::string_view word = first_word(kl.columns(at));
    if (word.empty()) engine_error(missing);
    out.assign(word);
    return true;
  }
  // Flag word: false when the keyword is absent.
  bool flag_word(const KeywordLine& kl, std::string_view kw, std::string& word) {
    const int at = kl.find_keyword(kw);
    if (at == 0) return false;
    word.assign(first_word(kl.columns(at)));
    if (word.empty()) bad_value(kl);
    return true;
  }
  void segment_line(const KeywordLine& kl);
  void check_output_names(std::span<const std::string> run_files) const;
  void segment_table(int unit);
  void refinement_words();

  std::string name_;
  std::string listing_;
  bool program_ = false;
  bool correct_defaults_ = false;
  ScalingParameters& par_;
  // Number of input files named so far. It may run past NFILES; finish then reports the mismatch.
  int32_t files_read_ = 0;
  bool long_output_given_ = false;
  bool output_given_ = false;
  // Words of the last DEFAULT_REFINE_SEGMENT= line; refinement_words decides whether they are
  // used.
  std::string default_words_;
  std::vector<SegmentEntry> entries_;
};

// Tries every keyword on each line, so one line may carry several, except where file_name insists
// on a single "=". For a scalar keyword given twice the later value stands.
void Parser::line(const KeywordLine& kl) {
  if (kl.equals() == 0) return;
  ScalingParameters& p = par_;
  if (file_name(kl, "LONG_OUTPUT_FILE=", "MISSING FILE NAME", p.LONG_OUTPUT_FILE))
    long_output_given_ = true;
  if (file_name(kl, "OUTPUT_FILE=", "MISSING FILE NAME", p.OUTPUT_FILE)) output_given_ = true;
  std::string input;
  if (file_name(kl, "INPUT_FILE=", "FILE NAME MISSING FOR \"INPUT_FILE=\"", input)) {
    ++files_read_;
    // Surplus names are counted but not stored, which keeps the index inside the array until
    // finish stops the run.
    if (files_read_ <= p.NFILES) p.INPUT_FILE[static_cast<size_t>(files_read_ - 1)] = input;
  }
  if (const int at = kl.find_keyword("REFERENCE_DATA_SET="); at != 0)
    p.REFERENCE_DATA_SET = trimmed_name(kl.columns(at));
  if (numbers(kl, "SPACE_GROUP_NUMBER=", p.SPACE_GROUP_NUMBER) &&
      (p.SPACE_GROUP_NUMBER < 1 || p.SPACE_GROUP_NUMBER > 230))
    bad_value(kl);
  Cell& c = p.UNIT_CELL_CONSTANTS;
  // Written as a negated comparison so that a volume that is not a number is refused too.
  if (numbers(kl, "UNIT_CELL_CONSTANTS=", c[0], c[1], c[2], c[3], c[4], c[5]) &&
      !(invcel(c).volume > 0.05f))
    bad_value(kl);
  auto& res = p.INCLUDE_RESOLUTION_RANGE;
  // The larger limit comes first: "50 2" is accepted, while "2 50" and "50 50" are refused.
  if (numbers(kl, "INCLUDE_RESOLUTION_RANGE=", res[0], res[1]) && !(res[0] > 0.0f && res[1] < res[0]))
    bad_value(kl);
  numbers(kl, "MINIMUM_EWALD_OFFSET_CORRECTION=", p.MINIMUM_EWALD_OFFSET_CORRECTION);
  std::string word;
  // The words of these two keywords are not stored; the calls only stop the run when a word is
  // missing.
  flag_word(kl, "FRIEDEL'S_LAW=", word);
  flag_word(kl, "MERGE=", word);
  // Polarisation belongs to the input file named most recently.
  const size_t recent = static_cast<size_t>(std::max(files_read_, 1) - 1);
  // Polarisation before the first INPUT_FILE= is an error, but after a surplus file name it is
  // passed over, as finish will stop the run anyway. With two files named so far, the value goes
  // to index 1.
  const bool has_file = files_read_ >= 1 && files_read_ <= p.NFILES;
  float fraction = 0.0f;
  if (numbers(kl, "FRACTION_OF_POLARIZATION=", fraction)) {
    if (files_read_ < 1) bad_value(kl);
    if (has_file) p.FRACTION_OF_POLARIZATION[recent] = fraction;
  }
  Vec3 normal{};
  if (numbers(kl, "POLARIZATION_PLANE_NORMAL=", normal[0], normal[1], normal[2])) {
    if (files_read_ < 1) bad_value(kl);
    if (has_file) p.POLARIZATION_PLANE_NORMAL[recent] = normal;
  }
  numbers(kl, "AIR=", p.AIR);
  if (numbers(kl, "OVERLOAD=", p.OVERLOAD) && p.OVERLOAD < 1) bad_value(kl);
  numbers(kl, "SILICON=", p.SILICON);
  numbers(kl, "SENSOR_THICKNESS=", p.SENSOR_THICKNESS);
  if (const int at = kl.find_keyword("POSTREFINE="); at != 0)
    p.POSTREFINE.push_back(word_list(kl.columns(at), kPostrefineWords));
  // A word without TRUE leaves the field as it was.
  if (flag_word(kl, "USE_REFERENCE_IN_POSTREFINEMENT=", word) &&
      word.find("TRUE") != std::string::npos)
    p.USE_REFERENCE_IN_POSTREFINEMENT = " TRUE ";
  if (const int at = kl.find_keyword("DEFAULT_REFINE_SEGMENT="); at != 0)
    default_words_ = word_list(kl.columns(at), kSegmentWords);
  if (numbers(kl, "MINIMUM_NUMBER_OF_REFLECTIONS/SEGMENT=", p.MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT) &&
      p.MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT < 10)
    bad_value(kl);
  segment_line(kl);
  numbers(kl, "MAX_CELL_AXIS_ERROR=", p.MAX_CELL_AXIS_ERROR);
  numbers(kl, "MAX_CELL_ANGLE_ERROR=", p.MAX_CELL_ANGLE_ERROR);
  numbers(kl, "REJECT_ALIEN=", p.REJECT_ALIEN);
  numbers(kl, "VERBOSE=", p.VERBOSE);
  numbers(kl, "MAXIMUM_NUMBER_OF_PROCESSORS=", p.MAXIMUM_NUMBER_OF_PROCESSORS);
}

void Parser::segment_line(const KeywordLine& kl) {
  const int s = kl.find(" SEGMENT=");
  const int r = kl.find(" REFINE_SEGMENT=");
  // Positions count from 1, and 0 means not found. The numbers start at s + 9, just after "
  // SEGMENT=", so the test asks for at least 16 columns between them and the second keyword: with
  // s = 1 they start in column 10 and r must be 26 or more. Other lines give no entry.
  if (s == 0 || r == 0 || r <= s + 24) return;
  SegmentEntry e;
  if (read_list(kl.columns(s + 9), e.range[0], e.range[1], e.range[2], e.range[3]) !=
      ReadStatus::Ok)
    bad_value(kl);
  const std::string_view words = kl.columns(r + 16);
  if (words.find("POSITION") != std::string_view::npos) e.bits |= 1;
  if (words.find("ORIENTATION") != std::string_view::npos) e.bits |= 2;
  // There can be no more entries than segments, so the test precedes the push.
  if (static_cast<int32_t>(entries_.size()) >= par_.NSEG)
    engine_error("INCORRECT SPECIFICATION OF DETECTOR SEGMENTS");
  entries_.push_back(e);
}

// The order matters: the name check needs the full list of input files, segment_table opens the
// first of them, and refinement_words searches the rectangles that segment_table stored.
void Parser::finish(int unit, std::span<const std::string> run_files) {
  ScalingParameters& p = par_;
  if (files_read_ != p.NFILES) engine_error("MISMATCH IN NUMBER OF KEY WORDS \"INPUT_FILE=\"");
  // The merged file must be named when the unmerged one is.
  if (!correct_defaults_ && long_output_given_ && !output_given_) engine_error("MISSING FILE NAME");
  // Runs before an unusable reference data set is cleared below, so that file stays protected from
  // being overwritten even when it is ignored.
  check_output_names(run_files);
  p.MAXIMUM_NUMBER_OF_PROCESSORS = std::clamp(p.MAXIMUM_NUMBER_OF_PROCESSORS, 1, 99);
  if (!p.REFERENCE_DATA_SET.empty() && p.SPACE_GROUP_NUMBER < 1) {
    out_line(" !!! WARNING !!! REFERENCE DATA SET IGNORED FOR UNSPECIFIED SPACE GROUP");
    p.REFERENCE_DATA_SET.clear();
  }
  segment_table(unit);
  refinement_words();
}

void Parser::check_output_names(std::span<const std::string> run_files) const {
  const ScalingParameters& p = par_;
  if (p.LONG_OUTPUT_FILE == p.OUTPUT_FILE || same_file(p.LONG_OUTPUT_FILE, p.OUTPUT_FILE))
    engine_error("NAME CLASH FOR FILE " + p.LONG_OUTPUT_FILE);
  // Holds file identities, not spellings, so two different paths to one file still clash. Blank
  // names are left out.
  std::unordered_set<FileIdentity, FileIdentityHash> taken;
  const auto take = [&taken](const std::string& name) {
    if (!name.empty()) taken.insert(file_identity(name));
  };
  take(name_);
  take(listing_);
  for (const std::string& in : p.INPUT_FILE) take(in);
  take(std::string(first_word(p.REFERENCE_DATA_SET)));
  for (int32_t f = 1; f <= p.NFILES; ++f) take(gkparm_name(f, p.NFILES));
  for (const std::string& file : run_files) take(file);
  for (const std::string* out : {&p.OUTPUT_FILE, &p.LONG_OUTPUT_FILE}) {
    if (!out->empty() && taken.contains(file_identity(*out)))
      engine_error("NAME CLASH FOR FILE " + *out);
  }
}

void Parser::segment_table(int unit) {
  // Both branches yield a temporary string, so this is a copy whose life the reference extends to
  // the end of the method.
  const std::string& first = par_.INPUT_FILE.empty() ? std::string() : par_.INPUT_FILE[0];
  TextReader in;
  if (!in.open(first, unit)) engine_error("CANNOT OPEN OR READ " + first);
  std::string line;
  std::vector<HklSegmentItem> items;
  int32_t found = 0;
  for (;;) {
    const TextReader::Status st = in.getline(line);
    if (st == TextReader::Status::Error) engine_error("CANNOT OPEN OR READ " + first);
    if (st == TextReader::Status::End) engine_error("WRONG HEADER OF FILE " + first);
    // Only the first 512 characters of a header line are examined.
    line.resize(std::min<size_t>(line.size(), 512));
    // This is the only way out of the loop that does not end the process; a file that stops
    // earlier, or a line without "!" before this one, is a wrong header.
    if (line.find(kEndOfHeader) != std::string::npos) break;
    if (line.find('!') == std::string::npos) engine_error("WRONG HEADER OF FILE " + first);
    find_hkl_segment_items(line, items);
    for (const HklSegmentItem& item : items) {
      if (item.key != HklSegmentKey::Range) continue;
      HklSegment s;
      // The bound is tested first, so a header listing more rectangles than NSEG cannot write past
      // SEGMENT.
      if (found >= par_.NSEG || !read_hkl_segment_item(item, s))
        engine_error("WRONG HEADER OF FILE " + first);
      par_.SEGMENT[static_cast<size_t>(found++)] = s.range;
    }
  }
}

void Parser::refinement_words() {
  ScalingParameters& p = par_;
  // Only the last POSTREFINE= line decides, and a detector of one segment never takes the default
  // words.
  const bool segments_refined = !p.POSTREFINE.empty() &&
                                p.POSTREFINE.back().find(" SEGMENT") != std::string::npos &&
                                p.NSEG > 1;
  const std::string defaults = segments_refined ? default_words_ : std::string();
  // Replaces the " DEFAULT" placeholder in every segment before the single entries are applied.
  for (std::string& w : p.REFINE_SEGMENT) w = defaults;
  for (const SegmentEntry& e : entries_) {
    // An entry must repeat all four numbers of a rectangle exactly. Its words replace the defaults
    // rather than adding to them: with defaults " POSITION ORIENTATION" and bits = 2, the segment
    // ends with " ORIENTATION". For a rectangle given twice the later entry wins.
    size_t k = 0;
    while (k < p.SEGMENT.size() && p.SEGMENT[k] != e.range) ++k;
    if (k == p.SEGMENT.size()) engine_error("INCORRECT SPECIFICATION OF DETECTOR SEGMENTS");
    std::string words;
    if ((e.bits & 1) != 0) words += " POSITION";
    if ((e.bits & 2) != 0) words += " ORIENTATION";
    p.REFINE_SEGMENT[k] = words;
  }
}

}  // namespace

void pmordan(int unit, std::string_view keyword_file, const Prescan& counts,
             ScalingParameters& par, std::span<const std::string> run_files) {
  Parser parser(keyword_file, counts, par);
  const std::string name = trimmed_name(keyword_file);
  if (!for_each_line(unit, name, [&](const KeywordLine& kl) { parser.line(kl); }))
    engine_error("CANNOT READ " + name);
  // Called after for_each_line has returned and its reader is gone, because finish opens the first
  // input file on the same unit.
  parser.finish(unit, run_files);
}

}  // namespace zirp
