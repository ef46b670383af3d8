// Run-time utilities: handles, clock, date, version, first word.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/file_units.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// The handle table outlives this test, so each handle taken here is given back before the end.
// freelun only reports the lowest free numbers and reserves none.
TEST(Runtime, FreeHandlesSkipOpenOnes) {
  std::array<int32_t, 3> u{};
  freelun(u);
  EXPECT_EQ(u, (std::array<int32_t, 3>{1, 2, 3}));
  std::array<int32_t, 3> again{};
  freelun(again);  // nothing reserved
  EXPECT_EQ(again, u);

  auto dir = std::filesystem::temp_directory_path();
  TextWriter a, b;
  ASSERT_TRUE(a.open((dir / "zirp_unit_a.txt").string(), 1));
  ASSERT_TRUE(b.open((dir / "zirp_unit_b.txt").string(), 2));
  EXPECT_FALSE(TextWriter().open((dir / "zirp_unit_c.txt").string(), 2));  // taken
  freelun(u);
  EXPECT_EQ(u, (std::array<int32_t, 3>{3, 4, 5}));
  EXPECT_TRUE(unit_is_open(1));
  a.close();
  EXPECT_FALSE(unit_is_open(1));
  freelun(u);
  EXPECT_EQ(u, (std::array<int32_t, 3>{1, 3, 4}));
  b.close();

  // Fewer free handles than asked: the missing entries are 0.
  std::vector<int> taken;
  // Needs 1 and 2 closed again by now. Taking 1 to kMaxUnit - 2 leaves just two handles free for a
  // request of three.
  for (int n = 1; n <= kMaxUnit - 2; ++n) {
    ASSERT_TRUE(connect_unit(n, nullptr));
    taken.push_back(n);
  }
  freelun(u);
  EXPECT_EQ(u, (std::array<int32_t, 3>{kMaxUnit - 1, kMaxUnit, 0}));
  EXPECT_FALSE(connect_unit(0, nullptr));
  EXPECT_FALSE(connect_unit(kMaxUnit + 1, nullptr));
  for (int n : taken) disconnect_unit(n);
  std::filesystem::remove(dir / "zirp_unit_a.txt");
  std::filesystem::remove(dir / "zirp_unit_b.txt");
}

TEST(Runtime, DateAndVersionTexts) {
  EXPECT_EQ(date_text(5, 3, 2022), " 5-Mar-2022");
  EXPECT_EQ(date_text(30, 12, 2022), "30-Dec-2022");
  EXPECT_EQ(date_text(1, 1, 1999), " 1-Jan-1999");
  EXPECT_EQ(date_text(-100, 3, 2022), "**-Mar-2022");  // a day or year that does not fit
  EXPECT_EQ(date_text(-5, 13, 12345), "-5-???" "-****");
  EXPECT_EQ(datum().size(), 11u);
  std::string v = vers();
  ASSERT_EQ(v.size(), 40u);
  EXPECT_EQ(v.substr(0, 12), "Mar 30, 2022");
  EXPECT_EQ(v.substr(12), std::string(28, ' '));
  EXPECT_EQ(built(), "20220330");
  EXPECT_EQ(banner_version(), "Mar 30, 2022  BUILT=20220330            ");
}

// fake_clock copies these on each call, so a test moves time by changing them between calls.
std::tm g_now{};
int g_ms = 0;
void fake_clock(std::tm& t, int& ms) {
  t = g_now;
  ms = g_ms;
}

TEST(Runtime, ClockAndElapsedTimeAcrossMidnight) {
  set_clock_source(fake_clock);
  g_now = {};
  g_now.tm_hour = 23;
  g_now.tm_min = 59;
  g_now.tm_sec = 58;
  g_ms = 500;
  g_now.tm_mday = 5;
  // tm_mon counts from 0 and tm_year from 1900, so 2 and 122 mean March 2022.
  g_now.tm_mon = 2;
  g_now.tm_year = 122;
  int32_t start = wctime();
  // (23 * 3600 + 59 * 60 + 58) * 1000 + 500 milliseconds since midnight.
  EXPECT_EQ(start, 86'398'500);
  EXPECT_EQ(datum(), " 5-Mar-2022");
  g_now.tm_hour = 0;
  g_now.tm_min = 0;
  g_now.tm_sec = 1;
  g_ms = 250;
  int32_t end = wctime();
  EXPECT_EQ(end, 1'250);  // just after midnight: a small value
  // The end is below the start, so one day is added: 1250 - 86398500 + 86400000 = 2750.
  EXPECT_EQ(elapsed_ms(start, end), 2'750);
  EXPECT_FLOAT_EQ(elapsed_seconds(start, end), 2.75f);
  EXPECT_EQ(elapsed_ms(1'000, 4'000), 3'000);
  // The clock source stays set after the test, so the fake one is removed here.
  set_clock_source(nullptr);
  int32_t now = wctime();
  EXPECT_GE(now, 0);
  EXPECT_LT(now, kMsPerDay);
}

TEST(Runtime, FirstWordOfAField) {
  struct Case {
    const char* text;
    int first, last, j1, j2;
  };
  // Columns count from 1. With no word found j2 is -1, and j1 is last + 1 for a blank field but
  // first when first is 0.
  const Case cases[] = {
      {"  AB CD", 1, 7, 3, 4},
      {"  AB CD", 5, 7, 6, 7},
      {"       ", 1, 7, 8, -1},
      {"  AB CD", 0, 7, 0, -1},
      {"  AB CD", 5, 4, 5, -1},
      {"  ABCD ", 1, 4, 3, 4},  // the word is cut at LAST
  };
  for (const auto& c : cases) {
    // No case expects -99, so an output left unwritten fails.
    int j1 = -99, j2 = -99;
    getstr(c.text, c.first, c.last, j1, j2);
    EXPECT_EQ(j1, c.j1) << c.text << " " << c.first;
    EXPECT_EQ(j2, c.j2) << c.text << " " << c.first;
  }
}

}  // namespace
}  // namespace zirp
