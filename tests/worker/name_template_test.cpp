// Image names from a template: a table of templates and numbers, more places
// than eight, the recorded "?" columns, and concurrent callers.
#include "worker/name_template.hpp"
#include "image/generic_plugin.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace zirp {
namespace {

struct NameCase {
  const char* name_template;
  int32_t number;
  const char* expected;  // "" = no name can be made
};

TEST(Getnam, TemplatesAndNumbers) {
  const NameCase cases[] = {
      {"data/img_????.cbf", 7, "data/img_0007.cbf"},
      {"data/img_????.cbf", 9999, "data/img_9999.cbf"},
      {"data/img_????.cbf", 10000, ""},
      {"data/img_????.cbf", -1, ""},
      {"img_???.cbf", 5, "img_005.cbf"},
      {"img_????.cbf", 12345, ""},
      {"img_???.cbf", 0, "img_000.cbf"},
      {"a_??_b_??.cbf", 3, "a_03_b_??.cbf"},      // only the first run is replaced
      {"img.cbf", 1, ""},                         // no "?"
      {"img.cbf run_??", 1, ""},                  // "?" only in a second word
      {"  img_??.cbf  extra", 12, "img_12.cbf"},  // first word only
      {"????????", 99999999, "99999999"},
      {"????????", 100000000, ""},
      {"??????????", 100000000, ""},      // too large whatever the places
      {"??????????", 123, "0000000123"},  // more than eight places
      {"x_????????????.h5", 99999999, "x_000099999999.h5"},
      {"?", 5, ""},  // one-character word in column 1
      {" ?", 5, "5"},
      {"??", 5, "05"},
      {"", 1, ""},
      {"    ", 1, ""},
      {"/abs/path/?????", 42, "/abs/path/00042"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(getnam(c.number, c.name_template), c.expected)
        << "template \"" << c.name_template << "\" number " << c.number;
  }
}

// The first successful call records the columns of its template's "?" run;
// later calls with other templates change nothing. Run in a child process,
// so that it is the process's first name.
TEST(GetnamDeathTest, RecordsColumnsOfFirstName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = generic_data_plugin::template_positions().first == 0 && generic_data_plugin::template_positions().last == 0;
        ok = ok && getnam(1, "img.cbf").empty();  // no name: nothing recorded
        ok = ok && generic_data_plugin::template_positions().first == 0;
        ok = ok && getnam(12, "  img_??.cbf  extra") == "img_12.cbf";
        ok = ok && getnam(3, "other_?????.cbf") == "other_00003.cbf";
        generic_data_plugin::TemplatePositions p = generic_data_plugin::template_positions();
        ok = ok && p.first == 7 && p.last == 8;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Eight threads make names at once: each name equals the one written by
// printf, and the recorded columns are those of one of the templates,
// never a mix of two.
TEST(GetnamDeathTest, ConcurrentCallersAgree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        constexpr int kNumbers = 20000;
        std::vector<int> mismatches(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([t, &mismatches] {
            // Thread t: a prefix of t + 1 characters, then five places.
            const std::string prefix(static_cast<size_t>(t) + 1, 'a' + static_cast<char>(t));
            const std::string tmpl = prefix + "?????.cbf";
            for (int n = 0; n < kNumbers; ++n) {
              char want[64];
              std::snprintf(want, sizeof want, "%s%05d.cbf", prefix.c_str(), n);
              if (getnam(n, tmpl) != want) ++mismatches[static_cast<size_t>(t)];
            }
          });
        }
        for (auto& th : threads) th.join();
        bool ok = true;
        for (int m : mismatches) ok = ok && m == 0;
        generic_data_plugin::TemplatePositions p = generic_data_plugin::template_positions();
        ok = ok && p.first >= 2 && p.first <= kThreads + 1 && p.last == p.first + 4;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zirp
