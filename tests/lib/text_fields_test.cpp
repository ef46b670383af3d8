// Blank-padded text fields: trimming, blank fields, the first word and what
// follows it.
#include "lib/text_fields.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace zirp {
namespace {

TEST(TextFields, TrimsAndFirstWord) {
  struct Case {
    std::string_view text, left, right, word, rest;
  };
  const Case cases[] = {
      {"", "", "", "", ""},
      {"    ", "", "", "", ""},
      {"abc", "abc", "abc", "abc", ""},
      {"  a b  ", "a b  ", "  a b", "a", " b  "},
      {"img_??.cbf  extra", "img_??.cbf  extra", "img_??.cbf  extra", "img_??.cbf", "  extra"},
      {"\tx ", "\tx ", "\tx", "\tx", " "},  // only the blank is blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(trim_left(c.text), c.left);
    EXPECT_EQ(trim_right(c.text), c.right);
    EXPECT_EQ(trim(c.text), trim_left(c.right));
    EXPECT_EQ(is_blank(c.text), c.word.empty());
    std::string_view rest = "unset";
    EXPECT_EQ(first_word(c.text, &rest), c.word);
    EXPECT_EQ(rest, c.rest);
  }
}

}  // namespace
}  // namespace zirp
