// The image reader front end: the reader table, the dispatch on the format
// word (over a table of recording stand-in readers) and real reads of CBF
// files through getfrm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <map>

#include "image/cbf_writer.hpp"
#include "image/getfrm.hpp"
#include "image_test_files.hpp"

namespace zirp {
namespace {

using test::HandCbf;
using test::make_cbf;
using test::ScratchDir;
using test::write_file;

// The order matters because a blank word tries the readers from the top of the table until one
// accepts the file. The trailing blanks in the match texts matter too: they end the word, so "MAR
// " cannot match a word that starts with "MAR345".
TEST(Getfrm, ReaderTableOrderAndMatchTexts) {
  const std::pair<const char*, const char*> want[] = {
      {"GENERIC", "GENERIC "}, {"CBF", "CBF  "},   {"TIFF", "TIFF "},       {"SMV", "SMV "},
      {"MAR345", "MAR345 "},   {"RAXIS", "RAXIS "}, {"BRUKER", "BRUKER "},   {"STOE", "STOE "},
      {"MAR", "MAR   "},       {"CCP4", "CCP4 "},   {"HARVARD", "HARVARD "},
  };
  auto table = format_readers();
  // Must be an ASSERT: the loop below indexes `want` by the table's size and would run past its
  // end if the table were longer.
  ASSERT_EQ(table.size(), std::size(want));
  for (size_t k = 0; k < table.size(); ++k) {
    EXPECT_EQ(table[k].word, want[k].first);
    EXPECT_EQ(table[k].match, want[k].second);
    EXPECT_NE(table[k].read, nullptr);
  }
}

// Stand-in readers: each records its call and answers from `answers`.
std::vector<int> calls;
std::vector<std::string> names;
// Status by reader number. A reader without an entry answers -3, "not this format", so a case
// lists just the readers that differ.
std::map<int, int32_t> answers;

// K makes each instance a separate function that can sit in the table, and equals its position in
// kFakes, so `calls` reads as a list of table rows.
template <int K>
int32_t fake(int, int, std::string_view name, std::span<int32_t>, ImageHeader& h) {
  calls.push_back(K);
  names.emplace_back(name);
  h.reset();
  int32_t ier = answers.count(K) ? answers[K] : -3;
  // The size names the reader that filled the header: 11 x 11 can come from fake<1> alone. With
  // other statuses the size stays as reset() left it.
  if (ier == 0 || ier == -4) h.nx = h.ny = 10 + K;
  return ier;
}

// MAR345 stands before MAR, so a loose match on the shorter word would show up as a call of reader
// 0.
const std::array<FormatEntry, 4> kFakes = {{
    {"MAR345", "MAR345 ", fake<0>},
    {"CBF", "CBF  ", fake<1>},
    {"MAR", "MAR   ", fake<2>},
    {"LAST", "LAST ", fake<3>},
}};

struct Dispatch {
  int32_t ier;
  std::string word;
  ImageHeader h;
  std::vector<int> calls;
};

// Runs one search from a clean state. The recorders are globals, so they are emptied first;
// `names` is left filled for the caller to check.
Dispatch dispatch(std::string word, std::map<int, int32_t> a) {
  calls.clear();
  names.clear();
  answers = std::move(a);
  Dispatch d;
  // Values no reader gives, so a result of -1 proves the header was reset even when no reader was
  // called.
  d.h.nx = d.h.ny = 555;  // the caller's old values
  std::vector<int32_t> frame(4);
  d.ier = getfrm_with(kFakes, 0, 0, "img.x   ", frame, word, d.h);
  d.word = word;
  d.calls = calls;
  return d;
}

TEST(Getfrm, Dispatch) {
  struct Case {
    const char* what;
    std::string word;
    std::map<int, int32_t> answers;
    int32_t ier;
    std::string word_after;
    std::vector<int> calls;
    int32_t nx;
  };
  // For example, "-4 stops the search": reader 0 answers -3 and is passed over, reader 1 answers
  // -4, which ends the search with its word and its size 11, and reader 2, which would have
  // accepted, is not called.
  const Case cases[] = {
      {"blank finds the format", "          ", {{1, 0}}, 0, "CBF       ", {0, 1}, 11},
      {"empty text is blank", "", {{2, 0}}, 0, "MAR       ", {0, 1, 2}, 12},
      {"-4 stops the search", "          ", {{1, -4}, {2, 0}}, -4, "CBF       ", {0, 1}, 11},
      {"none recognises: last status", "          ", {{3, -1}}, -1, "          ", {0, 1, 2, 3}, -1},
      {"word runs its reader only", "CBF       ", {{1, 0}}, 0, "CBF       ", {1}, 11},
      {"short word counts as padded", "CBF", {{1, 0}}, 0, "CBF       ", {1}, 11},
      {"MAR never selects MAR345", "MAR       ", {{0, 0}}, -3, "MAR       ", {2}, -1},
      {"MAR345 selects only MAR345", "MAR345    ", {{2, 0}}, -3, "MAR345    ", {0}, -1},
      {"failure keeps the word", "CBF       ", {{1, -1}, {2, 0}}, -1, "CBF       ", {1}, -1},
      {"leading blank selects nothing", " CBF      ", {{1, 0}}, -3, " CBF      ", {}, -1},
      {"lower case selects nothing", "cbf       ", {{1, 0}}, -3, "cbf       ", {}, -1},
      {"unknown word", "JPEG      ", {}, -3, "JPEG      ", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dispatch d = dispatch(c.word, c.answers);
    EXPECT_EQ(d.ier, c.ier);
    EXPECT_EQ(d.word, c.word_after);
    EXPECT_EQ(d.calls, c.calls);
    EXPECT_EQ(d.h.nx, c.nx);
    EXPECT_EQ(d.h.ny, c.nx);
    // The name was passed with trailing blanks; readers must get it without them.
    for (const std::string& n : names) EXPECT_EQ(n, "img.x");
  }
}

TEST(Getfrm, ReadsCbfWithBlankWord) {
  ScratchDir dir;
  const std::string path = dir.file("img_0001.cbf");
  std::vector<int32_t> px{5, -1, 300, 70000, 0, 2};
  ASSERT_EQ(fcb_write(0, path, {}, px, 3, 2), 0);

  std::string word(10, ' ');
  ImageHeader h;
  std::vector<int32_t> frame(6, 0);
  EXPECT_EQ(getfrm(0, 0, path + "  ", frame, word, h), 0);
  EXPECT_EQ(word, "CBF       ");
  EXPECT_EQ(h.nx, 3);
  EXPECT_EQ(h.ny, 2);
  EXPECT_EQ(h.qx, -1.0f);
  EXPECT_EQ(frame, px);

  // Header only: the pixels are untouched.
  std::vector<int32_t> none;
  // Blank again, since the first read left "CBF" here and the search would otherwise be skipped.
  word.assign(10, ' ');
  EXPECT_EQ(getfrm(0, 0, path, none, word, h), 0);
  EXPECT_EQ(h.nx, 3);
  EXPECT_EQ(word, "CBF       ");
}

// The file is recognised as CBF but its compression is not supported, so the status is -4 and not
// -3, and the word and the 4 x 2 size are still handed back.
TEST(Getfrm, UnsupportedCbfStopsTheSearch) {
  ScratchDir dir;
  HandCbf hand;
  hand.conversions = "x-CBF_PACKED";
  hand.fastest = "4";
  hand.second = "2";
  write_file(dir.file("p.cbf"), make_cbf(hand));
  std::string word;
  ImageHeader h;
  std::vector<int32_t> frame(8);
  EXPECT_EQ(getfrm(0, 0, dir.file("p.cbf"), frame, word, h), -4);
  EXPECT_EQ(word, "CBF       ");
  EXPECT_EQ(h.nx, 4);
  EXPECT_EQ(h.ny, 2);
}

// A missing file, and a name that points at a FIFO (refused at once, never
// waited on), cannot be opened by any reader.
TEST(Getfrm, MissingFileWithFormatWord) {
  ScratchDir dir;
  // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(dir.file("pipe.cbf").c_str(), 0600), 0);
  for (const char* name : {"missing.cbf", "pipe.cbf"}) {
    for (const char* w : {"CBF", "TIFF", "SMV", "MAR345", "HARVARD"}) {
      std::string word = w;
      ImageHeader h;
      h.nx = 9;
      std::vector<int32_t> frame(8);
      EXPECT_EQ(getfrm(0, 0, dir.file(name), frame, word, h), -1) << w << " " << name;
      EXPECT_EQ(h.nx, -1);
      EXPECT_EQ(h.qx, -1.0f);
      // After a failure the word comes back exactly as given, not even padded to ten characters.
      EXPECT_EQ(word, w);
    }
  }
}

}  // namespace
}  // namespace zirp
