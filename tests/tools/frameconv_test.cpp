// frameconv run as a user runs it: one line on standard input, the output
// decoded with CBFlib and compared with the pixels the test wrote; the
// messages, the exit status and the files left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/deadline_child.hpp"
#include "tool_fixtures.hpp"
#include "tools/frame_convert.hpp"

namespace zirp {
namespace {

using namespace test;

constexpr int kNx = 6, kNy = 4;

std::vector<int32_t> test_pixels() {
  std::vector<int32_t> px(kNx * kNy);
  for (int k = 0; k < kNx * kNy; ++k)
    px[static_cast<size_t>(k)] = k * k * 97 - (k % 5 == 0 ? 3 : 0);
  px[3] = -1;
  px[7] = 1999999999;
  return px;
}

// An SMV image of `type` (2-byte little-endian values when "unsigned_short").
std::string smv_image(const std::string& type, const std::vector<uint16_t>& values) {
  std::string s = "{\nHEADER_BYTES=512;\nDIM=2;\nBYTE_ORDER=little_endian;\nTYPE=" + type +
                  ";\nSIZE1=" + std::to_string(kNx) + ";\nSIZE2=" + std::to_string(kNy) + ";\n}\n";
  s.resize(512, ' ');
  for (uint16_t v : values) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
  }
  return s;
}

void expect_pixels(const ScratchDir& dir, const std::string& name, const std::vector<int32_t>& px) {
  const CbflibImage img = cbflib_read(dir.file(name));
  ASSERT_TRUE(img.ok) << name;
  EXPECT_EQ(img.nx, size_t{kNx});
  EXPECT_EQ(img.ny, size_t{kNy});
  EXPECT_EQ(img.pixels, px);
}

// Every way of naming an input: the output holds its pixels, nothing is
// printed, and no scratch file is left.
TEST(Frameconv, ConvertsOneImage) {
  std::vector<uint16_t> counts;
  for (int k = 0; k < kNx * kNy; ++k) counts.push_back(static_cast<uint16_t>(60000 - 1000 * k));
  const std::vector<int32_t> smv_pixels(counts.begin(), counts.end());
  struct Case {
    const char* what;
    const char* line;
    const char* input;  // as the test stores it
    bool gzip;          // stored as input + ".gz"
    bool smv;
    const char* output;
  };
  const Case cases[] = {
      {"CBF to CBF", "in.cbf out.cbf\n", "in.cbf", false, false, "out.cbf"},
      {"SMV to CBF, comment and extra words", "  in.img   out.cbf  more ! c\n", "in.img", false,
       true, "out.cbf"},
      {"found with .gz appended", "in.cbf out.cbf", "in.cbf", true, false, "out.cbf"},
      {"output named like the input less .gz", "x.gz x\n", "x", true, false, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.smv) {
      dir.write(c.input, smv_image("unsigned_short", counts));
    } else {
      write_image(dir, c.input, test_pixels(), kNx, kNy);
    }
    if (c.gzip) gzip_file(dir, c.input);
    dir.write("tmp", "the user's own file");
    const ToolRun run = run_tool("frameconv", dir, c.line);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    expect_pixels(dir, c.output, c.smv ? smv_pixels : test_pixels());
    EXPECT_TRUE(scratch_files(dir).empty());
    EXPECT_EQ(read_file(dir.file("tmp")), "the user's own file");
  }
}

// LIB= anywhere on the line; the names keep their order. Without a name
// template the plug-in serves image 0 of the named file, undecompressed.
TEST(Frameconv, PluginLibraryBeforeTheNames) {
  ScratchDir dir;
  test::FramesFile frames;
  frames.first = 0;
  frames.frames = 2;
  frames.tag = 5;
  test::write_frames(dir.path() / "frames.dat.gz", frames);
  const ToolRun run = run_tool("frameconv", dir, "LIB=" + test::kPlugin + " frames.dat out.cbf\n");
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<int32_t> px;
  for (int i = 0; i < kNx * kNy; ++i) px.push_back(test::pixel_value(5, 0, i));
  expect_pixels(dir, "out.cbf", px);
  EXPECT_TRUE(scratch_files(dir).empty());
}

// An output that is the input file, however it is spelt or linked (also the
// compressed form the input is read from), is refused before anything is
// read or written: the line names the output, every file keeps its bytes.
TEST(Frameconv, OutputThatIsTheInputIsRefused) {
  struct Case {
    const char* what;
    const char* line;
    const char* output;  // as the line gives it
  };
  const Case cases[] = {
      {"same name", "in.cbf in.cbf\n", "in.cbf"},
      {"./ spelling", "in.cbf ./in.cbf\n", "./in.cbf"},
      {"folder link spelling", "in.cbf here/in.cbf\n", "here/in.cbf"},
      {"symbolic link to the input", "in.cbf sym.cbf\n", "sym.cbf"},
      {"hard link to the input", "hard.cbf in.cbf\n", "in.cbf"},
      {"compressed input named as found", "x.gz x.gz\n", "x.gz"},
      {"compressed form the input is read from", "x x.gz\n", "x.gz"},
      {"name of an input read from its compressed form", "x ./x\n", "./x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_image(dir, "in.cbf", test_pixels(), kNx, kNy);
    write_image(dir, "x", test_pixels(), kNx, kNy);
    gzip_file(dir, "x");
    std::filesystem::create_directory_symlink(".", dir.path() / "here");
    std::filesystem::create_symlink("in.cbf", dir.path() / "sym.cbf");
    std::filesystem::create_hard_link(dir.path() / "in.cbf", dir.path() / "hard.cbf");
    const auto before = folder_files(dir);
    const ToolRun run = run_tool("frameconv", dir, c.line);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines,
              std::vector<std::string>{"  !!! ERROR !!! NAME CLASH FOR FILE " +
                                       std::string(c.output)});
    EXPECT_EQ(folder_files(dir), before);
  }
}

// An input named like a compressed image that is a FIFO ends the run at
// once with its message, as a plain FIFO does (the run has a deadline:
// should the lookup block on the FIFO again, the test fails, not hangs).
TEST(Frameconv, FifoInputEndsTheRun) {
  struct Case {
    const char* what;
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"FIFO named .gz", "img.cbf.gz out.cbf\n", "  Input file not specified"},
      {"FIFO found as the .gz form", "img.cbf out.cbf\n", "  Input file not specified"},
      {"plain FIFO", "pipe.cbf out.cbf\n", "  Cannot access input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("img.cbf.gz").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("pipe.cbf").c_str(), 0600), 0);
    const int child = in_child_with_deadline([&] {
      const ToolRun run = run_tool("frameconv", dir, c.line);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.lines, std::vector<std::string>{c.message});
    });
    EXPECT_EQ(child, 0);
    EXPECT_FALSE(dir.exists("out.cbf"));
    EXPECT_TRUE(scratch_files(dir).empty());
  }
}

// Each failure: its message, a non-zero status, no output file, no scratch.
TEST(Frameconv, FailuresSayWhyAndWriteNothing) {
  struct Case {
    const char* what;
    std::string line;
    const char* message;
    const char* extra = nullptr;  // a file "stop", a folder "dir.cbf", or "gzip" junk.bin
  };
  const Case cases[] = {
      {"input name only", "in.cbf\n", "  Input file not specified"},
      {"no line at all", "", "  Input file not specified"},
      {"input missing", "gone.cbf out.cbf\n", "  Input file not specified"},
      {"stop file", "in.cbf out.cbf\n", "  Input file not specified", "stop"},
      {"LIB= without a path", "in.cbf out.cbf LIB= ! none\n", "  Unknown input file format"},
      {"no format", "junk.bin out.cbf\n", "  Unknown input file format"},
      {"no format, compressed", "junk.bin out.cbf\n", "  Unknown input file format", "gzip"},
      {"pixel encoding not supported", "byte.img out.cbf\n", "  Unknown input file format"},
      {"input cannot be read", "dir.cbf out.cbf\n", "  Cannot access input file", "dir.cbf"},
      {"output cannot be written", "in.cbf none/out.cbf\n", "  Cannot write tempfile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_image(dir, "in.cbf", test_pixels(), kNx, kNy);
    dir.write("junk.bin", std::string(20000, 'j'));
    dir.write("byte.img", smv_image("unsigned_char", {}) + std::string(kNx * kNy, '\1'));
    if (c.extra != nullptr && std::string(c.extra) == "stop") dir.write("stop", "");
    if (c.extra != nullptr && std::string(c.extra) == "dir.cbf")
      std::filesystem::create_directory(dir.path() / "dir.cbf");
    if (c.extra != nullptr && std::string(c.extra) == "gzip") gzip_file(dir, "junk.bin");
    const ToolRun run = run_tool("frameconv", dir, c.line);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, std::vector<std::string>{c.message});
    EXPECT_FALSE(dir.exists("out.cbf"));
    EXPECT_TRUE(scratch_files(dir).empty());
  }
}

TEST(Frameconv, NamesAndLibraryOfTheLine) {
  struct Case {
    const char* line;
    const char* input;
    const char* output;
    bool library_given;
    const char* library;
  };
  const Case cases[] = {
      {"a b", "a", "b", false, ""},
      {"  a   b  c", "a", "b", false, ""},
      {"LIB=/x/p.so a b", "a", "b", true, "/x/p.so"},
      {"a LIB= /x/p.so b", "a", "b", true, "/x/p.so"},
      {"a b LIB=/x/p.so", "a", "b", true, "/x/p.so"},
      {"a ! b", "a", "", false, ""},
      {"a b LIB=", "a", "b", true, ""},
      {"aLIB=x b", "aLIB=x", "b", false, ""},
      {"", "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ConversionLine l = parse_conversion_line(c.line);
    EXPECT_EQ(l.input, c.input);
    EXPECT_EQ(l.output, c.output);
    EXPECT_EQ(l.library_given, c.library_given);
    EXPECT_EQ(l.library, c.library);
  }
  // Only the first 1023 characters count.
  const ConversionLine cut = parse_conversion_line(std::string(1021, 'a') + " bcd");
  EXPECT_EQ(cut.output, "b");
}

}  // namespace
}  // namespace zirp
