// Outside programs and their redirections: the input must be a regular
// file, and neither redirection may block on a FIFO (each call runs in a
// child with a deadline, so a blocking open fails the test instead of
// hanging it). `cat` stands in for a decompressor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/deadline_child.hpp"
#include "image/outside_command.hpp"
#include "image_test_files.hpp"

namespace zirp {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

TEST(OutsideCommand, RedirectionsOpenedWithoutBlocking) {
  struct Case {
    const char* what;
    const char* input;
    const char* output;
    int status;
    bool close_standard_input = false;  // the caller's descriptor 0 closed
  };
  const Case cases[] = {
      {"a regular file copied", "in.dat", "out.dat", 0},
      {"caller without standard input", "in.dat", "out.dat", 0, true},
      {"input a FIFO", "pipe", "out.dat", kCommandNotStarted},
      {"input a folder", "folder", "out.dat", kCommandNotStarted},
      {"input missing", "none.dat", "out.dat", kCommandNotStarted},
      {"output a FIFO nobody reads", "in.dat", "pipe", kCommandNotStarted},
      {"output in a missing folder", "in.dat", "none/out.dat", kCommandNotStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.path() / "in.dat", "image bytes");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    const std::string argv[] = {"cat"};
    const int child = test::in_child_with_deadline([&] {
      if (c.close_standard_input) ::close(0);
      EXPECT_EQ(outside_command_status(argv, dir.file(c.input), dir.file(c.output)), c.status);
    });
    EXPECT_EQ(child, 0);
    if (c.status == 0) {
      EXPECT_EQ(read_file(dir.path() / c.output), "image bytes");
    }
  }
}

}  // namespace
}  // namespace zirp
