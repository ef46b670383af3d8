// Names compared as files: other spellings, symbolic links and hard links
// of one file are the same file, for files that exist and for names of
// files not yet created; different files, and empty names, are not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <unordered_set>

#include "lib/keyword_line.hpp"
#include "lib/same_file.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

TEST(SameFile, SpellingsAndLinksOfOneFile) {
  test::ScratchDir dir(true);
  dir.write("KPARM.ZIRP", "x");
  dir.write("other", "x");
  std::filesystem::create_directory("sub");
  ASSERT_EQ(::symlink("KPARM.ZIRP", "soft"), 0);
  ASSERT_EQ(::link("KPARM.ZIRP", "hard"), 0);
  ASSERT_EQ(::symlink(".", "here"), 0);
  const std::string abs = (std::filesystem::current_path() / "KPARM.ZIRP").string();
  struct Case {
    const char* a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"KPARM.ZIRP", "KPARM.ZIRP", true},
      {"KPARM.ZIRP", "./KPARM.ZIRP", true},
      {"KPARM.ZIRP", "sub/../KPARM.ZIRP", true},
      {"KPARM.ZIRP", abs, true},
      {"KPARM.ZIRP", "soft", true},
      {"KPARM.ZIRP", "hard", true},
      {"KPARM.ZIRP", "here/KPARM.ZIRP", true},
      {"KPARM.ZIRP", "other", false},
      {"KPARM.ZIRP", "kparm.zirp", false},
      {"KPARM.ZIRP", "", false},
      {"", "", false},
      // Names of files not yet created.
      {"new.hkl", "./new.hkl", true},
      {"new.hkl", "sub/../new.hkl", true},
      {"new.hkl", "here/new.hkl", true},
      {"new.hkl", "sub/new.hkl", false},
      {"new.hkl", "KPARM.ZIRP", false},
      {"nodir/new.hkl", "./nodir/new.hkl", true},
      {"nodir/new.hkl", "nodir/../nodir/new.hkl", true},
      {"nodir/new.hkl", "new.hkl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
    EXPECT_EQ(same_file(c.b, c.a), c.same);
  }
}

TEST(SameFile, IdentitiesFindRepeatsInASet) {
  test::ScratchDir dir(true);
  dir.write("a.cbf", "x");
  dir.write("b.cbf", "x");
  std::unordered_set<FileIdentity, FileIdentityHash> seen;
  EXPECT_TRUE(seen.insert(file_identity("a.cbf")).second);
  EXPECT_TRUE(seen.insert(file_identity("b.cbf")).second);
  EXPECT_TRUE(seen.insert(file_identity("missing.cbf")).second);
  EXPECT_FALSE(seen.insert(file_identity("./a.cbf")).second);
  EXPECT_FALSE(seen.insert(file_identity("./missing.cbf")).second);
}

// The line buffer of the keyword readers: a tab is a blank, and text lost
// beyond the 511 characters read is reported unless it is a comment.
TEST(KeywordLineBuffer, TabsAndTextBeyondTheLastColumn) {
  const KeywordLine tabbed("POSTREFINE=\tCELL\tBEAM");
  EXPECT_EQ(tabbed.find_keyword("POSTREFINE="), 13);
  EXPECT_EQ(std::string(tabbed.columns(13)), " CELL BEAM");
  EXPECT_EQ(KeywordLine("\tNX= 5").find_keyword("NX="), 6);

  const std::string pad(482, ' ');
  struct Case {
    std::string line;
    bool too_long;
  };
  const Case cases[] = {
      {pad + "FRACTION_OF_POLARIZATION= 0.95", true},   // its "5" is character 512
      {pad.substr(1) + "FRACTION_OF_POLARIZATION= 0.95", false},  // ends at character 511
      {std::string(600, ' ') + "NX= 5", true},
      {"NX= 5 !" + std::string(600, 'c'), false},          // a long comment
      {"NX= 5" + std::string(600, ' '), false},            // trailing blanks
      {"NX= 5" + std::string(600, ' ') + "\t", false},
      {"NX= 5" + std::string(600, ' ') + "! note", false},
      {"NX= 5" + std::string(600, ' ') + "x ! note", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    EXPECT_EQ(KeywordLine(c.line).too_long(), c.too_long);
  }
}

}  // namespace
}  // namespace zirp
