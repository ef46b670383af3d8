// The image set after the end of ZIRP.INP: SHOTNUMBERS written from the
// data range or taken as it is, an IMAGE_LIST= file read relative to
// IMAGE_DIRECTORY=, the first image's header (small CBF images of the
// project's writer, plain and gzip-compressed, and an SMV header that gives
// the pixel size) and the errors in their order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/keyword_reader.hpp"
#include "image_fixtures.hpp"
#include "scratch_folder.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

using test::required_keywords_and_pixel_size;
using test::read_file;
using test::ScratchFolder;
using test::write_cbf_image;
using Lines = std::vector<std::string>;

// Result of one `parse` call. The status and its message lines are compared with the expected
// errors, and `par` is checked when the reading is expected to succeed.
struct Parsed {
  ParseStatus status;
  InputParameters par;
  // Covers `read_input_file` only. The capture starts after `ndimparm`, so output of the counting
  // pass is not part of it.
  std::string out;  // standard output of the reading
};

// Writes ZIRP.INP in the working directory and reads it as the driver does.
Parsed parse(const std::string& input) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the two passes below open it.
  std::ofstream("ZIRP.INP") << input;
  // The input is read in two passes: `ndimparm` fills the counts, and `read_input_file` takes them
  // together with the parameters to fill. EXPECT is used since an ASSERT cannot return from a
  // function that has a result.
  ArrayCounts counts{};
  EXPECT_EQ(ndimparm(0, counts), 0);
  // A count of 0, for a keyword the input does not use, is raised to 1 before the second pass sees
  // it.
  for (int32_t& c : counts)
    if (c < 1) c = 1;
  Parsed p;
  ::testing::internal::CaptureStdout();
  p.status = read_input_file(0, counts, 1, p.par);
  p.out = ::testing::internal::GetCapturedStdout();
  return p;
}

// Numbers right-aligned in `width` columns, one per line.
std::string numbered_lines(const std::vector<int>& numbers, int width) {
  // The width is a minimum: 7 in six columns becomes five blanks and the digit, while a longer
  // number is printed whole. The buffer holds the longest int with its sign, newline and
  // terminator, for widths up to 30.
  std::string s;
  char buf[32];
  for (int n : numbers) {
    std::snprintf(buf, sizeof buf, "%*d\n", width, n);
    s += buf;
  }
  return s;
}

// Two readings of the same input in one folder. The second depends on the SHOTNUMBERS file that
// exists by then, so their order matters.
TEST(ImageSet, ShotNumbersFromTheDataRangeThenTakenAsTheyAre) {
  ScratchFolder dir;
  std::filesystem::create_directory("frames");
  // Image 1 alone is created, although 89 are selected: the reading must succeed with just the
  // first image of the list present.
  ASSERT_TRUE(write_cbf_image("frames/img_001.cbf", 10, 8));
  const std::string input = "NAME_TEMPLATE_OF_DATA_FRAMES= frames/img_???.cbf\n"
                            "DATA_RANGE= 1 100\n"
                            "EXCLUDE_DATA_RANGE= 10 19 EXCLUDE_DATA_RANGE= 50 50\n" +
                            required_keywords_and_pixel_size();
  Parsed p = parse(input);
  // The text after << is evaluated only when the assertion fails. An accepted input has no message
  // lines, so indexing them on success would be out of bounds.
  ASSERT_TRUE(p.status.ok()) << p.status.lines[0];
  std::vector<int> kept;
  for (int n = 1; n <= 100; ++n)
    if (!(n >= 10 && n <= 19) && n != 50) kept.push_back(n);
  // Checks the expectation itself: 100 numbers less the ten of 10 to 19 and the single 50 leave
  // 89.
  ASSERT_EQ(kept.size(), 89u);
  EXPECT_EQ(read_file("SHOTNUMBERS"), numbered_lines(kept, 6));
  EXPECT_EQ(p.par.IMAGE_LIST, "SHOTNUMBERS");
  EXPECT_EQ(p.par.NIMG, 89);
  // The longest number, 100, has three digits. The blanks that pad each line to six columns do not
  // count.
  EXPECT_EQ(p.par.NAMLEN, 3);
  EXPECT_EQ(p.par.NX, 10);
  EXPECT_EQ(p.par.NY, 8);
  EXPECT_EQ(p.par.IMGFORMAT, "CBF       ");
  // The input gives no background range, so it spans the whole list. It counts positions in the
  // list, 1 to 89, and not image numbers, which go up to 100.
  EXPECT_EQ(p.par.BACKGROUND_RANGE, (std::array<int32_t, 2>{1, 89}));
  // The notice about an existing SHOTNUMBERS must not appear in the run that creates the file.
  EXPECT_EQ(p.out, "");

  // As the filter step leaves it: 80 accepted numbers, left-aligned. The
  // next run takes them, whatever DATA_RANGE= says, and says so.
  std::string accepted;
  for (int n = 21; n <= 100; ++n) accepted += std::to_string(n) + "\n";
  std::ofstream("SHOTNUMBERS") << accepted;
  // The list now starts at 21, which the three question marks turn into 021, so this is the image
  // whose header is read.
  ASSERT_TRUE(write_cbf_image("frames/img_021.cbf", 10, 8));
  p = parse(input);
  ASSERT_TRUE(p.status.ok()) << p.status.lines[0];
  // Still left-aligned: the existing file is used without being rewritten in the six-column
  // layout.
  EXPECT_EQ(read_file("SHOTNUMBERS"), accepted);
  EXPECT_EQ(p.par.NIMG, 80);
  EXPECT_EQ(p.par.NAMLEN, 3);
  EXPECT_EQ(p.out,
            " IMAGE NUMBERS TAKEN FROM THE EXISTING FILE \"SHOTNUMBERS\"; DATA_RANGE= AND "
            "EXCLUDE_DATA_RANGE= NOT USED\n"
            " (DELETE \"SHOTNUMBERS\" TO PROCESS ANOTHER DATA RANGE)\n");
}

// Numbers of more than six digits widen the field of every line, so none is
// cut, and the first one names the first image.
TEST(ImageSet, ImageNumbersBeyondSixDigitsKeepAllTheirDigits) {
  // `width` is the column count expected on every line, `namlen` the digits of the largest number.
  // In the second case 1000001 has seven digits, so all lines get eight columns and 999999 is
  // preceded by two blanks.
  struct Case {
    int first, last;
    const char* first_image;
    int width;
    int namlen;
  };
  const Case cases[] = {
      {999998, 999999, "img_00999998.cbf", 6, 6},
      {999999, 1000001, "img_00999999.cbf", 8, 7},
      {1000000, 1000002, "img_01000000.cbf", 8, 7},
      {99999999, 99999999, "img_99999999.cbf", 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_image);
    // Each case needs its own folder: a SHOTNUMBERS left by the case before would be taken in
    // place of the new DATA_RANGE=.
    ScratchFolder dir;
    ASSERT_TRUE(write_cbf_image(c.first_image, 4, 3));
    Parsed p = parse("NAME_TEMPLATE_OF_DATA_FRAMES= img_????????.cbf DATA_RANGE= " +
                     std::to_string(c.first) + " " + std::to_string(c.last) + "\n" +
                     required_keywords_and_pixel_size());
    ASSERT_TRUE(p.status.ok()) << p.status.lines.back();
    std::vector<int> all;
    for (int n = c.first; n <= c.last; ++n) all.push_back(n);
    EXPECT_EQ(read_file("SHOTNUMBERS"), numbered_lines(all, c.width));
    EXPECT_EQ(p.par.NIMG, c.last - c.first + 1);
    EXPECT_EQ(p.par.NAMLEN, c.namlen);
  }
}

TEST(ImageSet, ImageListNamesAreRelativeToTheDirectory) {
  ScratchFolder dir;
  std::filesystem::create_directory("data");
  ASSERT_TRUE(write_cbf_image("data/a.cbf", 6, 5));
  // The third line is blank: the list ends there.
  std::ofstream("files.txt") << "a.cbf first image\n   long_name_b.cbf\n   \nc.cbf\nd.cbf\n";
  // DATA_RANGE= is given on purpose: with IMAGE_LIST= it must have no effect, neither on the
  // number of images nor by creating SHOTNUMBERS.
  Parsed p = parse("IMAGE_DIRECTORY= data\nIMAGE_LIST= files.txt\nDATA_RANGE= 1 9\n" +
                   required_keywords_and_pixel_size());
  ASSERT_TRUE(p.status.ok()) << p.status.lines.back();
  // The slash is added by the reading; the keyword was given without it.
  EXPECT_EQ(p.par.IMAGE_DIRECTORY, "data/");
  EXPECT_EQ(p.par.IMAGE_LIST, "files.txt");
  EXPECT_EQ(p.par.NIMG, 2);
  // Length of long_name_b.cbf without its leading blanks. Only the first word of a line counts, or
  // the first line would give 17.
  EXPECT_EQ(p.par.NAMLEN, 15);
  // The size is that of data/a.cbf, which shows that the entry was looked up in the directory and
  // not in the working directory.
  EXPECT_EQ(p.par.NX, 6);
  EXPECT_EQ(p.par.NY, 5);
  EXPECT_FALSE(std::filesystem::exists("SHOTNUMBERS"));
}

// An entry naming the same image as an earlier one stops the reading:
// compared as files with a directory (spellings, links, names not yet
// created), as numbers with a template.
TEST(ImageSet, AnImageListedTwiceStopsTheRun) {
  struct Case {
    const char* what;
    const char* keywords;  // the image source
    const char* list;      // files.txt, or SHOTNUMBERS with a template
    Lines error;           // empty: accepted
    int32_t nimg = 0;
  };
  const char* directory = "IMAGE_DIRECTORY= data IMAGE_LIST= files.txt\n";
  const char* numbers = "NAME_TEMPLATE_OF_DATA_FRAMES= data/img_???.cbf\n";
  // Builds the expected message. `entry` is spelled as in the later of the two lines, `a` is the
  // line of the earlier entry and `b` that of the repeat.
  const auto twice = [](const char* entry, const char* list, int a, int b) {
    return Lines{std::string("  !!! ERROR !!! IMAGE ") + entry + " LISTED TWICE IN " + list +
                 " (LINES " + std::to_string(a) + " AND " + std::to_string(b) + ")"};
  };
  // The spellings need different comparisons. A hard link has no target to resolve, so only the
  // identity of the file reveals it. For late.cbf neither the file nor the folder new exists, so
  // the path itself has to be reduced. With a template 5 and 005 are the same number, while 5 and
  // 50 are not, although one begins with the other.
  const Case cases[] = {
      {"same name", directory, "a.cbf\nb.cbf\na.cbf\n", twice("a.cbf", "files.txt", 1, 3)},
      {"another spelling", directory, "a.cbf\n./a.cbf\n", twice("./a.cbf", "files.txt", 1, 2)},
      {"symbolic link", directory, "a.cbf\nb.cbf\nsoft.cbf\n",
       twice("soft.cbf", "files.txt", 1, 3)},
      {"hard link", directory, "hard.cbf\nb.cbf\na.cbf\n", twice("a.cbf", "files.txt", 1, 3)},
      {"image not there yet", directory, "a.cbf\nlate.cbf\nnew/../late.cbf\n",
       twice("new/../late.cbf", "files.txt", 2, 3)},
      {"distinct files", directory, "a.cbf\nb.cbf\nlate.cbf\n", {}, 3},
      {"same number", numbers, "5\n6\n005\n", twice("005", "SHOTNUMBERS", 1, 3)},
      {"distinct numbers", numbers, "5\n6\n50\n", {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    std::filesystem::create_directory("data");
    ASSERT_TRUE(write_cbf_image("data/a.cbf", 6, 5));
    ASSERT_TRUE(write_cbf_image("data/b.cbf", 6, 5));
    // Needed by the template cases only, whose lists both start with 5; the directory cases ignore
    // it.
    ASSERT_TRUE(write_cbf_image("data/img_005.cbf", 6, 5));
    // The target of a symbolic link is relative to the link's own folder, hence no data/ here. The
    // hard link below takes both paths from the working directory.
    std::filesystem::create_symlink("a.cbf", "data/soft.cbf");
    std::filesystem::create_hard_link("data/a.cbf", "data/hard.cbf");
    // This compares pointers, not text. It works because the cases store the variable `numbers`
    // itself; a case with its own copy of the same string could get the wrong list file.
    std::ofstream(c.keywords == numbers ? "SHOTNUMBERS" : "files.txt") << c.list;
    Parsed p = parse(std::string(c.keywords) + required_keywords_and_pixel_size());
    EXPECT_EQ(p.status.lines, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(p.par.NIMG, c.nimg);
    }
  }
}

// What the first image's header gives, and what the keywords keep.
TEST(ImageSet, FirstImageHeaderFillsWhatWasNotGiven) {
  // What is put on disk as the first image. The name asked for is img_1.cbf in every case, even
  // where the content is an SMV header or only a .gz file exists.
  enum class Image { Cbf, CbfGz, Smv, SmvWidePixels, Text, BrokenGz };
  struct Case {
    const char* what;
    Image image;
    std::string keywords;  // besides the template, DATA_RANGE= and the required ones
    // When this is not empty, the members below are never compared and keep their defaults.
    Lines error;
    int32_t nx = 0, ny = 0;
    float qx = 0.0f, qy = 0.0f;
    const char* format = "";
  };
  const std::string q = "QX= 0.172 QY= 0.172\n";
  const Lines access = {"", " !!! ERROR !!! Cannot access file: img_1.cbf"};
  // Keywords win over the header for the pixel size, axis by axis: with QX= 0.1 and a header of
  // 0.172, QX stays 0.1 and QY becomes 0.172. For NX= and NY= a given value must agree with the
  // header, and one wrong value is enough to stop. A pixel size taken from the header has to pass
  // the range check too, so 50 is refused.
  const Case cases[] = {
      {"cbf sets the size", Image::Cbf, q, {}, 12, 7, 0.172f, 0.172f, "CBF       "},
      {"gzip'ed cbf", Image::CbfGz, q, {}, 12, 7, 0.172f, 0.172f, "CBF       "},
      {"given size agrees", Image::Cbf, q + "NX= 12 NY= 7", {}, 12, 7, 0.172f, 0.172f,
       "CBF       "},
      {"NX= disagrees", Image::Cbf, q + "NX= 2000", {"  !!! ERROR !!! INCORRECT SPECIFICATION OF NX= or NY="}},
      {"NY= disagrees", Image::CbfGz, q + "NY= 8", {"  !!! ERROR !!! INCORRECT SPECIFICATION OF NX= or NY="}},
      {"cbf gives no pixel size", Image::Cbf, "",
       {"  !!! ERROR !!! CANNOT DETERMINE SIZE OF DETECTOR PIXELS",
        "                PLEASE SPECIFY VALUES FOR QX= and QY="}},
      {"smv gives the pixel size", Image::Smv, "", {}, 20, 10, 0.172f, 0.172f, "SMV       "},
      {"a given QX= wins", Image::Smv, "QX= 0.1", {}, 20, 10, 0.1f, 0.172f, "SMV       "},
      {"header pixel size outside the range", Image::SmvWidePixels, "",
       {"  !!! ERROR !!! QX= 50 IS OUTSIDE THE RANGE (0, 10]"}},
      {"format word selects another reader", Image::Cbf, q + "IMGFORMAT_WORD= SMV", access},
      {"not an image", Image::Text, q, access},
      {"broken gzip", Image::BrokenGz, q, access},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::string name = "img_1.cbf";
    switch (c.image) {
      case Image::Cbf: ASSERT_TRUE(write_cbf_image(name, 12, 7)); break;
      case Image::CbfGz:
        ASSERT_TRUE(write_cbf_image(name, 12, 7));
        ASSERT_TRUE(test::gzip_file(name));
        break;
      case Image::Smv: test::write_smv_header(name, 20, 10, "0.172"); break;
      case Image::SmvWidePixels: test::write_smv_header(name, 20, 10, "50"); break;
      case Image::Text: std::ofstream(name) << "not an image\n"; break;
      // Starts like a gzip file but holds no valid compressed data. The blank after \x08 also ends
      // the escape, which would otherwise take the b as another hex digit.
      case Image::BrokenGz: std::ofstream(name + ".gz") << "\x1f\x8b\x08 broken"; break;
    }
    std::string keywords = c.keywords;
    std::string format_word;
    // IMGFORMAT_WORD= is a marker of this test, not an input keyword. Its word is moved behind the
    // file name template, giving "img_?.cbf SMV". The 16 is the length of the marker with its
    // blank, and everything from the marker on is erased, so it has to come last in the case's
    // keywords.
    if (const size_t at = keywords.find("IMGFORMAT_WORD= "); at != std::string::npos) {
      format_word = " " + keywords.substr(at + 16);
      keywords.erase(at);
    }
    // The required keywords are used without the pixel size, since whether QX= and QY= are given
    // is what several cases vary.
    Parsed p = parse("NAME_TEMPLATE_OF_DATA_FRAMES= img_?.cbf" + format_word +
                     "\nDATA_RANGE= 1 1\n" + test::kRequiredKeywords + keywords +
                     "\n");
    EXPECT_EQ(p.status.lines, c.error);
    // Placed before the skip below, so that a failed reading must not leave this file behind
    // either.
    EXPECT_FALSE(std::filesystem::exists("ZIRP.tmp"));
    if (!c.error.empty()) continue;
    EXPECT_EQ(p.par.NX, c.nx);
    EXPECT_EQ(p.par.NY, c.ny);
    EXPECT_FLOAT_EQ(p.par.QX, c.qx);
    EXPECT_FLOAT_EQ(p.par.QY, c.qy);
    EXPECT_EQ(p.par.IMGFORMAT, c.format);
  }
}

TEST(ImageSet, ErrorsOfTheImageSet) {
  const std::string directory = "  !!! ERROR !!! UNDEFINED OR INVALID \"IMAGE_DIRECTORY=\"";
  const std::string unspecified = "  !!! ERROR !!! UNSPECIFIED DATA IMAGES";
  const std::string list = "  !!! ERROR !!! CANNOT OPEN OR READ LIST OF DATA IMAGES";
  struct Case {
    const char* input;      // before the required keywords
    const char* shotnumbers;  // an existing SHOTNUMBERS, or null
    Lines error;
    // Whether SHOTNUMBERS exists after the reading, which shows how far it came: the file is
    // written before the first image is opened, but not for a range that is refused.
    bool shotnumbers_after = false;
  };
  // 1000 does not fit three question marks, which counts as an invalid directory whether it comes
  // from DATA_RANGE= or from the file. Excluding all of 1 to 3 still writes SHOTNUMBERS, without
  // any image. A blank first line ends the list at once, so the 7 after it is not seen. ZIRP.INP
  // used as a list gives its own first word, IMAGE_DIRECTORY=, as the image name.
  const Case cases[] = {
      {"", nullptr, {directory}},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf\n", nullptr, {unspecified}},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 1000\n", nullptr, {directory}},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 0 5\n", nullptr, {unspecified}},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 3 EXCLUDE_DATA_RANGE= 1 3\n",
       nullptr, {unspecified}, true},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 2 3\n", nullptr,
       {"", " !!! ERROR !!! Cannot access file: img_002.cbf"}, true},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf\n", "abc\n", {list}, true},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf\n", "1000\n", {directory}, true},
      {"NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf\n", "\n7\n", {unspecified}, true},
      {"IMAGE_DIRECTORY= data\n", nullptr, {list}},
      {"IMAGE_DIRECTORY= data IMAGE_LIST= missing.txt\n", nullptr, {list}},
      {"IMAGE_DIRECTORY= data IMAGE_LIST= ZIRP.INP\n", nullptr,
       {"", " !!! ERROR !!! Cannot access file: data/IMAGE_DIRECTORY="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchFolder dir;
    if (c.shotnumbers != nullptr) std::ofstream("SHOTNUMBERS") << c.shotnumbers;
    Parsed p = parse(std::string(c.input) + required_keywords_and_pixel_size());
    // The whole vector is compared, so a second error reported after the expected one would fail
    // the case too.
    EXPECT_EQ(p.status.lines, c.error);
    EXPECT_EQ(std::filesystem::exists("SHOTNUMBERS"), c.shotnumbers_after);
  }
}

// SHOTNUMBERS cannot be created (here a link into a missing folder, which
// also holds for root): the error names the file that cannot be written.
TEST(ImageSet, ShotNumbersThatCannotBeWrittenSaySo) {
  ScratchFolder dir;
  // The link has no target, so reading through it fails as for an absent file, and writing through
  // it would need a folder that is not there.
  std::filesystem::create_symlink("no_such_folder/SHOTNUMBERS", "SHOTNUMBERS");
  // No image is created here, so the write error must come before the first image is opened;
  // otherwise the message would be about img_001.cbf.
  Parsed p = parse("NAME_TEMPLATE_OF_DATA_FRAMES= img_???.cbf DATA_RANGE= 1 3\n" +
                   required_keywords_and_pixel_size());
  EXPECT_EQ(p.status.lines, Lines{"  !!! ERROR !!! CANNOT WRITE \"SHOTNUMBERS\""});
}

}  // namespace
}  // namespace zirp
