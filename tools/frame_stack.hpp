// The image stacking tool framestack: sums every group of N consecutive
// images of a numbered run into one CBF image.
//
// Input: the keyword file FRAMESTACK.INP in the working directory (data and
// output name templates, DATA_RANGE=, NX=, NY=, N, LIB=). The images of
// DATA_RANGE= are read one after another (any format getfrm knows,
// compressed or not, or through the detector-data plug-in); group k of N
// images is written as output number first + k. Images after the last
// complete group are read but not written. No output may be the file of
// an input of the range: that is refused before anything is written.
// Pixel values are counts; a negative value is a marker (-3: no valid
// value).
//
// Summation rule per pixel: a marker replaces the sum (the latest marker of
// the group wins) and the pixel stays marked for the rest of the group;
// counts are added in 32 bits, saturating at 2147483647.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/image_types.hpp"
#include "lib/keyword_line.hpp"
#include "tools/pixel_array.hpp"

namespace zirp {

// What FRAMESTACK.INP gives; a later line replaces an earlier value.
struct StackInput {
  std::string STEMPL;  // data template and optional format word (value text)
  std::string NAMOUT;  // output template (value text)
  int32_t first = 0;   // DATA_RANGE=
  int32_t last = 0;
  bool range_given = false;
  int32_t NX = 0;  // 0: taken from the first image
  int32_t NY = 0;
  int32_t N = 1;        // images per output image
  std::string library;  // LIB= (empty: no plug-in)
  bool library_given = false;
};

enum class StackLine {
  Empty,     // no text before the comment: skipped, not echoed
  Accepted,  // every "=" belongs to a keyword whose value was taken
  Refused,   // an unknown or repeated keyword, a missing or refused value
};

// Takes the keywords of one line of FRAMESTACK.INP into `in`.
StackLine take_stack_line(const KeywordLine& line, StackInput& in);

// The run as the summation sees it, settled after FRAMESTACK.INP.
struct StackRun {
  std::string NAME;       // data name template (first word of STEMPL)
  std::string IMGFORMAT;  // 10-character format word, blank: any format
  std::string NAMOUT;
  int32_t first = 0;
  int32_t last = 0;
  int32_t N = 1;
  int32_t NX = 0;
  int32_t NY = 0;
};

// Checks the range and the data template and sets the plug-in library;
// ends the process with the error line when they are missing or illegal.
StackRun settle_stack_run(const StackInput& in);

// Adds one image into the running sum under the summation rule.
void add_frame(std::span<int32_t> sum, std::span<const int32_t> frame);

// The summation of one run: image reads on file handle `unit`, compressed
// images decompressed into `scratch`. Every failure ends the process with
// its status line and error line.
class FrameStacker {
 public:
  FrameStacker(StackRun run, int unit, std::string scratch);

  // Ends the process with the name-clash line when an output image of the
  // run would replace one of its input images; before anything is read.
  void refuse_outputs_over_inputs() const;
  // Reads the first image's header when the size or the format is not
  // known, and sets NX, NY and the format word from it.
  void find_image_size();
  // Allocates the two pixel arrays (after find_image_size).
  void allocate();
  // Reads image `number` and adds it to the group's sum.
  void read_and_add(int32_t number);
  bool group_complete() const { return in_group_ == run_.N; }
  // Writes the group's sum as the next output image and starts a new group.
  void write_group();
  // The whole range, group after group.
  void run_all();

  const StackRun& run() const { return run_; }

 private:
  // Looks up and reads image `number` into `pixels` (empty: the header);
  // writes the status line; ends the process on a failed read.
  ImageHeader read_image(int32_t number, std::span<int32_t> pixels);

  StackRun run_;
  int unit_;
  std::string scratch_;
  PixelArray frame_;
  PixelArray sum_;
  int32_t in_group_ = 0;
  int32_t next_output_ = 0;
};

// The program: banner, FRAMESTACK.INP, summation, clean-up.
void framestack();

}  // namespace zirp
