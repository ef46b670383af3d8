// Integrated reflection file reader (see integrate_reader.hpp).
//
// A file's header lines are read by the pre-scan and again here: first by
// rdinthdr, to check that the counts are still those the tables were sized
// for, then line by line for the detector, segments and images. The records
// are read once, each parsed in place by the layout's line reader
// (read_hkl_reflection, worker/integrate_hkl.hpp) and stored straight into
// the job's tables.
#include "scaling/integrate_reader.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

#include "lib/attenuation.hpp"
#include "lib/edit_format.hpp"
#include "lib/free_read.hpp"
#include "lib/reduced_cell.hpp"
#include "lib/robust_stats.hpp"
#include "lib/symmetry.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "lib/unit_cell.hpp"
#include "scaling/engine_messages.hpp"

namespace zirp {
namespace {

// Both readings of the header and the record parser look only at this many characters of a line.
constexpr size_t kLineWidth = 512;
// The shortest possible record line: 14 one-character items, their
// separators and the end of line.
constexpr int64_t kShortestRecordBytes = 28;

std::string cut_line(const std::string& line) { return line.substr(0, kLineWidth); }

// ---------------------------------------------------------------- header

[[noreturn]] void illegal_header(TextWriter* listing, const std::string& name,
                                 std::string_view line) {
  // The offending line is printed below the message, indented by 15 columns. Without a listing, as
  // in the calls from rdinthdr, the message goes through the overload that takes none.
  const std::string first = error_line("ILLEGAL HEADER OF FILE " + name);
  const std::string second = std::string(15, ' ') + std::string(trim_right(line));
  if (listing != nullptr) engine_stop(*listing, {first, second});
  engine_stop({first, second});
}

[[noreturn]] void unexpected_end(TextWriter* listing, const std::string& name) {
  const std::string text = "UNEXPECTED END OF FILE " + name;
  if (listing != nullptr) engine_error(*listing, text);
  engine_error(text);
}


}  // namespace

// Reads no further than the end-of-header line and closes the file with its local reader.
// FileReader::run calls it again and compares the counts, so both readings have to go through the
// same checks.
HklHeader rdinthdr(int unit, const std::string& name) {
  HklHeader h;
  // These four start at a value no valid header gives, so a key that is absent from the header
  // remains recognisable.
  h.run.QX = -1.0f;
  h.run.QY = -1.0f;
  h.run.SPACE_GROUP_NUMBER = -1;
  h.run.OSCILLATION_RANGE = -1.0f;
  TextReader in;
  if (!in.open(name, unit)) engine_error("CANNOT OPEN OR READ " + name);
  std::error_code ec;
  // The error_code form does not throw. If the size cannot be had, the limit becomes the largest
  // 32-bit count; otherwise a file of 2800 bytes can hold at most 100 records.
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(name, ec));
  const int64_t most_records = ec ? std::numeric_limits<int32_t>::max() : bytes / kShortestRecordBytes;

  std::string raw;
  int64_t n = 0;
  bool names_open = false;
  int32_t last_image = 0;
  for (;;) {
    const TextReader::Status st = in.getline(raw);
    if (st == TextReader::Status::Error) engine_error("CANNOT OPEN OR READ " + name);
    // A file that ends before its second line was never recognised as a reflection file and is
    // reported as an illegal header; a later end is reported as a truncated file.
    if (st == TextReader::Status::End) {
      if (n < 2) illegal_header(nullptr, name, "");
      unexpected_end(nullptr, name);
    }
    const std::string line = cut_line(raw);
    ++n;
    if (n == 1) {
      if (line.find(kIntegrateFileName) == std::string::npos) illegal_header(nullptr, name, line);
      continue;
    }
    if (n == 2) {
      if (line.find(kHklGeneratedBy) == std::string::npos) illegal_header(nullptr, name, line);
      continue;
    }
    // Tested before the check for '!' and before the line parser, so the end line itself need not
    // satisfy either.
    if (line.find(kEndOfHeader) != std::string::npos) break;
    if (line.find('!') == std::string::npos) illegal_header(nullptr, name, line);

    // Results collect in h.run over the lines, so the tests below see the counts as soon as their
    // own line has been parsed.
    if (!read_hkl_run_line(line, h.run)) illegal_header(nullptr, name, line);
    // Counts that no file of this size can hold (every image, record and
    // segment takes at least one line) would size the job's tables beyond
    // reason.
    const HklRun& run = h.run;
    // Tested on the line that carries the counts, before any caller can allocate by them. With the
    // 100-record limit of the example above, a count of 101 is refused.
    if (line.find(kHklImageCountKey) != std::string::npos &&
        (run.images < 0 || run.reflections < 0 || run.images > most_records ||
         run.reflections > most_records))
      illegal_header(nullptr, name, line);
    if (line.find(kHklSegmentCountKey) != std::string::npos && run.NSEG > most_records)
      illegal_header(nullptr, name, line);

    if (line.find(kHklImageNames) != std::string::npos) {
      // The name list opens only if the last image has not been named yet; with no images both
      // numbers are 0 and it stays closed.
      if (last_image != run.images) names_open = true;
      continue;
    }
    if (names_open) {
      int32_t i = 0;
      std::string_view image_name;
      if (!read_hkl_name_line(line, i, image_name) || i < 1 || i > run.images)
        illegal_header(nullptr, name, line);
      // Gives the caller the length needed to store the longest name of this file.
      h.longest_name = std::max(h.longest_name, static_cast<int32_t>(image_name.size()));
      last_image = i;
      // The list closes at the name of the last image, so the lines after it are no longer parsed
      // as names.
      if (i == run.images) names_open = false;
    }
  }
  return h;
}

// ---------------------------------------------------------------- records

namespace {

enum class Block { None, Names, Parameters, Control };

// Per-file state of rdintone's header pass.
struct HeaderPass {
  // Filled line by line by detector_line and turned into a frame only in finish_header, when both
  // axes have been read.
  HklRun detector;  // the mean detector frame's axes
  // Both the number of segments met so far and, less one, the index of the segment that the
  // following keywords belong to.
  int32_t segments_seen = 0;
  // Occurrences of the five segment keywords after SEGMENT=.
  std::array<int32_t, 5> segment_keys{};
  std::vector<HklSegment> segments;
  std::vector<HklSegmentItem> items;  // of the current line
  std::array<int32_t, 3> lines{};          // name, parameter and control lines read
  std::vector<std::array<char, 3>> seen;   // per image and block
  std::vector<int32_t> nrec;               // announced records per image
  // Starts as 1/wavelength per image; read_image multiplies in the shortest cell length, and
  // beam_tolerance then takes a middle value and reorders the vector.
  std::vector<float> inverse_lambda;
};

// Reads one file. It holds references to the caller's objects and counters that are not reset, so
// it must not outlive them and serves for a single call of run.
class FileReader {
 public:
  FileReader(TextWriter& listing, const ReaderSettings& set, InputFileData& file,
             std::span<ImageParameters> images, ObservationTable& obs)
      : listing_(listing), set_(set), file_(file), images_(images), obs_(obs) {}

  void run(int unit);

 private:
  // These helpers do not return, so the code after a failed test may rely on the condition
  // holding.
  [[noreturn]] void fail(std::string_view text) { engine_error(listing_, text); }
  [[noreturn]] void fail_named(std::string_view text) { fail(std::string(text) + file_.name); }
  [[noreturn]] void bad_control(std::string_view line) {
    engine_stop(listing_, {error_line("BAD CONTROL RECORD"),
                           std::string(15, ' ') + std::string(trim_right(line))});
  }
  [[noreturn]] void segment_error() { fail("INCORRECT SPECIFICATION OF DETECTOR SEGMENTS"); }

  void header_pass(TextReader& in);
  void detector_line(const std::string& line);
  void block_line(Block block, const std::string& line, Block& open);
  // The image number of a block line, checked for range and repetition.
  int32_t block_image(int which, int32_t i, std::string_view line);
  void finish_header();
  void image_pass(TextReader& in);
  void read_image(TextReader& in, int32_t i, std::vector<double>& predparm);
  void dump_setparm(int32_t ier, std::span<const double> p);
  void beam_tolerance();

  TextWriter& listing_;
  const ReaderSettings& set_;
  InputFileData& file_;
  std::span<ImageParameters> images_;
  ObservationTable& obs_;
  HeaderPass h_;
  // Number of images in this file, set by run before the per-image tables are sized.
  int32_t nf_ = 0;
  // Observations stored from this file over all its images; it is checked against the record count
  // that run has matched with the free space.
  int32_t kept_ = 0;
  // Unit rotation axis times the oscillation range, or zero for stills; the same for every image
  // of the file.
  Vec3 rotation_{};
};

// The checks come first, since the later passes index the job's tables by these counts.
// header_pass and image_pass share one open reader: the records start where the header pass stops.
void FileReader::run(int unit) {
  const HklRun hdr = rdinthdr(unit, file_.name).run;
  if (hdr.NSEG != set_.NSEG) fail("NUMBER OF DETECTOR SEGMENTS DIFFER");
  // The tables were sized from the pre-scan's reading of this header.
  if (hdr.images != file_.image_count || hdr.reflections != file_.records)
    fail_named("IMAGE OR REFLECTION COUNT CHANGED SINCE THE PRE-SCAN IN ");
  // The observation count is what earlier files have already stored, so this asks for room behind
  // them. The sum is taken in 64 bits to keep it from overflowing.
  if (file_.image_offset + hdr.images > static_cast<int64_t>(images_.size()) ||
      static_cast<int64_t>(obs_.count) + hdr.reflections > static_cast<int64_t>(obs_.records.size()))
    fail_named("IMAGE OR REFLECTION COUNT CHANGED SINCE THE PRE-SCAN IN ");
  nf_ = hdr.images;
  file_.IMAGE_DIRECTORY = hdr.IMAGE_DIRECTORY;
  file_.SPACE_GROUP_NUMBER = hdr.SPACE_GROUP_NUMBER;
  file_.ROTATION_AXIS = hdr.ROTATION_AXIS;

  // A polarization already set in the file's data wins over the header. Fraction and plane normal
  // are replaced together, and a fraction below 0.01 in both places ends the process.
  if (file_.FRACTION_OF_POLARIZATION < 0.01f) {
    file_.FRACTION_OF_POLARIZATION = hdr.FRACTION_OF_POLARIZATION;
    file_.POLARIZATION_PLANE_NORMAL = hdr.POLARIZATION_PLANE_NORMAL;
  }
  if (file_.FRACTION_OF_POLARIZATION < 0.01f) fail("UNSPECIFIED POLARIZATION PARAMETERS");

  // Rounds the range to multiples of 0.0001: 0.10004 gives 1000 steps and 0.1. An absent range of
  // -1 stays -1, and n_range is then below 1.
  const double n_range = std::round(static_cast<double>(hdr.OSCILLATION_RANGE) / 1.0e-4);
  file_.OSCILLATION_RANGE = static_cast<float>(n_range * 1.0e-4);
  const Vec3& ax = hdr.ROTATION_AXIS;
  const float axis_len = std::sqrt(dot(ax, ax));
  rotation_ = {0.0f, 0.0f, 0.0f};
  if (n_range >= 1.0 && axis_len > 1.0e-4f) {
    // An axis (0, 0, 2) with a range of 0.1 gives (0, 0, 0.1). The length test above keeps a zero
    // axis from being divided by.
    for (int i = 0; i < 3; ++i) rotation_[i] = ax[i] / axis_len * file_.OSCILLATION_RANGE;
  }

  TextReader in;
  if (!in.open(file_.name, unit)) fail_named("CANNOT OPEN OR READ ");
  header_pass(in);
  image_pass(in);
  in.close();
  // Must follow image_pass, because read_image completes the samples it works on.
  beam_tolerance();
}

void FileReader::header_pass(TextReader& in) {
  h_.segments.assign(static_cast<size_t>(set_.NSEG), HklSegment{});
  h_.seen.assign(static_cast<size_t>(nf_), {0, 0, 0});
  h_.nrec.assign(static_cast<size_t>(nf_), 0);
  h_.inverse_lambda.assign(static_cast<size_t>(nf_), 0.0f);
  for (int32_t i = 0; i < nf_; ++i) {
    ImageParameters& im = images_[static_cast<size_t>(file_.image_offset + i)];
    // Resets the entry to defaults, so the blocks fill a clean image whatever the table held; the
    // name is blank to its full width until its line comes.
    im = ImageParameters{};
    im.name.assign(static_cast<size_t>(set_.MAXNAMLEN), ' ');
  }

  Block open = Block::None;
  std::string raw;
  for (;;) {
    const TextReader::Status st = in.getline(raw);
    if (st == TextReader::Status::Error) fail_named("CANNOT OPEN OR READ ");
    if (st == TextReader::Status::End) unexpected_end(&listing_, file_.name);
    const std::string line = cut_line(raw);
    if (line.find(kEndOfHeader) != std::string::npos) break;
    if (line.find('!') == std::string::npos) illegal_header(&listing_, file_.name, line);
    // A bare '!' closes the open block, after which lines are taken as detector lines again.
    if (trim_right(line) == "!") {
      open = Block::None;
      continue;
    }
    if (line.find(kHklImageNames) != std::string::npos) {
      open = Block::Names;
      continue;
    }
    if (line.find(kHklDiffractionParameters) != std::string::npos) {
      open = Block::Parameters;
      continue;
    }
    if (line.find(kHklImageControl) != std::string::npos) {
      open = Block::Control;
      continue;
    }
    if (open == Block::None) {
      detector_line(line);
    } else {
      // The block goes in by value and again by reference, so that block_line can close it after
      // its last image.
      block_line(open, line, open);
    }
  }
  finish_header();
}

void FileReader::detector_line(const std::string& line) {
  // Sees every header line outside the three blocks, and a line that cannot be parsed ends the
  // process.
  if (!read_hkl_detector_line(line, h_.detector)) illegal_header(&listing_, file_.name, line);
  // Segments and their keywords, in the order they stand in the line.
  find_hkl_segment_items(line, h_.items);
  // A Range item starts a new segment; the other items describe the segment started last, which
  // may stand on an earlier line.
  for (const HklSegmentItem& e : h_.items) {
    if (e.key == HklSegmentKey::Range) {
      if (h_.segments_seen >= set_.NSEG) illegal_header(&listing_, file_.name, line);
      HklSegment s;
      if (!read_hkl_segment_item(e, s)) illegal_header(&listing_, file_.name, line);
      const size_t k = static_cast<size_t>(h_.segments_seen++);
      // Segments must come in the same order and with the same ranges as in the settings, because
      // records refer to them by number.
      if (k >= set_.SEGMENT.size() || s.range != set_.SEGMENT[k]) segment_error();
      continue;
    }
    int32_t& count = h_.segment_keys[static_cast<size_t>(e.key) - 1];
    // Each keyword must come exactly once per segment: within segment 2 its count has to be 1
    // beforehand. A keyword ahead of the first segment fails too, as 0 + 1 is not 0, so the index
    // k below cannot become negative.
    if (count + 1 != h_.segments_seen) segment_error();
    ++count;
    const size_t k = static_cast<size_t>(h_.segments_seen - 1);
    if (!read_hkl_segment_item(e, h_.segments[k])) illegal_header(&listing_, file_.name, line);
  }
}

// Returns the 1-based number in the whole job: with an offset of 200, image 3 becomes 203. Callers
// subtract 1 to index the table.
int32_t FileReader::block_image(int which, int32_t i, std::string_view line) {
  if (i < 1 || i > nf_) bad_control(line);
  char& seen = h_.seen[static_cast<size_t>(i - 1)][static_cast<size_t>(which)];
  if (seen != 0) bad_control(line);  // each image once per block
  seen = 1;
  return file_.image_offset + i;
}

void FileReader::block_line(Block block, const std::string& line, Block& open) {
  if (block == Block::Names) {
    int32_t i = 0;
    std::string_view name;
    if (!read_hkl_name_line(line, i, name)) bad_control(line);
    // An empty name is not counted, so finish_header ends the process unless another line names
    // that image.
    if (name.empty()) return;
    ImageParameters& im = images_[static_cast<size_t>(block_image(0, i, line) - 1)];
    im.name.assign(name.substr(0, static_cast<size_t>(set_.MAXNAMLEN)));
    // Every stored name has exactly MAXNAMLEN characters, cut or padded with blanks.
    im.name.resize(static_cast<size_t>(set_.MAXNAMLEN), ' ');
    if (++h_.lines[0] == nf_) open = Block::None;
    return;
  }
  int32_t i = 0;
  ImageResult m;
  if (block == Block::Parameters) {
    // Lines that do not parse as parameters are passed over. An image lost this way is noticed in
    // finish_header, where the number of lines falls short.
    if (read_hkl_parameter_line(line, i, m) != ReadStatus::Ok) return;
    const int32_t g = block_image(1, i, line);
    ImageParameters& im = images_[static_cast<size_t>(g - 1)];
    if (!take_geometry(m.geometry, im)) fail_named("UNDEFINED DIRECT BEAM IN ");
    const float lambda = m.geometry.wavelength;
    Difparm& d = im.DIFPARM;
    // A negative AIR means no value was given, and the coefficient is then computed from this
    // image's wavelength.
    d[DifparmLayout::air] = set_.AIR >= 0.0f ? set_.AIR : luft(lambda);
    float sensor = 0.0f;
    if (set_.SENSOR_THICKNESS > 0.0f)
      sensor = set_.SENSOR_THICKNESS * (set_.SILICON >= 0.0f ? set_.SILICON : silicon(lambda));
    d[DifparmLayout::sensor] = sensor;
    // Neutral starting values; initial_scale_factors later multiplies its factor into the scale.
    d[DifparmLayout::scale] = 1.0f;
    d[DifparmLayout::bfactor] = 0.0f;
    for (int c = 0; c < 3; ++c) d[static_cast<size_t>(DifparmLayout::rotax + c)] = rotation_[static_cast<size_t>(c)];
    h_.inverse_lambda[static_cast<size_t>(i - 1)] = 1.0f / lambda;
    if (++h_.lines[1] == nf_) open = Block::None;
    return;
  }
  if (read_hkl_control_line(line, i, m) != ReadStatus::Ok) return;
  const int32_t g = block_image(2, i, line);
  if (m.control[0] < 0) bad_control(line);
  // This count decides how many lines read_image takes for the image, so a wrong one would shift
  // the records of all following images.
  h_.nrec[static_cast<size_t>(i - 1)] = m.control[0];
  Difparm& d = images_[static_cast<size_t>(g - 1)].DIFPARM;
  d[DifparmLayout::mosaicity] = m.profile[4];
  d[DifparmLayout::mosaicity + 1] = m.profile[5];
  if (++h_.lines[2] == nf_) open = Block::None;
}

void FileReader::finish_header() {
  if (h_.segments_seen != set_.NSEG) segment_error();
  // As block_image refuses repeated images, nf_ lines in a block mean that each image was given
  // exactly once.
  if (h_.lines[0] != nf_ || h_.lines[1] != nf_ || h_.lines[2] != nf_)
    fail("INCOMPLETE FILE HEADER of " + std::string(kIntegrateFileName));
  auto frame = [&](const Vec3& x, const Vec3& y) {
    Mat3 m{};
    if (detector_frame(x, y, m) != 0) segment_error();
    return m;
  };
  file_.ED = frame(h_.detector.x_axis, h_.detector.y_axis);
  file_.segments.assign(h_.segments.size(), DetectorSegment{});
  for (size_t k = 0; k < file_.segments.size(); ++k) {
    const HklSegment& s = h_.segments[k];
    file_.segments[k] = {frame(s.x_axis, s.y_axis), s.ORGX, s.ORGY, s.F};
  }
  // Done after all blocks have been read, so every image starts from the file's mean detector
  // frame.
  for (int32_t i = 0; i < nf_; ++i) {
    ImageParameters& im = images_[static_cast<size_t>(file_.image_offset + i)];
    im.ED = file_.ED;
  }
}

void FileReader::image_pass(TextReader& in) {
  // Start values that the first kept reflection replaces. If none is kept, s2min remains larger
  // than s2max.
  file_.s2min = std::numeric_limits<float>::max();
  file_.s2max = 0.0f;
  file_.observation_offset = obs_.count;
  // One buffer for all images; setparm refills it for each, so its content is valid only within
  // one read_image call.
  std::vector<double> predparm(static_cast<size_t>(PredparmLayout::size_of(set_.NSEG)));
  for (int32_t i = 1; i <= nf_; ++i) read_image(in, i, predparm);
  file_.observations = kept_;
}

// Prepares the geometry of image i, then reads its announced records and stores those that pass.
// Images must be read in file order, since the reader only moves forward.
void FileReader::read_image(TextReader& in, int32_t i, std::vector<double>& predparm) {
  const int32_t g = file_.image_offset + i;
  ImageParameters& im = images_[static_cast<size_t>(g - 1)];
  std::vector<SegmentLab> lab(file_.segments.size());
  if (det2lab(set_.QX, set_.QY, im, file_.segments, lab) <= 0.0f)
    segment_error();

  // Reciprocal basis (columns a*, b*, c*) and cell of the image's basis.
  Mat3 rb{};
  if (!difparm_reciprocal(im.DIFPARM, rb)) fail_named("ILLEGAL BASIS IN ");
  Cell cell{};
  if (!difparm_cell(im.DIFPARM, cell)) fail_named("ILLEGAL BASIS IN ");
  int32_t abstyp = 0;
  // Without a positive space group number the lattice type stays 0 for the reduction below.
  if (file_.SPACE_GROUP_NUMBER > 0) {
    const SpaceGroupSymmetry sym = xsymy(0, cell, file_.SPACE_GROUP_NUMBER, {});
    if (sym.ics < 1) fail_named("ILLEGAL BASIS IN ");
    abstyp = sym.abstyp;
  }
  Mat3 reduced{};
  if (burger(abstyp, rb, reduced) != 0) fail_named("ILLEGAL BASIS IN ");
  Cell rcell{};
  if (metric(reduced, rcell) != 0) fail_named("ILLEGAL BASIS IN ");
  const ReciprocalCell rc = invcel(rcell);
  // Written as a negation so that a volume that is not a number fails as well.
  if (!(rc.volume > 0.0f)) fail_named("ILLEGAL BASIS IN ");
  const float shortest = std::min({rc.rcell[0], rc.rcell[1], rc.rcell[2]});
  h_.inverse_lambda[static_cast<size_t>(i - 1)] *= shortest;  // the beam-tolerance sample

  const int32_t ier =
      setparm(file_.FRACTION_OF_POLARIZATION, file_.POLARIZATION_PLANE_NORMAL, im.DIFPARM, set_.QX,
              set_.QY, im, file_.segments, predparm);
  // dump_setparm prints the parameters and ends the process, so the loop below runs only with
  // valid ones.
  if (ier != 0) dump_setparm(ier, predparm);

  // The image's observations form one block from here, without gaps, as rejected records do not
  // advance the count. image_pairs relies on this when it walks obs_offset to obs_offset +
  // obs_count.
  im.obs_offset = obs_.count;
  int32_t kept_here = 0;
  const float low = set_.resolution[0], high = set_.resolution[1];
  const float e1 = set_.error_model[0], e2 = set_.error_model[1];
  static const fmt::Format warning_lines(
      "(' !!! WARNING !!! ILLEGAL PARAMETER VALUES for image',I8/' IER=',I5,"
      "' returned from REFI_GRAD for reflecion ',3I5)");
  static const fmt::Format mismatch_lines(
      "(' INCOMPATIBLE VALUES for image ',I8,' between'/' calculated reflection positions ',2F8.1/"
      "' calculated intensity correction factor ',ES12.4/' for input record '/5I4,8F10.1)");
  const RefPrep prep{};
  std::array<double, 3> der{};
  StillPrediction pred;
  std::string raw;
  IntegratedReflection r;
  int32_t image = 0;
  // Counts records read, not kept, so every skip below still uses up one of the announced lines.
  for (int32_t n = 0; n < h_.nrec[static_cast<size_t>(i - 1)]; ++n) {
    const TextReader::Status st = in.getline(raw);
    if (st == TextReader::Status::Error) fail_named("BAD REFLECTION ON FILE ");
    if (st == TextReader::Status::End) unexpected_end(&listing_, file_.name);
    if (!read_hkl_reflection(std::string_view(raw).substr(0, kLineWidth), r, image))
      fail_named("BAD REFLECTION ON FILE ");
    if (r.ISEG < 1 || r.ISEG > set_.NSEG) fail("ILLEGAL DETECTOR SEGMENT ID NUMBER");
    if (image < 1) fail("ILLEGAL IMAGE NUMBER<1");
    // A record belongs to the image being read; indices must fit the table.
    constexpr int32_t lo = std::numeric_limits<int16_t>::min(), hi = std::numeric_limits<int16_t>::max();
    // The table stores indices in 16 bits, so a larger one would be changed by the conversion. The
    // image test catches a record count that does not fit the file.
    if (image != i || std::min({r.H, r.K, r.L}) < lo || std::max({r.H, r.K, r.L}) > hi)
      fail_named("BAD REFLECTION ON FILE ");

    // Overloaded records and those without a positive sigma are dropped without a message.
    if (r.MAXC > set_.OVERLOAD || r.SIGMA <= 0.0f) continue;
    // With e1 = 4, e2 = 0.01, SIGMA = 3 and IOBS = 40 this gives sqrt(4 * (9 + 16)) = 10.
    const float sigma = std::sqrt(e1 * (r.SIGMA * r.SIGMA + e2 * r.IOBS * r.IOBS));
    const float fh = static_cast<float>(r.H), fk = static_cast<float>(r.K), fl = static_cast<float>(r.L);
    // The reciprocal vector h a* + k b* + l c*; its length s is 1/d.
    const Vec3 x{fh * rb[0] + fk * rb[3] + fl * rb[6], fh * rb[1] + fk * rb[4] + fl * rb[7],
                 fh * rb[2] + fk * rb[5] + fl * rb[8]};
    const float s2 = dot(x, x);
    const float s = std::sqrt(s2);
    // Keeps spacings d from high to low. For limits 50 and 2, d = 2.5 has s = 0.4 and passes with
    // 20 and 0.8, while d = 1.8 gives 1.11 and is dropped. The index triple 0 0 0 has s = 0 and
    // fails the first test.
    if (s * low < 1.0f || s * high > 1.0f) continue;

    const int32_t status = refi_grad({static_cast<double>(r.H), static_cast<double>(r.K),
                                      static_cast<double>(r.L)},
                                     r.ISEG, -1, predparm, prep, 1, der, pred);
    // A reflection that cannot be predicted is reported under its job-wide image number and
    // skipped; the run goes on.
    if (status < 0) {
      listing_.line(warning_lines(g, status, r.H, r.K, r.L));
      continue;
    }
    if (pred.pfrac < set_.MINIMUM_EWALD_OFFSET_CORRECTION || pred.zeta < set_.min_geometric_factor)
      continue;
    // Dividing by QX and QY puts the prediction on the same scale as the XCAL and YCAL of the
    // record.
    const float xcal = static_cast<float>(der[0] / set_.QX);
    const float ycal = static_cast<float>(der[1] / set_.QY);
    const float q = static_cast<float>(der[2]);
    // Only a warning: the observation is stored all the same. It appears for a position off by
    // more than 2 or a Q off by more than a tenth; 0.56 against 0.5 is a ratio of 1.12 and is
    // listed.
    if (std::max(std::fabs(r.XCAL - xcal), std::fabs(r.YCAL - ycal)) > 2.0f ||
        std::fabs(r.Q / q - 1.0f) > 0.1f) {
      listing_.line(mismatch_lines(g, xcal, ycal, q, r.H, r.K, r.L, r.ISEG, r.MAXC, r.IOBS, sigma,
                                   r.POBS, r.XOBS, r.YOBS, r.XCAL, r.YCAL, r.Q));
    }
    // Tested before the write. Since run made sure that there is room for file_.records entries,
    // this also bounds the subscripts below.
    if (++kept_ > file_.records) fail_named("TOO MANY REFLECTIONS ON ");
    file_.s2min = std::min(file_.s2min, s2);
    file_.s2max = std::max(file_.s2max, s2);
    const size_t o = static_cast<size_t>(obs_.count++);
    obs_.indices[o] = {static_cast<int16_t>(r.H), static_cast<int16_t>(r.K),
                       static_cast<int16_t>(r.L), static_cast<int16_t>(r.ISEG)};
    // Stores the sigma of the error model and the freshly computed position and Q in place of the
    // record's own, so later steps agree with the image parameters read here.
    obs_.records[o] = {r.IOBS, sigma, r.POBS, r.XOBS, r.YOBS, xcal, ycal, q};
    // This is the image number within the file, not the job-wide number g.
    obs_.image_code[o] = image;
    ++kept_here;
  }
  im.obs_count = kept_here;
}

// Lists the parameter array as setparm left it and then ends the process through fail, so it does
// not return to read_image.
void FileReader::dump_setparm(int32_t ier, std::span<const double> p) {
  using P = PredparmLayout;
  auto three = [&](std::string_view label, int32_t at, std::string_view f) {
    // Builds the format from label and edit descriptor: ' S0=' and 3F10.5 become (' S0=',3F10.5),
    // applied to three consecutive values.
    listing_.line(fmt::format("('" + std::string(label) + "'," + std::string(f) + ")",
                              std::span<const double>(p.subspan(static_cast<size_t>(at), 3))));
  };
  listing_.line(fmt::format("(' Returning from SETPARM with IER=',I5)", ier));
  three(" POLPLA=", P::polpla, "3F10.5");
  listing_.line(fmt::format("(' POL=',F6.2)", p[P::pol]));
  listing_.line(fmt::format("(' AIR=',F9.5)", p[P::air]));
  listing_.line(fmt::format("(' SENSOR=',F9.4)", p[P::sensor]));
  listing_.line(fmt::format("(' DPHI=',F10.4)", p[P::dphi]));
  three(" AXIS=", P::axis, "3F10.5");
  three(" S0=", P::s0, "3F10.5");
  three(" A*=", P::bstar, "3F10.5");
  three(" B*=", P::bstar + 3, "3F10.5");
  three(" C*=", P::bstar + 6, "3F10.5");
  listing_.line(fmt::format("(' MOSAICITY=',2ES10.3)", p[P::mosaicity], p[P::mosaicity + 1]));
  listing_.line(fmt::format("(' B-FACTOR=',F10.4)", p[P::bfactor]));
  listing_.line(fmt::format("(' SCALE=',ES11.4)", p[P::scale]));
  listing_.line(fmt::format("(' QX=',F10.4)", p[P::qx]));
  listing_.line(fmt::format("(' QY=',F10.4)", p[P::qy]));
  three(" Origin (mm) of detector system  D0=", P::d0, "3F10.3");
  three(" Detector X-axis: ", P::ed, "3F10.6");
  three(" Detector Y-axis: ", P::ed + 3, "3F10.6");
  three(" Detector normal: ", P::ed + 6, "3F10.6");
  fail("BAD IMAGE PARAMETERS SPECIFIED");
}

void FileReader::beam_tolerance() {
  std::vector<float>& v = h_.inverse_lambda;
  // Takes out samples that are zero, negative or not a number before the middle one is sought.
  v.erase(std::remove_if(v.begin(), v.end(), [](float x) { return !(x > 0.0f); }), v.end());
  // Too few samples for a meaningful median, so a fixed tolerance is used.
  if (v.size() < 4) {
    file_.beam_tolerance = 5.0e-4f;
    return;
  }
  // k counts from 1, hence the k - 1 below: seven samples give k = 3 and element v[2], eight give
  // k = 4 and v[3].
  const int64_t k = static_cast<int64_t>(v.size()) / 2;
  xmedian(v, k);
  file_.beam_tolerance = 0.4f * v[static_cast<size_t>(k - 1)];
}

}  // namespace

void rdintone(TextWriter& listing, int unit, const ReaderSettings& set, InputFileData& file,
              std::span<ImageParameters> images, ObservationTable& obs) {
  // A new reader for each file; what carries over between files is in obs, whose count tells where
  // the next file's observations begin.
  FileReader reader(listing, set, file, images, obs);
  reader.run(unit);
}

}  // namespace zirp
