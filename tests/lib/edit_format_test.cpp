// Formatted output against values written by a Fortran compiler's runtime
// (gfortran 12) for the same descriptors and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "lib/edit_format.hpp"

namespace zirp::fmt {
namespace {

struct Case {
  const char* format;
  double value;
  const char* expected;
};

TEST(EditFormat, RealDescriptorsMatchReferenceTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"(F5.2)", 0.125, " 0.12"},        // tie on the exact binary value: to even
      {"(F5.2)", 0.375, " 0.38"},
      {"(F4.0)", 2.5, "  2."},
      {"(F3.2)", 0.5, ".50"},            // leading zero dropped to fit
      {"(F6.2)", -0.0, " -0.00"},        // negative zero keeps its sign
      {"(F6.2)", -0.001, " -0.00"},
      {"(F5.1)", 123456.0, "*****"},
      {"(F5.1)", 9.96, " 10.0"},
      {"(F4.1)", 0.05, " 0.1"},
      {"(F6.3)", 0.0005, " 0.001"},
      {"(F0.2)", 0.5, ".50"},
      {"(F0.0)", 2.5, "2."},
      {"(F0.3)", -0.25, "-.250"},
      {"(F20.15)", static_cast<double>(0.1f), "   0.100000001490116"},
      {"(F8.2)", inf, "Infinity"},
      {"(F3.1)", inf, "Inf"},
      {"(F8.2)", std::nan(""), "     NaN"},
      {"(E14.6)", 52.3, "  0.523000E+02"},
      {"(E12.6)", 52.3, "0.523000E+02"},
      {"(E11.6)", 52.3, ".523000E+02"},
      {"(E9.3)", 52.3, "0.523E+02"},
      {"(E12.4)", -0.001, " -0.1000E-02"},
      {"(E14.6)", 1e100, "  0.100000+101"},
      {"(E14.6)", 1e-100, "  0.100000E-99"},
      {"(E14.6)", 0.0, "  0.000000E+00"},
      {"(E12.4)", -0.0, " -0.0000E+00"},
      {"(E12.4)", 9.9999999, "  0.1000E+02"},
      {"(E14.6)", 0.9999999999, "  0.100000E+01"},
      {"(E10.3E3)", 52.3, "0.523E+002"},
      {"(E12.4)", inf, "    Infinity"},
      {"(ES14.6)", 52.3, "  5.230000E+01"},
      {"(ES14.6)", 0.0, "  0.000000E+00"},
      {"(ES12.4)", -0.0, " -0.0000E+00"},
      {"(ES9.3)", -52.3, "*********"},
      {"(ES10.2E1)", 52.3, "   5.23E+1"},
      {"(ES14.6)", 9.9999999999, "  1.000000E+01"},
      {"(ES11.3)", 1234.0, "  1.234E+03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.format)(c.value), c.expected) << c.format << " " << c.value;
  }
}

// Fields with many digits: the digits are those C's printf writes for the
// same precision, however many are asked for.
TEST(EditFormat, ManyDigitsAsPrintfWritesThem) {
  for (double v : {1.0 / 3.0, -2.5e-300, 6.02214076e23, 1e308}) {
    for (int d : {30, 200, 600, 1000}) {
      SCOPED_TRACE(testing::Message() << v << " d=" << d);
      std::vector<char> want(static_cast<size_t>(d) + 64);
      // ES: printf's %E with a two-digit exponent where it fits.
      std::snprintf(want.data(), want.size(), "%*.*E", d + 12, d, v);
      std::string es(want.data());
      if (std::fabs(std::log10(std::fabs(v))) >= 100) es.erase(es.find('E'), 1).insert(0, " ");
      EXPECT_EQ(ES(v, d + 12, d), es);
      // E: the same significant digits behind "0.", the exponent one higher.
      std::snprintf(want.data(), want.size(), "%.*E", d - 1, std::fabs(v));
      const std::string sci(want.data());
      const int ex = std::atoi(sci.c_str() + sci.find('E') + 1) + 1;
      const std::string digits = sci.substr(0, 1) + sci.substr(2, static_cast<size_t>(d) - 1);
      char exponent[16];
      std::snprintf(exponent, sizeof exponent, std::abs(ex) > 99 ? "%+04d" : "E%+03d", ex);
      const std::string body = (v < 0 ? "-0." : "0.") + digits + exponent;
      EXPECT_EQ(E(v, static_cast<int>(body.size()) + 2, d), "  " + body);
      // Too narrow: asterisks, the width asked for.
      EXPECT_EQ(E(v, d, d), std::string(static_cast<size_t>(d), '*'));
    }
  }
  // F with many decimals and free-format reals of every size.
  std::vector<char> want(1200);
  std::snprintf(want.data(), want.size(), "%700.600f", 1.0 / 3.0);
  EXPECT_EQ(F(1.0 / 3.0, 700, 600), want.data());
  std::snprintf(want.data(), want.size(), "%.0f.", 1e308);
  EXPECT_EQ(F(1e308, 0, 0), want.data());
  EXPECT_EQ(F(1e308, 308, 0), std::string(308, '*'));
  for (double v : {1e308, 9.999999999999999e16, 4.9e-324, -1e-300}) {
    const std::string l = list(v);
    EXPECT_EQ(l.size(), 26u) << l;
    double back = 0;
    EXPECT_EQ(std::sscanf(l.c_str(), "%lf", &back), 1) << l;
    EXPECT_EQ(back, v) << l;
  }
}

TEST(EditFormat, IntegerAndTextDescriptors) {
  EXPECT_EQ(format("(I3)", 1234), "***");
  EXPECT_EQ(format("(I4)", -999), "-999");
  EXPECT_EQ(format("(I4)", -1000), "****");
  EXPECT_EQ(format("(I0)", -1234), "-1234");
  EXPECT_EQ(format("(I5.3,'|',I0.0,'|',I3.0)", 7, 0, 0), "  007| |   ");
  EXPECT_EQ(format("(I12)", std::numeric_limits<int64_t>::min()), "************");
  EXPECT_EQ(format("(I21)", std::numeric_limits<int64_t>::min()), " -9223372036854775808");
  EXPECT_EQ(format("(A5,A2,'|')", "ab", "xyz"), "   abxy|");
  EXPECT_EQ(format("(A,'=',A)", "NX", "12"), "NX=12");
  EXPECT_EQ(format("(15X,'x')"), "               x");
  EXPECT_EQ(format("(\"it's\",' ''q''')"), "it's 'q'");
  // A wrong item kind never passes silently.
  EXPECT_EQ(format("(I4)", 1.5), "****");
}

TEST(EditFormat, FormatControl) {
  // Groups and new lines.
  EXPECT_EQ(format("(2(I3,A2),/,'x',F5.1)", 1, "a", 2, "b", 3.0), "  1 a  2 b\nx  3.0");
  // Output stops at the first data descriptor without an item, after the
  // literals before it.
  EXPECT_EQ(format("('a',I3,'b',I3)", 1), "a  1b");
  EXPECT_EQ(format("(I3,' end')", 1), "  1 end");
  // Reversion to the last top-level group, on a new line.
  EXPECT_EQ(format("(I3,2(1X,I3))", 1, 2, 3, 4, 5, 6, 7), "  1   2   3\n   4   5\n   6   7");
  // Without a group the whole format is reused.
  EXPECT_EQ(format("(2I3)", 1, 2, 3), "  1  2\n  3");
  // Colon ends the output when the items are used up.
  EXPECT_EQ(format("(I2,:,' more')", 1), " 1");
  // Arrays expand into their elements; lower case is accepted.
  std::vector<float> v{1.0f, 2.5f};
  EXPECT_EQ(format("(2f5.1)", v), "  1.0  2.5");
  // The outer parentheses may be omitted.
  EXPECT_EQ(format("I3,I3", 1, 2), "  1  2");
}

TEST(EditFormat, FreeFormatLines) {
  EXPECT_EQ(list("A", 5), " A           5");
  EXPECT_EQ(list(5, 6), "           5           6");
  EXPECT_EQ(list("MAX IS ", 10, " X"), " MAX IS           10  X");
  EXPECT_EQ(list("ab", "cd"), " abcd");
  EXPECT_EQ(list(1.5f), "   1.50000000    ");
  EXPECT_EQ(list(52.3f), "   52.2999992    ");
  EXPECT_EQ(list(1.0e-5f), "   9.99999975E-06");
  EXPECT_EQ(list(1.23456789e12f), "   1.23456795E+12");
  EXPECT_EQ(list(0.0f), "   0.00000000    ");
  EXPECT_EQ(list(-0.001f, -0.001f), "  -1.00000005E-03  -1.00000005E-03");
  EXPECT_EQ(list(0.5f), "  0.500000000    ");
  EXPECT_EQ(list(1e9f), "   1.00000000E+09");
  EXPECT_EQ(list(999999999.0f), "   1.00000000E+09");
  EXPECT_EQ(list(-0.0f), "  -0.00000000    ");
  EXPECT_EQ(list(1.5), "   1.5000000000000000     ");
  EXPECT_EQ(list(0.5), "  0.50000000000000000     ");
  EXPECT_EQ(list(1e-5), "   1.0000000000000001E-005");
  EXPECT_EQ(list(int64_t{5}), "                    5");
  EXPECT_EQ(list(3.0f, "x"), "   3.00000000     x");
}

}  // namespace
}  // namespace zirp::fmt
