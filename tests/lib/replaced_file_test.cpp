// Result files that replace their previous versions together: nothing is
// replaced before the set is put in place, a set abandoned or dropped
// replaces nothing and leaves no temporary file, a directory is refused as
// a target, and a rename that fails names its target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/replaced_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

using test::read_file;

// Writes `text` to `name` through a ReplacedFile handed to `set`.
bool write_into(ReplacedFileSet& set, const std::string& name, const std::string& text) {
  ReplacedFile f;
  if (!f.open(name, 0)) return false;
  f.out().write(text);
  return f.complete(set);
}

bool has_temporary_files() {
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().extension() == ".new") return true;
  return false;
}

TEST(ReplacedFileSet, ReplacesItsFilesTogetherOrNotAtAll) {
  const std::vector<std::string> names{"a.txt", "b.txt", "c.txt"};
  enum class End { Commit, Abandon, Drop, RenameFails };
  for (const End end : {End::Commit, End::Abandon, End::Drop, End::RenameFails}) {
    SCOPED_TRACE(static_cast<int>(end));
    test::ScratchDir dir(true);
    for (const std::string& n : names) dir.write(n, "previous " + n);
    {
      ReplacedFileSet set;
      for (const std::string& n : names) ASSERT_TRUE(write_into(set, n, "new " + n));
      for (const std::string& n : names) EXPECT_EQ(read_file(n), "previous " + n) << "replaced early";
      std::string failed;
      switch (end) {
        case End::Commit:
          EXPECT_TRUE(set.commit(failed));
          EXPECT_TRUE(set.empty());
          for (const std::string& n : names) EXPECT_EQ(read_file(n), "new " + n);
          break;
        case End::Abandon:
          set.abandon();
          break;
        case End::Drop:
          break;
        case End::RenameFails:
          // b.txt became a folder after its new version was written.
          std::filesystem::remove("b.txt");
          std::filesystem::create_directories("b.txt/x");
          EXPECT_FALSE(set.commit(failed));
          EXPECT_EQ(std::filesystem::path(failed).filename(), "b.txt");
          EXPECT_EQ(read_file("a.txt"), "new a.txt");
          EXPECT_EQ(read_file("c.txt"), "previous c.txt");
          break;
      }
    }
    if (end == End::Abandon || end == End::Drop) {
      for (const std::string& n : names) EXPECT_EQ(read_file(n), "previous " + n);
    }
    EXPECT_FALSE(has_temporary_files());
  }
}

// A folder as the target is refused before anything is written.
TEST(ReplacedFileSet, FolderTargetRefused) {
  test::ScratchDir dir(true);
  std::filesystem::create_directory("out");
  ReplacedFileSet set;
  EXPECT_FALSE(write_into(set, "out", "text"));
  EXPECT_TRUE(set.empty());
  EXPECT_TRUE(std::filesystem::is_empty("out"));
  EXPECT_FALSE(has_temporary_files());
}

}  // namespace
}  // namespace zirp
