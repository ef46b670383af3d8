// framestack run as a user runs it: FRAMESTACK.INP and small images in a
// folder of their own; the output images decoded with CBFlib and compared
// with sums computed here; messages, exit status and the files left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <regex>

#include "image/plugin_test_support.hpp"
#include "lib/keyword_line.hpp"
#include "tool_fixtures.hpp"
#include "tools/frame_stack.hpp"

namespace zirp {
namespace {

using namespace test;

// The two sides differ, so an output with its axes swapped fails the nx and ny comparison in
// expect_image. An image has 7 * 5 = 35 pixels.
constexpr int kNx = 7, kNy = 5;

// Pixel k of image i gets i * 1000 + k. As k stays at or below 34, a value tells both its image
// and its place: 5034 is the last pixel of image 5. A wrong image in a sum or a shifted pixel
// therefore shows up in the comparison.
std::vector<int32_t> numbered_image(int i) {
  std::vector<int32_t> px(kNx * kNy);
  for (int k = 0; k < kNx * kNy; ++k) px[static_cast<size_t>(k)] = i * 1000 + k;
  return px;
}

std::string image_name(int i, const char* ending = ".cbf") {
  char b[32];
  std::snprintf(b, sizeof b, "img_%04d%s", i, ending);
  return b;
}

// Both ends are included: 5 and 14 give ten files.
void write_numbered_images(const ScratchDir& dir, int first, int last) {
  for (int i = first; i <= last; ++i) write_image(dir, image_name(i), numbered_image(i), kNx, kNy);
}

// The lines after the six banner lines, which are checked on the way.
std::vector<std::string> after_banner(const ToolRun& run) {
  // The pattern is built once and kept between calls. Version and build date have to match
  // literally, while the date of the run is checked by its shape alone; a one-digit day has a
  // blank in front, as in " 5-Mar-2022".
  static const std::regex banner(
      R"( \*\*\*\*\* FRAMESTACK \*\*\*\*\* \(VERSION Mar 30, 2022  BUILT=20220330\)  [ 123]\d-[A-Z][a-z]{2}-\d{4})");
  // This function returns a value, so the ASSERT macros, which return nothing, cannot be used
  // here. The failure is recorded first, and the early return then keeps the indexing below inside
  // the vector.
  EXPECT_GE(run.lines.size(), 6u) << run.out;
  if (run.lines.size() < 6) return {};
  EXPECT_EQ(run.lines[0], "");
  EXPECT_TRUE(std::regex_match(run.lines[1], banner)) << run.lines[1];
  const std::vector<std::string> rest = {" Merge Images and Convert to CBF-Format", "",
                                         " Input parameters from file FRAMESTACK.INP", ""};
  EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 2, run.lines.begin() + 6), rest);
  return {run.lines.begin() + 6, run.lines.end()};
}

// The code is set right-aligned in four columns with one blank after it: status(0, "a") is "   0
// a" and status(-3, "a") is "  -3 a". The refusal test searches for the first of these as a line
// prefix.
std::string status(int ier, const std::string& name) {
  char b[8];
  std::snprintf(b, sizeof b, "%4d ", ier);
  return b + name;
}

// The default size is that of the numbered images; other images need nx and ny passed. A file that
// cannot be decoded ends just this helper, because ASSERT returns from the function it stands in,
// and the calling test goes on.
void expect_image(const ScratchDir& dir, const std::string& name, const std::vector<int32_t>& px,
                  size_t nx = kNx, size_t ny = kNy) {
  const CbflibImage img = cbflib_read(dir.file(name));
  ASSERT_TRUE(img.ok) << name;
  EXPECT_EQ(img.nx, nx) << name;
  EXPECT_EQ(img.ny, ny) << name;
  EXPECT_EQ(img.pixels, px) << name;
}

// Ten images in groups of four leave images 13 and 14 over: they are read and get their status
// lines, but no output is made from them. Output numbers start at the first data number and rise
// by one, so images 5 to 8 give out_0005 and images 9 to 12 give out_0006.
TEST(Framestack, GroupsNumberingEchoAndStatusLines) {
  ScratchDir dir;
  write_numbered_images(dir, 5, 14);
  // The lines include a pure comment, a comment after a value, an indented keyword and an empty
  // line. The echo expected below leaves out comments and empty lines and puts one blank before
  // what remains, so the three blanks before DATA_RANGE= become four.
  dir.write("FRAMESTACK.INP",
            "! sums of four\n"
            "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf   ! the data\n"
            "   DATA_RANGE= 5 14\n"
            "\n"
            "NAME_TEMPLATE_OF_OUTPUT_FRAMES= out_????.cbf\n"
            "NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 4\n");
  const ToolRun run = run_tool("framestack", dir);
  EXPECT_EQ(run.status, 0) << run.out;

  // The first image's header is read once before the summation.
  std::vector<std::string> expected = {
      " NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf", "    DATA_RANGE= 5 14",
      " NAME_TEMPLATE_OF_OUTPUT_FRAMES= out_????.cbf",
      " NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 4", status(0, "img_0005.cbf")};
  // An output's status line comes right after that of the last image summed into it: after image 8
  // and after image 12. img_0005.cbf appears twice in a row, once for its header and once for its
  // pixels.
  for (int i = 5; i <= 14; ++i) {
    expected.push_back(status(0, image_name(i)));
    if (i == 8) expected.push_back(status(0, "out_0005.cbf"));
    if (i == 12) expected.push_back(status(0, "out_0006.cbf"));
  }
  EXPECT_EQ(after_banner(run), expected);

  // Group 0 takes images 5 to 8 and group 1 takes images 9 to 12. Pixel k of the first sum is (5 +
  // 6 + 7 + 8) * 1000 + 4k = 26000 + 4k, that of the second 42000 + 4k.
  for (int out = 0; out < 2; ++out) {
    std::vector<int32_t> sum(kNx * kNy, 0);
    for (int i = 5 + 4 * out; i < 9 + 4 * out; ++i)
      for (int k = 0; k < kNx * kNy; ++k) sum[static_cast<size_t>(k)] += i * 1000 + k;
    expect_image(dir, "out_000" + std::to_string(5 + out) + ".cbf", sum);
  }
  // A third output would need images 13 to 16, and the range ends at 14.
  EXPECT_FALSE(dir.exists("out_0007.cbf"));
  EXPECT_TRUE(scratch_files(dir).empty());
}

// Without NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= the group size is one, so an output
// holds the pixels of its one input unchanged. The template here has two "?", which turns number 1
// into copy_01.
TEST(Framestack, OneImagePerOutputCopiesEveryImage) {
  ScratchDir dir;
  write_numbered_images(dir, 1, 3);
  dir.write("FRAMESTACK.INP",
            "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf CBF DATA_RANGE= 1 3 NX= 7 NY= 5\n"
            "NAME_TEMPLATE_OF_OUTPUT_FRAMES= sub/copy_??.cbf\n");
  // The folder must be there before the run: the error test below shows that an output into a
  // missing folder ends with CANNOT WRITE OUTPUT FILE.
  std::filesystem::create_directory(dir.path() / "sub");
  const ToolRun run = run_tool("framestack", dir);
  EXPECT_EQ(run.status, 0) << run.out;
  for (int i = 1; i <= 3; ++i)
    expect_image(dir, "sub/copy_0" + std::to_string(i) + ".cbf", numbered_image(i));
}

// Per pixel, the values of three images summed into one output: a marker
// replaces the sum and stays (the latest marker wins); counts saturate.
// (Image readers give -3 for a stored value above 2,000,000,000, so the
// large counts here stay below it.)
TEST(Framestack, MarkerRuleAndSaturatedSums) {
  // The three values belong to images 1, 2 and 3 in that order, which matters because the outcome
  // for markers depends on which one comes last.
  struct Case {
    const char* what;
    std::array<int32_t, 3> values;
    int32_t sum;
  };
  constexpr int32_t kMax = 2147483647;
  // The limit is tested from both sides: 1000000000 + 1000000000 + 147483647 is exactly 2147483647
  // and is kept, one more is cut back to the same value, and one less comes out as 2147483646. The
  // last row shows that a marker still replaces a sum that has already saturated.
  const Case cases[] = {
      {"counts", {5, 6, 7}, 18},
      {"zeros", {0, 0, 0}, 0},
      {"marker in the last image", {10, 20, -3}, -3},
      {"marker first, counts later", {-3, 10, 20}, -3},
      {"latest marker wins", {-3, -1, 5}, -1},
      {"other marker order", {-1, 4, -3}, -3},
      {"marker in the middle", {7, -2, 9}, -2},
      {"sum beyond 32 bits", {2000000000, 2000000000, 2000000000}, kMax},
      {"just beyond the limit", {1000000000, 1000000000, 147483648}, kMax},
      {"exactly the limit", {1000000000, 1000000000, 147483647}, kMax},
      {"one below the limit", {1000000000, 1000000000, 147483646}, kMax - 1},
      {"saturated, then a marker", {2000000000, 2000000000, -3}, -3},
  };
  // A case is one column of an image one row high, so a single run of the program covers the whole
  // table and pixel k of the output belongs to cases[k].
  const int n = static_cast<int>(std::size(cases));
  ScratchDir dir;
  // The table is stored by case but the files are needed by image, so this loop picks value img
  // out of each row to build image img + 1.
  for (int img = 0; img < 3; ++img) {
    std::vector<int32_t> px;
    for (const Case& c : cases) px.push_back(c.values[static_cast<size_t>(img)]);
    write_image(dir, image_name(img + 1), px, n, 1);
  }
  dir.write("FRAMESTACK.INP",
            "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nDATA_RANGE= 1 3\n"
            "NAME_TEMPLATE_OF_OUTPUT_FRAMES= sum_?.cbf\n"
            "NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 3\n");
  const ToolRun run = run_tool("framestack", dir);
  ASSERT_EQ(run.status, 0) << run.out;
  const CbflibImage out = cbflib_read(dir.file("sum_1.cbf"));
  ASSERT_TRUE(out.ok);
  // The size has to be right before the loop below indexes the pixels by case number.
  ASSERT_EQ(out.pixels.size(), std::size(cases));
  for (int k = 0; k < n; ++k)
    EXPECT_EQ(out.pixels[static_cast<size_t>(k)], cases[k].sum) << cases[k].what;
}

// The header of the first image is read unless NX=, NY= and a format word
// are all given; a header's size replaces NX= and NY=.
TEST(Framestack, HeaderReadOnlyWhenSizeOrFormatUnknown) {
  // first_image_lines counts the status lines of img_0001.cbf: 1 when it is read just for the sum,
  // 2 when its header was read beforehand as well.
  struct Case {
    const char* lines;
    int first_image_lines;
  };
  // The third row gives a wrong size, 3 by 3, and still succeeds, since without a format word the
  // header is read and its 7 by 5 takes over. The last row has the format word but lacks NY=,
  // which is enough to bring the header read back.
  const Case cases[] = {
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf CBF\nNX= 7 NY= 5\n", 1},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nNX= 7 NY= 5\n", 2},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nNX= 3 NY= 3\n", 2},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf CBF\nNX= 7\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ScratchDir dir;
    write_numbered_images(dir, 1, 2);
    dir.write("FRAMESTACK.INP", std::string(c.lines) +
                                    "DATA_RANGE= 1 2\nNAME_TEMPLATE_OF_OUTPUT_FRAMES= out_?.cbf\n");
    const ToolRun run = run_tool("framestack", dir);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), status(0, "img_0001.cbf")),
              c.first_image_lines);
    expect_image(dir, "out_1.cbf", numbered_image(1));
    expect_image(dir, "out_2.cbf", numbered_image(2));
  }
}

// An image whose size is not the run's ends the run after its status line;
// what was written before stays.
TEST(Framestack, ImageOfAnotherSizeEndsTheRun) {
  // nx2 and ny2 are the size of the second image; the first keeps the usual 7 by 5 and so sets the
  // size of the run through its header.
  struct Case {
    const char* what;
    int nx2, ny2;
    const char* error;
  };
  const Case cases[] = {
      {"larger second image", 8, 5,
       "  !!! ERROR !!! IMAGE SIZE NX= 8 NY= 5 OF \"img_0002.cbf\" DIFFERS FROM NX= 7 NY= 5"},
      {"smaller second image", 7, 4,
       "  !!! ERROR !!! IMAGE SIZE NX= 7 NY= 4 OF \"img_0002.cbf\" DIFFERS FROM NX= 7 NY= 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_image(dir, image_name(1), numbered_image(1), kNx, kNy);
    // The pixel value 4 plays no part, because the image is refused for its size before anything
    // is written from it.
    write_image(dir, image_name(2), std::vector<int32_t>(static_cast<size_t>(c.nx2 * c.ny2), 4),
                c.nx2, c.ny2);
    dir.write("FRAMESTACK.INP",
              "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nDATA_RANGE= 1 2\n"
              "NAME_TEMPLATE_OF_OUTPUT_FRAMES= out_?.cbf\n");
    const ToolRun run = run_tool("framestack", dir);
    EXPECT_NE(run.status, 0);
    // The index size() - 2 is unsigned and would wrap round to a huge number for fewer than two
    // lines.
    ASSERT_GE(run.lines.size(), 2u);
    // The status is 0, not an error code: the file was read without trouble, and its size is
    // compared afterwards.
    EXPECT_EQ(run.lines[run.lines.size() - 2], status(0, "img_0002.cbf"));
    EXPECT_EQ(last_line(run), c.error);
    // With one image per output, out_1.cbf was finished before the second image was read, so it
    // must survive the failure intact.
    expect_image(dir, "out_1.cbf", numbered_image(1));
    EXPECT_FALSE(dir.exists("out_2.cbf"));
  }
  // NX=, NY= and a format word given: the first image is checked too.
  ScratchDir dir;
  // With size and format word complete no header is read, so nothing replaces the wrong NX= 6 and
  // the very first image, 7 wide, ends the run.
  write_numbered_images(dir, 1, 1);
  dir.write("FRAMESTACK.INP",
            "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf CBF\nNX= 6 NY= 5\nDATA_RANGE= 1 1\n"
            "NAME_TEMPLATE_OF_OUTPUT_FRAMES= out_?.cbf\n");
  const ToolRun run = run_tool("framestack", dir);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(last_line(run),
            "  !!! ERROR !!! IMAGE SIZE NX= 7 NY= 5 OF \"img_0001.cbf\" DIFFERS FROM NX= 6 NY= 5");
}

// Every error ends with its line and a non-zero status; a user's file
// "tmp" is never touched and no scratch file is left.
TEST(Framestack, ErrorsEndNonZeroAndLeaveNoScratch) {
  // Both templates are given but no range, so "good" alone is the "no range" case and the others
  // add a DATA_RANGE= line to it.
  const std::string good =
      "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\n"
      "NAME_TEMPLATE_OF_OUTPUT_FRAMES= out_????.cbf\n";
  // tail holds the last lines of the output in order, ending with the error line. extra_file names
  // an empty file to put beside the images; null means none.
  struct Case {
    const char* what;
    std::string inp;  // "" : no FRAMESTACK.INP
    std::vector<std::string> tail;
    const char* extra_file = nullptr;
  };
  const Case cases[] = {
      {"no input file", "", {"  !!! ERROR !!! CANNOT READ FRAMESTACK.INP"}},
      {"keyword with only a comment",
       good + "DATA_RANGE= 1 2 NX= ! 5\n",
       {" DATA_RANGE= 1 2 NX=", "  !!! ERROR !!! ILLEGAL KEYWORD OR PARAMETER VALUE"}},
      {"no range", good, {"  !!! ERROR !!! ILLEGAL OR MISSING \"DATA_RANGE=\""}},
      {"no data template", "DATA_RANGE= 1 2\n", {"  !!! ERROR !!! ILLEGAL FRAME-NAME TEMPLATE"}},
      {"template without ?",
       "NAME_TEMPLATE_OF_DATA_FRAMES= img_0001.cbf\nDATA_RANGE= 1 2\n",
       {"  !!! ERROR !!! ILLEGAL FRAME-NAME TEMPLATE"}},
      {"number too wide for the template",
       good + "DATA_RANGE= 9999 10000\n",
       {status(0, "out_9999.cbf"), "  !!! ERROR !!! ILLEGAL FRAME-NAME TEMPLATE"}},
      {"missing image",
       good + "DATA_RANGE= 1 3\n",
       {status(0, "img_0002.cbf"), status(0, "out_0002.cbf"), status(-1, "img_0003.cbf"),
        "  !!! ERROR !!! CANNOT READ FILE"}},
      {"stop file",
       good + "DATA_RANGE= 1 2\n",
       {status(-1, "img_0001.cbf"), "  !!! ERROR !!! CANNOT READ FILE"},
       "stop"},
      {"format word of no reader",
       "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf NX=  7\nDATA_RANGE= 1 2\n",
       {status(-3, "img_0001.cbf"), "  !!! ERROR !!! CANNOT READ FILE"}},
      {"no output template",
       "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nDATA_RANGE= 1 2\n",
       {status(0, "img_0001.cbf"), "  !!! ERROR !!! ILLEGAL FRAME-NAME TEMPLATE"}},
      {"output folder missing",
       "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nDATA_RANGE= 1 2\n"
       "NAME_TEMPLATE_OF_OUTPUT_FRAMES= none/out_????.cbf\n",
       {status(0, "img_0001.cbf"), status(-1, "none/out_0001.cbf"),
        "  !!! ERROR !!! CANNOT WRITE OUTPUT FILE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_numbered_images(dir, 1, 2);
    // Image 9999 is there for the row whose range starts at that number; without it the run would
    // end at a missing file before reaching the number that is too wide.
    write_image(dir, image_name(9999), numbered_image(1), kNx, kNy);
    dir.write("tmp", "the user's own file");
    if (!c.inp.empty()) dir.write("FRAMESTACK.INP", c.inp);
    if (c.extra_file != nullptr) dir.write(c.extra_file, "");
    const ToolRun run = run_tool("framestack", dir);
    EXPECT_EQ(run.status, 1) << run.out;
    // Without enough lines, stepping back from end() by the length of the tail would leave the
    // vector, so this has to stop the test.
    ASSERT_GE(run.lines.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(run.lines.end() - static_cast<long>(c.tail.size()),
                                       run.lines.end()),
              c.tail)
        << run.out;
    EXPECT_EQ(read_file(dir.file("tmp")), "the user's own file");
    EXPECT_TRUE(scratch_files(dir).empty());
  }
}

// An output that would be the file of any input of the range (however it
// is spelt or linked, whichever output it is) is refused before the first
// image is read or written: the line names the output, every file keeps its
// bytes. The data are img_0001.cbf .. img_0012.cbf.
TEST(Framestack, OutputOverAnInputIsRefused) {
  // clash is the output name expected in the error line, spelt as the output template gives it and
  // not as the input is named.
  struct Case {
    const char* what;
    const char* output_template;
    const char* range;  // N = 2 unless the row says otherwise
    const char* clash;
    int n = 2;
  };
  // With two images per output the range 1 to 4 makes outputs 1 and 2, so hard_0002.cbf is the
  // second output and collides with image 1. In "img_00?2.cbf" output number 1 fills the single
  // "?", which gives img_0012.cbf, the last input of the range 1 to 12. The last row meets its
  // clash at output 11, the image that was compressed.
  const Case cases[] = {
      {"output template equal to the data template", "img_????.cbf", "1 4", "img_0001.cbf"},
      {"./ spelling", "./img_????.cbf", "1 4", "./img_0001.cbf"},
      {"through a folder link", "here/img_????.cbf", "1 4", "here/img_0001.cbf"},
      {"a symbolic link to an input", "sym_????.cbf", "1 4", "sym_0001.cbf"},
      {"later output onto an earlier input (hard link)", "hard_????.cbf", "1 4",
       "hard_0002.cbf"},
      {"first output onto the last input", "img_00?2.cbf", "1 12", "img_0012.cbf", 1},
      {"compressed form an input is read from", "img_????.cbf.gz", "1 12", "img_0011.cbf.gz",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_numbered_images(dir, 1, 12);
    gzip_file(dir, image_name(11));
    // The link points to the folder it lies in, so here/img_0001.cbf reaches the same file as
    // img_0001.cbf by another path.
    std::filesystem::create_directory_symlink(".", dir.path() / "here");
    std::filesystem::create_symlink(image_name(3), dir.path() / "sym_0001.cbf");
    // A hard link is a second name of equal rank for the same file. There is no link path to
    // follow, so comparing resolved names would not reveal the clash.
    std::filesystem::create_hard_link(dir.path() / image_name(1), dir.path() / "hard_0002.cbf");
    dir.write("FRAMESTACK.INP",
              "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nDATA_RANGE= " +
                  std::string(c.range) + "\nNAME_TEMPLATE_OF_OUTPUT_FRAMES= " +
                  c.output_template +
                  "\nNUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= " +
                  std::to_string(c.n) + "\n");
    // Taken once the links and the keyword file are in place, so that the comparison after the run
    // concerns the run alone.
    const auto before = folder_files(dir);
    const ToolRun run = run_tool("framestack", dir);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = after_banner(run);
    ASSERT_FALSE(lines.empty()) << run.out;
    EXPECT_EQ(lines.back(), "  !!! ERROR !!! NAME CLASH FOR FILE " + std::string(c.clash));
    // Lines that begin with status 0 report an image read or written. None may appear, which means
    // the refusal comes even before the header read that this keyword file, having no NX= or NY=,
    // would otherwise cause.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("   0 "); }),
              0)
        << run.out;
    EXPECT_EQ(folder_files(dir), before);
    EXPECT_TRUE(scratch_files(dir).empty());
  }
}

TEST(Framestack, GzipImagesAreDecompressedIntoAScratchFileOfTheRun) {
  ScratchDir dir;
  write_numbered_images(dir, 1, 4);
  // The template keeps the plain ".cbf" names, so the program has to find the ".gz" files for
  // itself.
  for (int i = 1; i <= 4; ++i) gzip_file(dir, image_name(i));
  dir.write("tmp", "the user's own file");
  dir.write("FRAMESTACK.INP",
            "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nDATA_RANGE= 1 4\n"
            "NAME_TEMPLATE_OF_OUTPUT_FRAMES= out_?.cbf\n"
            "NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 2\n");
  const ToolRun run = run_tool("framestack", dir);
  EXPECT_EQ(run.status, 0) << run.out;
  // Output 1 is the sum of images 1 and 2, output 2 that of images 3 and 4. Pixel k becomes 3000 +
  // 2k in the first and 7000 + 2k in the second.
  for (int out = 1; out <= 2; ++out) {
    std::vector<int32_t> sum = numbered_image(2 * out - 1);
    const std::vector<int32_t> second = numbered_image(2 * out);
    for (size_t k = 0; k < sum.size(); ++k) sum[k] += second[k];
    expect_image(dir, "out_" + std::to_string(out) + ".cbf", sum);
  }
  EXPECT_EQ(read_file(dir.file("tmp")), "the user's own file");
  EXPECT_TRUE(scratch_files(dir).empty());

  // A fatal end after decompressed images leaves no scratch file either.
  dir.write("FRAMESTACK.INP",
            "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf\nDATA_RANGE= 3 5\n"
            "NAME_TEMPLATE_OF_OUTPUT_FRAMES= out_?.cbf\n");
  // Images 3 and 4 exist and number 5 does not, so this run fails after it has already
  // decompressed two files.
  const ToolRun failed = run_tool("framestack", dir);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(last_line(failed), "  !!! ERROR !!! CANNOT READ FILE");
  EXPECT_TRUE(scratch_files(dir).empty());
  EXPECT_EQ(read_file(dir.file("tmp")), "the user's own file");
}

// With LIB= every image comes from the plug-in: the format word is
// ignored, ".gz" names are handed over undecompressed, and the image number
// is read at the "?" columns of the data template.
TEST(Framestack, PluginServesTheImagesWithLib) {
  ScratchDir dir;
  test::FramesFile frames;
  frames.tag = 3;
  frames.frames = 6;
  // The data set is opened on the first image read; the other names only
  // have to exist.
  test::write_frames(dir.path() / "run_0002.frm.gz", frames);
  // These files are empty, so the pixels expected for frames 3 to 5 can come only from the data
  // set opened under the first name.
  for (int i = 3; i <= 5; ++i) dir.write("run_000" + std::to_string(i) + ".frm.gz", "");
  dir.write("FRAMESTACK.INP",
            "NAME_TEMPLATE_OF_DATA_FRAMES= run_????.frm CBF\n"
            "LIB= " +
                test::kPlugin +
                "\n"
                "DATA_RANGE= 2 5\nNAME_TEMPLATE_OF_OUTPUT_FRAMES= out_?.cbf\n"
                "NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 2\n");
  const ToolRun run = run_tool("framestack", dir);
  EXPECT_EQ(run.status, 0) << run.out;
  for (int out = 2; out <= 3; ++out) {
    // Output numbers begin at 2, the start of the range, and so differ from the frame numbers: out
    // = 2 gives f = 2 and out = 3 gives f = 4.
    const int f = 2 * out - 2;  // frames 2+3, then 4+5
    std::vector<int32_t> sum;
    for (int i = 0; i < frames.nx * frames.ny; ++i)
      sum.push_back(test::pixel_value(3, f, i) + test::pixel_value(3, f + 1, i));
    expect_image(dir, "out_" + std::to_string(out) + ".cbf", sum, 6, 4);
  }
  EXPECT_TRUE(scratch_files(dir).empty());
}

// Which lines FRAMESTACK.INP accepts, and what they set.
TEST(Framestack, KeywordLines) {
  struct Case {
    const char* line;
    StackLine outcome;
    StackInput expect;
  };
  // A case starts from a default StackInput and changes just the fields its line should set. The
  // comparison below covers the other fields too, so a line that sets something it should not is
  // noticed.
  auto with = [](auto change) {
    StackInput in;
    change(in);
    return in;
  };
  const Case cases[] = {
      {"", StackLine::Empty, {}},
      {"   ! only a comment DATA_RANGE= 1 2", StackLine::Empty, {}},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= d/img_???.cbf CBF DATA_RANGE= 2 9", StackLine::Accepted,
       with([](StackInput& in) {
         // The template value is the rest of the line as it stands, with its leading blank and the
         // keywords that follow, while DATA_RANGE= from the same line is taken as well.
         in.STEMPL = " d/img_???.cbf CBF DATA_RANGE= 2 9";
         in.first = 2;
         in.last = 9;
         in.range_given = true;
       })},
      {"DATA_RANGE= 4 4 ! x", StackLine::Accepted, with([](StackInput& in) {
         // A range of one image is accepted; of the refused rows, "5 4" runs backwards and "0 4"
         // starts below 1.
         in.first = in.last = 4;
         in.range_given = true;
       })},
      {"NX=1475 NY= 1679", StackLine::Accepted, with([](StackInput& in) {
         in.NX = 1475;
         in.NY = 1679;
       })},
      {"NX= -5", StackLine::Accepted, with([](StackInput& in) { in.NX = -5; })},
      {"NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 10", StackLine::Accepted,
       with([](StackInput& in) { in.N = 10; })},
      {"NAME_TEMPLATE_OF_OUTPUT_FRAMES= o_??.cbf", StackLine::Accepted,
       with([](StackInput& in) { in.NAMOUT = " o_??.cbf"; })},
      {"LIB= /opt/p.so more", StackLine::Accepted, with([](StackInput& in) {
         // Unlike the templates, the library path loses its leading blank and ends at the next
         // one, so "more" is dropped.
         in.library = "/opt/p.so";
         in.library_given = true;
       })},
      {"DATA_RANGE= 5", StackLine::Refused, {}},
      {"DATA_RANGE= 0 4", StackLine::Refused, {}},
      {"DATA_RANGE= 5 4", StackLine::Refused, {}},
      {"DATA_RANGE= 1 x", StackLine::Refused, {}},
      {"NX= ! 7", StackLine::Refused, {}},
      {"NX= 5 NX= 6", StackLine::Refused, {}},
      {"NX= 5.5", StackLine::Refused, {}},
      {"NUMBER_OF_DATA_FRAMES_COVERED_BY_EACH_OUTPUT_FRAME= 0", StackLine::Refused, {}},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= x CBF", StackLine::Refused, {}},
      {"NAME_TEMPLATE_OF_OUTPUT_FRAMES= y", StackLine::Refused, {}},
      {"XNX= 5", StackLine::Refused, {}},
      {"JOB= XYCORR", StackLine::Refused, {}},
      {"NX=5NY=6", StackLine::Refused, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StackInput in;
    EXPECT_EQ(take_stack_line(KeywordLine(c.line), in), c.outcome);
    // For a refused line just the outcome is compared; what the fields hold by then is left open.
    if (c.outcome == StackLine::Refused) continue;
    EXPECT_EQ(in.STEMPL, c.expect.STEMPL);
    EXPECT_EQ(in.NAMOUT, c.expect.NAMOUT);
    EXPECT_EQ(in.first, c.expect.first);
    EXPECT_EQ(in.last, c.expect.last);
    EXPECT_EQ(in.range_given, c.expect.range_given);
    EXPECT_EQ(in.NX, c.expect.NX);
    EXPECT_EQ(in.NY, c.expect.NY);
    EXPECT_EQ(in.N, c.expect.N);
    EXPECT_EQ(in.library, c.expect.library);
    EXPECT_EQ(in.library_given, c.expect.library_given);
  }
}

}  // namespace
}  // namespace zirp
