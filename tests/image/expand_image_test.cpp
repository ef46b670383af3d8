// Image file lookup and decompression: the suffix order, waiting with an
// injected sleep, the stop file, the HDF5 converter command (a stand-in
// script on PATH), failed commands, hostile file names and concurrent
// decompression. Runs in a scratch working directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "image/expand_image.hpp"
#include "image/generic_plugin.hpp"
#include "support/deadline_child.hpp"
#include "image_test_files.hpp"

namespace zirp {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// Writes `content` compressed with `tool` (gzip, bzip2, xz, compress) to
// `path`; the shell sees only fixed names.
void write_compressed(const std::string& path, const std::string& tool, const std::string& content) {
  write_file("plain.src", content);
  std::string cmd = tool + " -c < plain.src > packed.src";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  fs::remove("plain.src");
  fs::rename("packed.src", path);
}

std::string bytes_of_broken_gzip() { return test::bytes({0x1F, 0x8B, 0x08, 0x00}) + "not deflate data"; }

class ExpandImage : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  // name + suffix holding `content` compressed with `tool`.
  void make(const std::string& name, const std::string& tool, const std::string& suffix,
            const std::string& content) {
    write_compressed(name + suffix, tool, content);
  }

  ScratchDir dir_;
  fs::path old_cwd_;
};

TEST_F(ExpandImage, PlainFileNeedsNoCommand) {
  write_file("img_0001.cbf", "plain");
  make("img_0001.cbf", "gzip", ".gz", "gz");
  std::string act;
  EXPECT_EQ(expandimage(0, "  img_0001.cbf  ", "scratch.tmp", act), 0);
  EXPECT_EQ(act, "img_0001.cbf");
  EXPECT_FALSE(fs::exists("scratch.tmp"));
}

TEST_F(ExpandImage, SuffixesTriedInOrder) {
  // Every compressed form present, each with its own content; removing them
  // from the front shows the order "", .Z, .z, .gz, .bz2, .xz.
  const std::pair<const char*, const char*> forms[] = {
      {".Z", "compress -f"}, {".z", "gzip"}, {".gz", "gzip"}, {".bz2", "bzip2"}, {".xz", "xz"}};
  for (auto [suffix, tool] : forms) make("f.cbf", tool, suffix, std::string("content") + suffix);
  for (auto [suffix, tool] : forms) {
    std::string act;
    ASSERT_EQ(expandimage(0, "f.cbf", "scratch.tmp", act), 0) << suffix;
    EXPECT_EQ(act, "scratch.tmp");
    EXPECT_EQ(read_file("scratch.tmp"), std::string("content") + suffix);
    fs::remove(std::string("f.cbf") + suffix);
  }
  std::string act;
  EXPECT_EQ(expandimage(0, "f.cbf", "scratch.tmp", act), -1);
  EXPECT_EQ(act, "f.cbf.xz");  // the last name tried
}

TEST_F(ExpandImage, CompressedNameGivenDirectly) {
  make("img.cbf", "bzip2", ".bz2", "bz2 data");
  std::string act;
  EXPECT_EQ(expandimage(0, "img.cbf.bz2", "s.tmp", act), 0);
  EXPECT_EQ(act, "s.tmp");
  EXPECT_EQ(read_file("s.tmp"), "bz2 data");
}

TEST_F(ExpandImage, WaitsWithInjectedSleep) {
  int sleeps = 0;
  std::string act;
  EXPECT_EQ(expandimage(3, "never.cbf", "s.tmp", act, [&] { ++sleeps; }), -1);
  EXPECT_EQ(sleeps, 3);  // four looks, three sleeps
  sleeps = 0;
  EXPECT_EQ(expandimage(0, "never.cbf", "s.tmp", act, [&] { ++sleeps; }), -1);
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(expandimage(-5, "never.cbf", "s.tmp", act, [&] { ++sleeps; }), -1);
  EXPECT_EQ(sleeps, 0);

  // The image appears (compressed) during the second sleep.
  sleeps = 0;
  auto appear = [&] {
    if (++sleeps == 2) make("late.cbf", "xz", ".xz", "late");
  };
  EXPECT_EQ(expandimage(10, "late.cbf", "s.tmp", act, appear), 0);
  EXPECT_EQ(sleeps, 2);
  EXPECT_EQ(read_file("s.tmp"), "late");
}

TEST_F(ExpandImage, StopFileEndsAtOnce) {
  write_file("here.cbf", "x");
  write_file("stop", "");
  int sleeps = 0;
  std::string act;
  EXPECT_EQ(expandimage(0, "here.cbf", "s.tmp", act, [&] { ++sleeps; }), -1);
  EXPECT_EQ(expandimage(5, "missing.cbf", "s.tmp", act, [&] { ++sleeps; }), -1);
  EXPECT_EQ(sleeps, 0);
  // A stop file that appears while waiting ends the wait at the next look.
  fs::remove("stop");
  EXPECT_EQ(expandimage(5, "missing.cbf", "s.tmp", act, [&] { write_file("stop", ""); ++sleeps; }),
            -1);
  EXPECT_EQ(sleeps, 1);
}

TEST_F(ExpandImage, BlankName) {
  std::string act = "old";
  EXPECT_EQ(expandimage(3, "    ", "s.tmp", act, [] { FAIL(); }), -1);
  EXPECT_EQ(act, "");
  EXPECT_EQ(expandimage(3, "", "s.tmp", act, [] { FAIL(); }), -1);
}

// A failed command never leaves the previous image in the scratch file.
TEST_F(ExpandImage, FailedDecompressionGivesNoFile) {
  write_file("s.tmp", "previous image");
  write_file("bad.cbf.gz", bytes_of_broken_gzip());
  std::string act;
  EXPECT_EQ(expandimage(0, "bad.cbf", "s.tmp", act), -1);
  EXPECT_FALSE(fs::exists("s.tmp") && read_file("s.tmp") == "previous image");
  // A scratch file that cannot be created.
  make("ok.cbf", "gzip", ".gz", "ok");
  EXPECT_EQ(expandimage(0, "ok.cbf", "no-such-dir/s.tmp", act), -1);
}

// A compressed name that is a FIFO or a folder is an unreadable image at
// once: neither waited on like a missing image nor left blocking the
// decompressor's input (the call runs in a child with a deadline, so a
// return of that fault fails the test instead of hanging it).
TEST_F(ExpandImage, SpecialFileNamedLikeACompressedImageIsUnreadable) {
  struct Case {
    const char* what;
    const char* file;  // made as a FIFO, or a folder when it ends in "/"
    const char* name;  // looked up
  };
  const Case cases[] = {
      {"FIFO found as the .gz form", "a.cbf.gz", "a.cbf"},
      {"FIFO named directly", "b.cbf.gz", "b.cbf.gz"},
      {"FIFO .bz2", "c.cbf.bz2", "c.cbf"},
      {"FIFO .xz", "d.cbf.xz", "d.cbf"},
      {"FIFO .Z", "e.cbf.Z", "e.cbf"},
      {"folder .gz", "f.cbf.gz/", "f.cbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.file;
    if (file.ends_with('/')) {
      fs::create_directory(file);
    } else {
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    }
    const int child = test::in_child_with_deadline([&] {
      int sleeps = 0;
      std::string act;
      EXPECT_EQ(expandimage(5, c.name, "s.tmp", act, [&] { ++sleeps; }), -1);
      EXPECT_EQ(sleeps, 0);
      EXPECT_FALSE(fs::exists("s.tmp"));
    });
    EXPECT_EQ(child, 0);
  }
}

TEST_F(ExpandImage, HostileNameHasNoSideEffect) {
  const std::string name = "a b;$(touch pwned)`touch pwned2` 'q\" & x|y>z.cbf";
  make(name, "gzip", ".gz", "safe");
  const std::string scratch = "s $(touch pwned3);'.tmp";
  std::string act;
  ASSERT_EQ(expandimage(0, name, scratch, act), 0);
  EXPECT_EQ(act, scratch);
  EXPECT_EQ(read_file(scratch), "safe");
  for (const char* f : {"pwned", "pwned2", "pwned3", "z.cbf", "y"}) EXPECT_FALSE(fs::exists(f)) << f;
}

TEST_F(ExpandImage, ConcurrentDecompression) {
  constexpr int kThreads = 8;
  std::string big(200000, 'x');
  for (int t = 0; t < kThreads; ++t) {
    std::string content = std::to_string(t) + big + std::to_string(t);
    const char* tool = t % 3 == 0 ? "gzip" : t % 3 == 1 ? "bzip2" : "xz";
    const char* suffix = t % 3 == 0 ? ".gz" : t % 3 == 1 ? ".bz2" : ".xz";
    make("img_" + std::to_string(t) + ".cbf", tool, suffix, content);
  }
  std::vector<int32_t> ier(kThreads, 99);
  std::vector<std::string> act(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ier[t] = expandimage(0, "img_" + std::to_string(t) + ".cbf",
                           "scratch_" + std::to_string(t) + ".tmp", act[t]);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(ier[t], 0);
    EXPECT_EQ(act[t], "scratch_" + std::to_string(t) + ".tmp");
    EXPECT_EQ(read_file(act[t]), std::to_string(t) + big + std::to_string(t));
  }
}

// The converter stand-in writes its arguments into the scratch file.
class ExpandHdf5 : public ExpandImage {
 protected:
  void SetUp() override {
    ExpandImage::SetUp();
    fs::create_directory("bin");
    write_file("bin/H5ToKvo", "#!/bin/sh\nprintf '%s|' \"$@\" > \"$3\"\n");
    fs::permissions("bin/H5ToKvo", fs::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((dir_.path() / "bin").string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    ExpandImage::TearDown();
  }
  std::string old_path_;
};

TEST_F(ExpandHdf5, ConverterCommand) {
  std::string act;
  // No existence test for .h5 names.
  ASSERT_EQ(expandimage(0, " frames/lys_000012.h5 ", "s.tmp", act), 0);
  EXPECT_EQ(act, "s.tmp");
  EXPECT_EQ(read_file("s.tmp"), "frames/lys_master.h5|000012|s.tmp|");
  ASSERT_EQ(expandimage(0, "scan_000003.h5", "s 2.tmp", act), 0);
  EXPECT_EQ(read_file("s 2.tmp"), "scan_master.h5|000003|s 2.tmp|");
  // Exactly six characters before ".h5": an empty prefix.
  ASSERT_EQ(expandimage(0, "000007.h5", "s.tmp", act), 0);
  EXPECT_EQ(read_file("s.tmp"), "master.h5|000007|s.tmp|");
  // A name that begins with "-" reaches the converter as a path, never as
  // something it could take for an option.
  ASSERT_EQ(expandimage(0, "-x_000012.h5", "s.tmp", act), 0);
  EXPECT_EQ(read_file("s.tmp"), "./-x_master.h5|000012|s.tmp|");
}

TEST_F(ExpandHdf5, ShortNameOrMissingConverterFails) {
  write_file("s.tmp", "previous image");
  std::string act;
  EXPECT_EQ(expandimage(0, "12.h5", "s.tmp", act), -1);
  EXPECT_EQ(expandimage(0, ".h5", "s.tmp", act), -1);
  fs::remove("bin/H5ToKvo");
  EXPECT_EQ(expandimage(0, "scan_000003.h5", "s.tmp", act), -1);
  EXPECT_FALSE(fs::exists("s.tmp"));
}

// With a plug-in library the name is handed on unchanged and nothing runs
// (in a child process: the library setting lasts for the process).
TEST_F(ExpandHdf5, PluginLibraryPassesNamesOn) {
  auto child = [this] {
    generic_data_plugin::set_library("/no/such/plugin.so");
    make("c.cbf", "gzip", ".gz", "gz");
    std::string a1, a2;
    bool ok = expandimage(0, "x_000003.h5", "s.tmp", a1) == 0 && a1 == "x_000003.h5" &&
              expandimage(0, "c.cbf", "s.tmp", a2) == 0 && a2 == "c.cbf.gz" &&
              !fs::exists("s.tmp");
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zirp
