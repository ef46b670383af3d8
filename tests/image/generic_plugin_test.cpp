// The GENERIC reader and the plug-in module, driven through the example
// plug-in (build/plugins/). A plug-in is loaded once per process and never
// unloaded, so every test that sets a library runs in a forked child with a
// fresh module state; the child's standard output comes back as text, and a
// failed expectation in the child shows in it and in its exit status.
//
// Fixture files are written here: pixel i of frame f of a file tagged t is
// t*1000000 + f*1000 + i, so a frame read back shows where it came from.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/text_lines.hpp"
#include "image/format_readers.hpp"
#include "image/generic_frame_name.hpp"
#include "image/generic_plugin.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"
#include "image/plugin_test_support.hpp"

namespace zirp {
namespace {

namespace fs = std::filesystem;
namespace gdp = generic_data_plugin;
using namespace test;

// Result of one generic_getfrm call, kept together so that a test can check the code, the header
// and the pixels of the same call.
struct Read {
  int32_t ier = 0;
  ImageHeader header;
  std::vector<int32_t> pixels;
};

// generic_getfrm with an array of `npix` pixels (0: header only).
Read read(std::string_view name, size_t npix) {
  Read r;
  // The fill value marks pixels the reader never wrote; untouched() looks for it after a refused
  // call. With npix 0 the span is empty, which asks for the header alone.
  r.pixels.assign(npix, kPluginUntouched);
  r.ier = generic_getfrm(name, r.pixels, r.header);
  return r;
}

// Compares the first n pixels with the fixture pattern, so a wrong file, frame or pixel order all
// show: tag 1, frame 17, pixel 5 must be 1017005. The default n is the 6 x 4 fixture image.
bool holds_frame(const std::vector<int32_t>& px, int tag, int frame, int n = 24) {
  // Without this an empty or short array would be read past its end.
  if (static_cast<int>(px.size()) < n) return false;
  for (int i = 0; i < n; ++i)
    if (px[i] != pixel_value(tag, frame, i)) return false;
  return true;
}

// True for an empty array as well, so it says something only about calls that were given pixels.
bool untouched(const std::vector<int32_t>& px) {
  for (int32_t v : px)
    if (v != kPluginUntouched) return false;
  return true;
}

// Counts occurrences of what in text. The search goes on one character after each hit, so
// overlapping hits count separately.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}


// Each test works in a directory of its own; children change into it.
class GenericPlugin : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test programs running side by side out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("zirp_generic_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs body in a forked child whose working directory is dir_, so relative names in body mean
  // the fixture files while the parent's directory stays as it was. Variables changed in body do
  // not change in the parent; results come back through the child's output and exit status.
  Child run(const std::function<void()>& body) {
    return in_child([&] {
      fs::current_path(dir_);
      body();
    });
  }
  fs::path dir_;
};

TEST(GenericFrameName, NumberAndDataSet) {
  struct Case {
    const char* name;
    // First and last character of the number in the name, counted from 1 and both included; {}
    // means that none are recorded.
    gdp::TemplatePositions positions;
    bool ok;
    int32_t number;
    const char* digits;
    const char* data_set;
  };
  // An .h5 name takes its last six characters before the suffix as the number, and "master.h5"
  // replaces them in the data set name: "s_,00017.h5" splits into "s_" and ",00017". Other names
  // keep their own name as data set and use the positions: 6 to 11 of "frame000042.cbf" is
  // "000042". No positions means number 0 and ok, but positions past the end of the name, as 8 to
  // 11 in "fr.cbf", are a failure with no digits.
  const Case cases[] = {
      {"scan_000017.h5", {}, true, 17, "000017", "scan_master.h5"},
      {"/data/run_2/lys_000003.h5", {}, true, 3, "000003", "/data/run_2/lys_master.h5"},
      {"frame000042.cbf", {6, 11}, true, 42, "000042", "frame000042.cbf"},
      {"scan_000017.h5", {6, 11}, true, 17, "000017", "scan_master.h5"},
      {"img_0001.cbf", {}, true, 0, "", "img_0001.cbf"},
      {"scan_00x017.h5", {}, false, 0, "00x017", "scan_master.h5"},
      {"s_,00017.h5", {}, false, 0, ",00017", "s_master.h5"},
      {"x.h5", {}, false, 0, "x", "master.h5"},
      {"frame0a0042.cbf", {6, 11}, false, 0, "0a0042", "frame0a0042.cbf"},
      {"fr.cbf", {8, 11}, false, 0, "", "fr.cbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gdp::FrameNumber f = gdp::frame_number(c.name, c.positions);
    EXPECT_EQ(f.ok, c.ok);
    EXPECT_EQ(f.number, c.number);
    EXPECT_EQ(f.digits, c.digits);
    EXPECT_EQ(gdp::data_set_name(c.name), c.data_set);
  }
  EXPECT_EQ(trim_right("scan_000017.h5   "), "scan_000017.h5");
}

// This process never sets a library: the reader answers -3 at once.
TEST(GenericPluginNoLibrary, AnswersNotThisFormatSilently) {
  // The order of the tests does not matter here, because the others set their library in forked
  // children and leave this process alone. The 7 in the header and the 99 in the status are
  // markers that must survive the calls.
  ImageHeader h;
  h.nx = 7;
  std::vector<int32_t> px(4, kPluginUntouched);
  testing::internal::CaptureStdout();
  EXPECT_EQ(generic_getfrm("scan_000001.h5", px, h), kImageNotFormat);
  EXPECT_EQ(generic_getfrm("img.cbf", {}, h), kImageNotFormat);
  int32_t status = 99;
  gdp::generic_close(status);  // nothing open: nothing happens
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(status, 99);
  EXPECT_EQ(h.nx, 7);
  EXPECT_TRUE(untouched(px));
}

TEST_F(GenericPlugin, MissingLibraryIsReportedAndRetried) {
  const std::string lib = (dir_ / "no_such_plugin.so").string();
  Child c = run([&] {
    gdp::set_library(lib);
    // A pixel call and then a header-only call: both must attempt the opening, and both turn the
    // module's -2 into "not this format".
    EXPECT_EQ(read("img.zpf", 24).ier, kImageNotFormat);
    EXPECT_EQ(read("img.zpf", 0).ier, kImageNotFormat);
  });
  ASSERT_EQ(c.status, 0) << c.out;
  std::vector<std::string> l = lines_of(c.out);
  ASSERT_EQ(l.size(), 14u) << c.out;
  for (size_t k : {0u, 7u}) {  // the retry runs the same opening again
    EXPECT_EQ(l[k + 0], " [generic_data_plugin] - INFO - generic_open");
    EXPECT_EQ(l[k + 1], "       + library          = <" + lib + ">");
    EXPECT_EQ(l[k + 2], "       + template_name    = <img.zpf>");
    EXPECT_EQ(l[k + 3], "       + dll_filename     = <" + lib + ">");
    EXPECT_EQ(l[k + 4], "       + image_data_filename   = <img.zpf>");
    // Only the start of the line is compared, because the system's own error text follows the
    // library name.
    EXPECT_EQ(l[k + 5].rfind(" [generic_data_plugin] - ERROR - Cannot open Handle: " + lib, 0),
              0u);
    EXPECT_EQ(l[k + 6], " generic_getfrm: could not open " + lib + " ier=          -2");
  }
}

TEST_F(GenericPlugin, LibraryWithoutCloseEntryIsRefused) {
  write_frames(dir_ / "img.zpf", {});
  Child c = run([&] {
    gdp::set_library(kPluginNoClose);
    // The first call loads the library and fails on the missing entry with -3; the second stops at
    // the handle still held with -1. The reader answers both with the same code, so the difference
    // shows in the output alone.
    EXPECT_EQ(read("img.zpf", 24).ier, kImageNotFormat);
    EXPECT_EQ(read("img.zpf", 24).ier, kImageNotFormat);
  });
  ASSERT_EQ(c.status, 0) << c.out;
  // One lookup error for two calls: the second attempt ends before any symbol is looked up again.
  EXPECT_EQ(count(c.out, "ERROR in DLSym"), 1) << c.out;
  EXPECT_NE(c.out.find("\n [generic_data_plugin] - ERROR in DLSym(handle,'plugin_close'): "),
            std::string::npos);
  EXPECT_NE(c.out.find("\n [generic_data_plugin] - ERROR - Cannot map function(s) from the dll\n"
                       " generic_getfrm: could not open " + kPluginNoClose +
                       " ier=          -3\n"),
            std::string::npos);
  // The library stays loaded, so a retry finds the handle in use.
  EXPECT_NE(c.out.find(" [generic_data_plugin] - ERROR - 'handle' not null\n"
                       " generic_getfrm: could not open " + kPluginNoClose +
                       " ier=          -1\n"),
            std::string::npos);
  EXPECT_EQ(count(c.out, "[example plug-in]"), 0) << "no entry may be called";
}

TEST_F(GenericPlugin, H5NameGivesNumberAndMasterFile) {
  write_frames(dir_ / "scan_master.h5", {.tag = 1});
  Child c = run([&] {
    gdp::set_library(kPlugin);
    // The trailing blanks must be dropped before the suffix is looked at, otherwise the name would
    // not end in ".h5".
    Read r = read("scan_000017.h5  ", 24);
    EXPECT_EQ(r.ier, kImageOk);
    EXPECT_EQ(r.header.nx, 6);
    EXPECT_EQ(r.header.ny, 4);
    EXPECT_FLOAT_EQ(r.header.qx, 0.172f);
    EXPECT_TRUE(holds_frame(r.pixels, 1, 17));
    EXPECT_TRUE(holds_frame(read("scan_000003.h5", 24).pixels, 1, 3));
    // Undecodable number: refused before anything is read.
    Read bad = read("scan_00x017.h5", 24);
    EXPECT_EQ(bad.ier, kImageNotFormat);
    EXPECT_TRUE(untouched(bad.pixels));
  });
  ASSERT_EQ(c.status, 0) << c.out;
  // rfind with position 0 tests for a prefix: the master file name is the very first output of the
  // child.
  EXPECT_EQ(c.out.rfind(" master_file=scan_master.h5\n", 0), 0u) << c.out;
  // Three reads of this data set, one of them refused, share a single opening.
  EXPECT_EQ(count(c.out, " [example plug-in] open scan_master.h5 status=0\n"), 1) << c.out;
  EXPECT_NE(c.out.find("\n generic_getfrm: could not decode 00x017 as number\n"),
            std::string::npos);
}

TEST_F(GenericPlugin, TemplatePositionsGiveNumberOfFirstDataSet) {
  // The file holds frames 40 to 45 under the name of image 42, so the right pixels for 42 and 44
  // show that frames are picked by number and not by their place in the file.
  write_frames(dir_ / "frame000042.zpf", {.first = 40, .frames = 6, .tag = 2});
  Child c = run([&] {
    gdp::set_library(kPlugin);
    gdp::record_template_positions(6, 11);
    EXPECT_TRUE(holds_frame(read("frame000042.zpf", 24).pixels, 2, 42));
    // Later images come from the data set opened first, by number.
    EXPECT_TRUE(holds_frame(read("frame000044.zpf  ", 24).pixels, 2, 44));
    // Characters 6 to 11 are "0000x4", which is no number, so the name is refused although a data
    // set is already open.
    EXPECT_EQ(read("frame0000x4.zpf", 24).ier, kImageNotFormat);
  });
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(count(c.out, "[example plug-in] open"), 1) << c.out;
  EXPECT_NE(c.out.find("<frame000042.zpf>"), std::string::npos);
  EXPECT_EQ(count(c.out, "master_file="), 0);
}

TEST_F(GenericPlugin, VendorAndPixelSize) {
  struct Case {
    int vendor;
    const char* pixel_size;
    float q;
    const char* line;
  };
  // With vendor 1 the pixel size in the file comes back a thousand times larger, 0.000075 as
  // 0.075; with vendor 0 it is passed on as it stands, 0.172 as 0.172.
  const Case cases[] = {
      {0, "0.172 0.172", 0.172f, "\n generic_getfrm: data are not vendor-specific           0\n"},
      {1, "0.000075 0.000075", 0.075f, "\n generic_getfrm: data are from Dectris\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.vendor);
    write_frames(dir_ / "data.zpf", {.vendor = k.vendor, .pixel_size = k.pixel_size});
    Child c = run([&] {
      gdp::set_library(kPlugin);
      // A header-only call is enough to fetch the vendor and version numbers and print them.
      Read r = read("data.zpf", 0);
      EXPECT_EQ(r.ier, kImageOk);
      EXPECT_FLOAT_EQ(r.header.qx, k.q);
      EXPECT_FLOAT_EQ(r.header.qy, k.q);
    });
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find(k.line), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("\nINFO(1:5)=vendor/major version/minor version/patch/timestamp=   " +
                         std::to_string(k.vendor) + "   0   2   3    20240101\n"),
              std::string::npos)
        << c.out;
  }
}

// Every failure of opening or header gives -3 and no pixels, in pixel
// calls as in header-only calls; a failed pixel call gives -1.
TEST_F(GenericPlugin, FailuresGiveNegativeIer) {
  struct Case {
    const char* what;
    FramesFile file;
    // Expected codes of a call with pixels and of a header-only call. They differ in the "data"
    // case alone, where the header is good and just the pixel read fails.
    int32_t pixel_ier;
    int32_t header_ier;
    std::string line;
  };
  const Case cases[] = {
      {"open", {.mode = "fail_open"}, -3, -3,
       " generic_getfrm: could not open " + kPlugin + " ier=          -4"},
      {"header", {.mode = "fail_header"}, -3, -3,
       " generic_getfrm: could not get header from data.zpf ier=          -5"},
      {"vendor", {.vendor = 7}, -3, -3,
       "INFO(1:5)=vendor/major version/minor version/patch/timestamp=   7"},
      {"sentinel", {.mode = "keep_sentinel"}, -3, -3,
       " generic_getfrm: expected info_array(2)=0 but got  1514754640"},
      {"size", {.nx = 0}, -3, -3, " generic_getfrm: no image in the header of data.zpf"},
      {"data", {.mode = "fail_data"}, -1, 0,
       " error from generic_get_data, numfrm, ier=           0          -6"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The same file name is written anew for each case; the child forked afterwards starts with no
    // library set and nothing open, so no case inherits the failure of the one before.
    write_frames(dir_ / "data.zpf", k.file);
    Child c = run([&] {
      gdp::set_library(kPlugin);
      Read r = read("data.zpf", 24);
      EXPECT_EQ(r.ier, k.pixel_ier);
      EXPECT_TRUE(untouched(r.pixels));
      // This call follows the failed one in the same child. In the "data" case it must still give
      // 0, so a failed pixel read does not spoil the header of the open data set.
      EXPECT_EQ(read("data.zpf", 0).ier, k.header_ier);
    });
    ASSERT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find(k.line), std::string::npos) << c.out;
  }
}

TEST_F(GenericPlugin, SmallerNpixIsRefusedBeforeAnyPixelIsWritten) {
  write_frames(dir_ / "scan_master.h5", {.tag = 3});
  Child c = run([&] {
    gdp::set_library(kPlugin);
    // The buffer is larger than the image while the span handed over is one pixel too short, 23 of
    // 24. A write beyond the span would land in the rest of the buffer, where untouched() sees it.
    std::vector<int32_t> px(24 + 8, kPluginUntouched);
    ImageHeader h;
    EXPECT_EQ(generic_getfrm("scan_000005.h5", std::span(px).first(23), h), kImageReadFailed);
    EXPECT_TRUE(untouched(px));
    // The refusal must leave the data set usable: the same frame is read in full right after it.
    EXPECT_TRUE(holds_frame(read("scan_000005.h5", 24).pixels, 3, 5));
  });
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.out.find("\n [generic_data_plugin] - ERROR - image of NX, NY=           6"
                       "           4 does not fit the pixel array of          23\n"
                       " error from generic_get_data, numfrm, ier=           5          -1\n"),
            std::string::npos)
      << c.out;
}

TEST_F(GenericPlugin, EightThreadsOpenOnceAndReadTheirFrames) {
  write_frames(dir_ / "run_master.h5", {.frames = 64, .tag = 4});
  Child c = run([&] {
    gdp::set_library(kPlugin);
    // The latch releases all eight threads together, so that their first calls compete for the
    // opening.
    std::latch start(8);
    // Each thread counts in its own element, so no lock is needed; the counts are checked after
    // the join.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int k = 0; k < 8; ++k) {
          // Gives each thread eight frames of its own: thread 0 reads 1 to 8, thread 7 reads 57 to
          // 64, which together are the 64 frames of the file.
          int frame = 8 * t + k + 1;
          char name[32];
          std::snprintf(name, sizeof name, "run_%06d.h5", frame);
          Read r = read(name, 24);
          if (r.ier != 0 || !holds_frame(r.pixels, 4, frame)) ++wrong[t];
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  });
  ASSERT_EQ(c.status, 0) << c.out;
  // However the threads interleave, 64 reads must lead to one opening and one header call; the
  // later reads use what the first one stored.
  EXPECT_EQ(count(c.out, "[example plug-in] open"), 1) << c.out;
  EXPECT_EQ(count(c.out, "INFO - generic_open"), 1);
  EXPECT_EQ(count(c.out, "INFO - generic_get_header"), 1);
}

TEST_F(GenericPlugin, RepeatedHeaderReadsAndRetryAfterFailedOpen) {
  Child c = run([&] {
    gdp::set_library(kPlugin);
    // The data set is not there yet: the opening fails and is tried again.
    EXPECT_EQ(read("late.zpf", 0).ier, kImageNotFormat);
    // The child already works in dir_, so the plain name is enough. Frame 0 is the number given to
    // a name without digits or template, and the unequal pixel sizes would show a swap of qx and
    // qy.
    write_frames("late.zpf", {.first = 0, .tag = 5, .pixel_size = "0.1 0.2"});
    for (int k = 0; k < 2; ++k) {
      Read h = read("late.zpf", 0);
      EXPECT_EQ(h.ier, kImageOk);
      EXPECT_EQ(h.header.nx, 6);
      EXPECT_EQ(h.header.ny, 4);
      EXPECT_FLOAT_EQ(h.header.qy, 0.2f);
    }
    EXPECT_TRUE(holds_frame(read("late.zpf", 24).pixels, 5, 0));
  });
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_NE(c.out.find(" generic_getfrm: could not open " + kPlugin + " ier=          -1\n"),
            std::string::npos);
  EXPECT_EQ(count(c.out, "[example plug-in] open late.zpf status=0"), 1) << c.out;
  // Unlike a library with a missing entry, a data set that fails to open must not leave the handle
  // in use, or the second attempt would stop at this message.
  EXPECT_EQ(count(c.out, "'handle' not null"), 0);
}

// Without a template each image belongs to its own data set: files of an
// image list, or HDF5 images of several master files.
TEST_F(GenericPlugin, ImageListServesEachImageFromItsOwnDataSet) {
  // Single-frame files start at frame 0, the number used for names without a template. The four
  // tags differ, so pixels taken from the wrong data set fail holds_frame.
  write_frames(dir_ / "a.zpf", {.first = 0, .frames = 1, .tag = 1});
  write_frames(dir_ / "b.zpf", {.first = 0, .frames = 1, .tag = 2});
  write_frames(dir_ / "s1_master.h5", {.tag = 3});
  write_frames(dir_ / "s2_master.h5", {.tag = 4});
  Child c = run([&] {
    gdp::set_library(kPlugin);
    EXPECT_TRUE(holds_frame(read("a.zpf", 24).pixels, 1, 0));
    EXPECT_TRUE(holds_frame(read("b.zpf", 24).pixels, 2, 0));
    EXPECT_TRUE(holds_frame(read("s1_000002.h5", 24).pixels, 3, 2));
    EXPECT_TRUE(holds_frame(read("s2_000003.h5", 24).pixels, 4, 3));
    // Four threads, each alternating between the two files.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < 20; ++k) {
          // Neighbouring threads start with different files and change at every step. A switch of
          // data set by one thread between another's choice of file and its pixel read would give
          // the wrong tag.
          bool a = (k + t) % 2 == 0;
          Read r = read(a ? "a.zpf" : "b.zpf", 24);
          if (r.ier != 0 || !holds_frame(r.pixels, a ? 1 : 2, 0)) ++wrong[t];
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  });
  ASSERT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(count(c.out, "INFO - generic_open"), 1) << "loaded once";
  EXPECT_NE(c.out.find(" [example plug-in] open b.zpf status=0\n"), std::string::npos);
  // A data set is closed when another takes its place, so openings exceed closings by one: the
  // last data set is still open when the output ends.
  EXPECT_EQ(count(c.out, "[example plug-in] open") - 1, count(c.out, "[example plug-in] close"));
}

TEST_F(GenericPlugin, TemplatePositionsFirstRecordingWins) {
  Child c = run([] {
    EXPECT_FALSE(gdp::template_positions().recorded());
    // Positions count from 1, so a pair that starts at 0 is dropped and must not use up the one
    // recording that counts.
    gdp::record_template_positions(0, 5);  // not a position: ignored
    EXPECT_FALSE(gdp::template_positions().recorded());
    std::latch start(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // Each thread's pair is 100 apart. A first from thread 2 with a last from thread 4 would
        // be 3 and 105, a distance of 102.
        gdp::record_template_positions(t + 1, t + 101);
      });
    }
    for (auto& th : threads) th.join();
    gdp::TemplatePositions p = gdp::template_positions();
    EXPECT_GE(p.first, 1);
    EXPECT_EQ(p.last, p.first + 100);  // one thread's pair, never a mix
    // Recording again after the threads are done changes nothing either.
    gdp::record_template_positions(50, 60);
    EXPECT_EQ(gdp::template_positions().first, p.first);
  });
  EXPECT_EQ(c.status, 0) << c.out;
}

TEST_F(GenericPlugin, FatalEndClosesAnOpenPlugin) {
  write_frames(dir_ / "data.zpf", {.first = 0});
  // The plug-in must be closed exactly once in both rounds: by the fatal end when it is still
  // open, and not a second time when generic_close was called before.
  for (bool closed_first : {false, true}) {
    SCOPED_TRACE(closed_first);
    Child c = run([&] {
      gdp::set_library(kPlugin);
      EXPECT_EQ(read("data.zpf", 24).ier, kImageOk);
      if (closed_first) {
        int32_t status = 5;
        gdp::generic_close(status);
        EXPECT_EQ(status, 0);
      }
      // fatal_error ends the child with kFatalStatus, which would hide a failed expectation.
      // Returning here gives the child another status, and the check in the parent fails.
      if (testing::Test::HasFailure()) return;
      fatal_error("TEST END");
    });
    EXPECT_EQ(c.status, kFatalStatus) << c.out;
    EXPECT_EQ(count(c.out, " [generic_data_plugin] - INFO - 'call generic_close()'\n"
                           " [example plug-in] close\n"),
              1)
        << c.out;
    if (!closed_first) {
      // The error message has to come out before the plug-in is called to close.
      EXPECT_LT(c.out.find("!!! ERROR !!! TEST END"), c.out.find("[example plug-in] close"))
          << c.out;
    }
  }
}

}  // namespace
}  // namespace zirp
