// Free-format reading: separators, null values, repeats, slash, errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/free_read.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// The three variables start at -7, so an expected -7 marks one that the read left alone. The table
// thus also fixes what a failed or short read leaves behind: "1 2x 3" stores the 1, stops at the
// bad item and does not take the 3 after it.
TEST(FreeRead, SeparatorsAndForms) {
  struct Case {
    const char* text;
    ReadStatus status;
    double a, b, c;  // expected values (start values are -7)
  };
  // An exponent may follow D or Q as well as E, or a bare sign: 1.0+2 is 1.0 x 10^2 = 100 and 2q1
  // is 20. It needs digits on both sides, hence the errors for e5 and 1e.
  const Case cases[] = {
      {"1 2 3", ReadStatus::Ok, 1, 2, 3},
      {"1,2,3", ReadStatus::Ok, 1, 2, 3},
      {"  1 ,  2 , 3  NEXT= 5", ReadStatus::Ok, 1, 2, 3},
      {"1,,3", ReadStatus::Ok, 1, -7, 3},        // null value keeps the variable
      {",2,3", ReadStatus::Ok, -7, 2, 3},
      {"1 / 9 9", ReadStatus::Ok, 1, -7, -7},     // slash ends the read
      {"1,2/", ReadStatus::Ok, 1, 2, -7},
      {"3*4.5", ReadStatus::Ok, 4.5, 4.5, 4.5},
      {"2* 8", ReadStatus::Ok, -7, -7, 8},       // r* gives r null values
      {"1.5e2 .5 -2.", ReadStatus::Ok, 150, 0.5, -2},
      {"1D3 1d-1 +7", ReadStatus::Ok, 1000, 0.1, 7},
      {"1.0+2 2q1 3", ReadStatus::Ok, 100, 20, 3},
      {"1 2", ReadStatus::End, 1, 2, -7},        // too few values
      {"", ReadStatus::End, -7, -7, -7},
      {"1 nan 3", ReadStatus::Error, 1, -7, -7},
      {"1 inf 3", ReadStatus::Error, 1, -7, -7},
      {"1 Infinity 3", ReadStatus::Error, 1, -7, -7},
      {"1 1e999 3", ReadStatus::Error, 1, -7, -7},  // not finite
      {"1 NX= 3", ReadStatus::Error, 1, -7, -7},
      {"1 2x 3", ReadStatus::Error, 1, -7, -7},
      {"1 . 3", ReadStatus::Error, 1, -7, -7},
      {"1 e5 3", ReadStatus::Error, 1, -7, -7},
      {"1 1e 3", ReadStatus::Error, 1, -7, -7},
  };
  for (const auto& c : cases) {
    double a = -7, b = -7, d = -7;
    EXPECT_EQ(read_list(c.text, a, b, d), c.status) << c.text;
    EXPECT_DOUBLE_EQ(a, c.a) << c.text;
    EXPECT_DOUBLE_EQ(b, c.b) << c.text;
    EXPECT_DOUBLE_EQ(d, c.c) << c.text;
  }
}

TEST(FreeRead, Integers) {
  int32_t i = 0;
  int64_t k = 0;
  EXPECT_EQ(read_list("2147483647", i), ReadStatus::Ok);
  EXPECT_EQ(i, 2147483647);
  EXPECT_EQ(read_list("-2147483648", i), ReadStatus::Ok);
  EXPECT_EQ(i, -2147483647 - 1);
  // A known value goes in first, so that the overflowing read below can be seen to leave the
  // variable as it was.
  i = 5;
  EXPECT_EQ(read_list("2147483648", i), ReadStatus::Error);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(read_list("99999999999999999999", k), ReadStatus::Error);
  EXPECT_EQ(read_list("-9223372036854775808", k), ReadStatus::Ok);
  EXPECT_EQ(k, INT64_MIN);
  EXPECT_EQ(read_list("1.5", i), ReadStatus::Error);  // a real is not an integer
  EXPECT_EQ(read_list("1e3", i), ReadStatus::Error);
  EXPECT_EQ(read_list("+12", i), ReadStatus::Ok);
  EXPECT_EQ(i, 12);
  float f = 0;
  EXPECT_EQ(read_list("12", f), ReadStatus::Ok);  // an integer is a real
  EXPECT_EQ(f, 12.0f);
  // 1e39 would fit a double but exceeds the largest float, about 3.4 x 10^38, so the range test
  // depends on the type of the variable.
  EXPECT_EQ(read_list("1e39", f), ReadStatus::Error);  // overflows single precision
  std::string w;
  EXPECT_EQ(read_list("  'a b' next", w), ReadStatus::Ok);
  EXPECT_EQ(w, "a b");
  EXPECT_EQ(read_list("img_0001.cbf 3", w, i), ReadStatus::Ok);
  EXPECT_EQ(w, "img_0001.cbf");
  EXPECT_EQ(i, 3);
}

// A real is read whatever the length of its text.
TEST(FreeRead, RealsOfAnyLength) {
  const std::string zeros(150, '0');
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"0." + zeros + "15E152", 15.0},       // 15 x 10^-152 x 10^152
      {"-1" + zeros + ".5d-150", -1.0},      // -(10^150 + 0.5) x 10^-150
      {"2" + zeros + zeros + ".e-300", 2.0},
      {"+0." + zeros + zeros + zeros + "0", 0.0},
  };
  for (const Case& c : cases) {
    double d = -7;
    float f = -7;
    // The text stands twice in the line: the first copy is read as double, the second as float, so
    // both conversions meet the same long digit string.
    EXPECT_EQ(read_list(c.text + " " + c.text, d, f), ReadStatus::Ok) << c.text;
    EXPECT_DOUBLE_EQ(d, c.value) << c.text;
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.value)) << c.text;
  }
  // Both reads below fail, the first text also having a stray letter at its end, and d must still
  // hold this start value afterwards.
  double d = -7;
  EXPECT_EQ(read_list("1" + zeros + zeros + zeros + ".5x", d), ReadStatus::Error);
  EXPECT_EQ(read_list("1" + zeros + zeros + zeros, d), ReadStatus::Error);  // 10^450
  EXPECT_EQ(d, -7);
}

TEST(FreeRead, AcrossLinesOfAFile) {
  auto path = std::filesystem::temp_directory_path() / "zirp_free_read_test.txt";
  {
    std::ofstream f(path);
    // The empty line tests that a read goes on past it, and the 4 5 behind the 3 are surplus
    // values that the next read must not see.
    f << "1 2\n\n3 4 5\n6\n7 8\n";
  }
  TextReader r;
  ASSERT_TRUE(r.open(path.string()));
  int a = 0, b = 0, c = 0;
  // Values run on over later lines; the rest of the last line is skipped.
  EXPECT_EQ(read_list(r, a, b, c), ReadStatus::Ok);
  EXPECT_EQ(c, 3);
  // The first read ended inside "3 4 5"; this one begins on a fresh line and so gets 6, not 4.
  EXPECT_EQ(read_list(r, a), ReadStatus::Ok);
  EXPECT_EQ(a, 6);
  // Only 7 and 8 are left for three variables. They are stored before the end of the file is
  // reported.
  EXPECT_EQ(read_list(r, a, b, c), ReadStatus::End);  // file ends first
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  r.close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace zirp
