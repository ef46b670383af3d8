// The image stacking tool (see frame_stack.hpp). Steps: banner, two file
// handles, the scratch file, FRAMESTACK.INP line by line (each line with
// text echoed), the settled run, every output name checked against every
// input, the first image's header when size or format are unknown, then
// per image lookup, read, size check and add, and per complete group the
// CBF write.
#include "tools/frame_stack.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <utility>

#include "image/cbf_writer.hpp"
#include "image/expand_image.hpp"
#include "image/generic_plugin.hpp"
#include "image/getfrm.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/free_read.hpp"
#include "lib/runtime.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "tools/input_files.hpp"
#include "tools/scratch_file.hpp"
#include "worker/name_template.hpp"

namespace zirp {
namespace {

constexpr std::string_view kInputFile = "FRAMESTACK.INP";
constexpr std::string_view kIllegalTemplate = "ILLEGAL FRAME-NAME TEMPLATE";
constexpr size_t kMinTemplateWord = 2;

bool all_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The value text of keyword `name` (given with its "="): columns after the
// "=" up to the end of the line's text; empty when the keyword is absent or
// nothing but blanks follows it.
std::string_view value_of(const KeywordLine& line, std::string_view name) {
  const int at = line.find_keyword(name);
  if (at == 0) return {};
  std::string_view v = line.columns(at);
  return all_blank(v) ? std::string_view{} : v;
}

// A name template value: its first word needs at least two characters.
bool take_template(std::string_view v, std::string& field) {
  if (first_word(v).size() < kMinTemplateWord) return false;
  field.assign(v);
  return true;
}

std::string size_text(int32_t nx, int32_t ny) {
  return "NX= " + std::to_string(nx) + " NY= " + std::to_string(ny);
}

void status_line(int32_t ier, std::string_view name) {
  std::string s = fmt::I(ier, 4);
  s.push_back(' ');
  s.append(trim_right(name));
  out_line(s);
}

void write_banner() {
  out_line("");
  out_line(" ***** FRAMESTACK ***** (VERSION " + std::string(trim_right(banner_version())) + ")  " +
           datum());
  out_line(" Merge Images and Convert to CBF-Format");
  out_line("");
  out_line(" Input parameters from file FRAMESTACK.INP");
  out_line("");
}

StackInput read_stack_input(int unit) {
  TextReader file;
  if (!file.open(std::string(kInputFile), unit)) fatal_error("CANNOT READ FRAMESTACK.INP");
  StackInput in;
  std::string text;
  for (;;) {
    const TextReader::Status st = file.getline(text);
    if (st == TextReader::Status::End) break;
    if (st == TextReader::Status::Error) fatal_error("CANNOT READ FRAMESTACK.INP");
    const KeywordLine line(text);
    if (line.h() == 0) continue;
    out_line(line.columns(1));
    if (take_stack_line(line, in) == StackLine::Refused)
      fatal_error("ILLEGAL KEYWORD OR PARAMETER VALUE");
  }
  file.close();
  return in;
}

}  // namespace

StackLine take_stack_line(const KeywordLine& line, StackInput& in) {
  if (line.h() == 0) return StackLine::Empty;
  int pending = line.equals();
  bool refused = false;
  auto take = [&](std::string_view name, auto&& store) {
    const std::string_view v = value_of(line, name);
    if (v.empty()) return;
    --pending;
    if (!store(v)) refused = true;
  };
  take("NAME_TEMPLATE_OF_DATA_FRAMES=",
       [&](std::string_view v) { return take_template(v, in.STEMPL); });
  take("DATA_RANGE=", [&](std::string_view v) {
    int32_t first = in.first, last = in.last;
    if (read_list(v, first, last) != ReadStatus::Ok || first < 1 || last < first) return false;
    in.first = first;
    in.last = last;
    in.range_given = true;
    return true;
  });
  take("NX=", [&](std::string_view v) { return read_list(v, in.NX) == ReadStatus::Ok; });
  take("NY=", [&](std::string_view v) { return read_list(v, in.NY) == ReadStatus::Ok; });
  take("NAME_TEMPLATE_OF_OUTPUT_FRAMES=",
       [&](std::string_view v) { return take_template(v, in.NAMOUT); });
  take("NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME=", [&](std::string_view v) {
    int32_t n = in.N;
    if (read_list(v, n) != ReadStatus::Ok || n < 1) return false;
    in.N = n;
    return true;
  });
  take("LIB=", [&](std::string_view v) {
    in.library.assign(first_word(v));
    in.library_given = true;
    return true;
  });
  return refused || pending != 0 ? StackLine::Refused : StackLine::Accepted;
}

StackRun settle_stack_run(const StackInput& in) {
  if (!in.range_given) fatal_error("ILLEGAL OR MISSING \"DATA_RANGE=\"");
  StackRun run;
  std::string_view rest;
  run.NAME.assign(first_word(in.STEMPL, &rest));
  if (run.NAME.empty()) fatal_error(kIllegalTemplate);
  const std::string_view word = first_word(rest);
  run.IMGFORMAT = format_word(word.size() <= kFormatWordLength ? word : std::string_view{});
  if (in.library_given) {
    generic_data_plugin::set_library(in.library);
    run.IMGFORMAT = format_word("GENERIC");
  }
  run.NAMOUT = in.NAMOUT;
  run.first = in.first;
  run.last = in.last;
  run.N = in.N;
  run.NX = in.NX;
  run.NY = in.NY;
  return run;
}

void add_frame(std::span<int32_t> sum, std::span<const int32_t> frame) {
  const size_t n = std::min(sum.size(), frame.size());
  int32_t* const s = sum.data();
  const int32_t* const f = frame.data();
  constexpr uint32_t kLargest = std::numeric_limits<int32_t>::max();
  for (size_t k = 0; k < n; ++k) {
    const int32_t v = f[k];
    const int32_t t = s[k];
    // Two counts (both >= 0) add up to less than 2^32: no wrap-around.
    const uint32_t u = static_cast<uint32_t>(t) + static_cast<uint32_t>(v);
    const int32_t added = static_cast<int32_t>(u > kLargest ? kLargest : u);
    s[k] = v < 0 ? v : (t < 0 ? t : added);
  }
}

FrameStacker::FrameStacker(StackRun run, int unit, std::string scratch)
    : run_(std::move(run)), unit_(unit), scratch_(std::move(scratch)) {
  next_output_ = run_.first;
}

ImageHeader FrameStacker::read_image(int32_t number, std::span<int32_t> pixels) {
  const std::string name = getnam(number, run_.NAME);
  if (name.empty()) fatal_error(kIllegalTemplate);
  std::string actnam;
  // A reader that gives no size (the plug-in after its first header)
  // leaves the run's.
  ImageHeader header;
  header.nx = run_.NX;
  header.ny = run_.NY;
  int32_t ier = expandimage(0, name, scratch_, actnam);
  if (ier == kImageOk) ier = getfrm(0, unit_, actnam, pixels, run_.IMGFORMAT, header);
  status_line(ier, name);
  if (ier != kImageOk) fatal_error("CANNOT READ FILE");
  if (!pixels.empty() && (header.nx != run_.NX || header.ny != run_.NY)) {
    fatal_error("IMAGE SIZE " + size_text(header.nx, header.ny) + " OF \"" + name +
                "\" DIFFERS FROM " + size_text(run_.NX, run_.NY));
  }
  return header;
}

void FrameStacker::refuse_outputs_over_inputs() const {
  // A number whose name the template cannot make is left to the run, which
  // stops there with its own line.
  InputFiles inputs;
  for (int64_t i = run_.first; i <= run_.last; ++i)
    inputs.add(getnam(static_cast<int32_t>(i), run_.NAME));
  const int64_t outputs = (int64_t{run_.last} - run_.first + 1) / run_.N;
  for (int64_t k = 0; k < outputs; ++k) {
    const std::string name = getnam(static_cast<int32_t>(run_.first + k), run_.NAMOUT);
    if (!name.empty()) refuse_output_over_input(inputs, name);
  }
}

void FrameStacker::find_image_size() {
  if (run_.NX > 0 && run_.NY > 0 && !all_blank(run_.IMGFORMAT)) return;
  const ImageHeader h = read_image(run_.first, {});
  run_.NX = h.nx;
  run_.NY = h.ny;
}

void FrameStacker::allocate() {
  const int64_t n = static_cast<int64_t>(std::max(run_.NX, 0)) * std::max(run_.NY, 0);
  try {
    if (run_.N > 1) frame_ = PixelArray(static_cast<size_t>(n));  // only the sum when N = 1
    sum_ = PixelArray(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    fatal_error("CANNOT ALLOCATE THE IMAGES OF " + size_text(run_.NX, run_.NY));
  }
  in_group_ = 0;
  next_output_ = run_.first;
}

void FrameStacker::read_and_add(int32_t number) {
  if (in_group_ == 0) {
    // The first image of a group is the sum so far (every reader stores
    // all NX * NY pixels of an image of the run's size).
    read_image(number, sum_.span());
  } else {
    read_image(number, frame_.span());
    add_frame(sum_.span(), frame_.span());
  }
  ++in_group_;
}

void FrameStacker::write_group() {
  const std::string name = getnam(next_output_, run_.NAMOUT);
  if (name.empty()) fatal_error(kIllegalTemplate);
  const int32_t ier = fcb_write(unit_, name, {}, sum_.span(), run_.NX, run_.NY);
  status_line(ier, name);
  if (ier != kCbfWritten) fatal_error("CANNOT WRITE OUTPUT FILE");
  ++next_output_;
  in_group_ = 0;
}

void FrameStacker::run_all() {
  for (int64_t i = run_.first; i <= run_.last; ++i) {
    read_and_add(static_cast<int32_t>(i));
    if (group_complete()) write_group();
  }
}

void framestack() {
  write_banner();
  std::array<int32_t, 2> lun{};
  freelun(lun);
  if (lun[1] == 0) fatal_error("CANNOT ALLOCATE DEVICE UNIT NUMBERS");
  ScratchFile scratch("framestack_");
  if (!scratch.created()) fatal_error("CANNOT CREATE A SCRATCH FILE IN THE WORKING DIRECTORY");

  const StackInput in = read_stack_input(lun[0]);
  FrameStacker stacker(settle_stack_run(in), lun[1], scratch.name());
  stacker.refuse_outputs_over_inputs();
  stacker.find_image_size();
  stacker.allocate();
  stacker.run_all();
}

}  // namespace zirp
