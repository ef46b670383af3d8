// The refined parameter files (GKPARM) and the unmerged reflection file of
// a post-refined job: their names, layouts, contents read back against the
// job's values and the simulation's indices, replacement and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "engine_setup.hpp"
#include "postref_fixture.hpp"
#include "scaling/parameter_file.hpp"
#include "scaling/unmerged_file.hpp"

namespace zirp {
namespace {

using test::Scene;
using test::ScenePlan;
using test::ScratchDir;

std::vector<std::string> file_lines(const std::string& path) { return test::lines_of(test::read_file(path)); }

// saveparm only prepares the files in the set; put_in_place then moves them to their final names.
// Both steps are needed before a test can read GKPARM files.
void write_gkparm(const ScalingJob& job) {
  ReplacedFileSet set;
  saveparm(job, set);
  test::put_in_place(set);
}

// Runs put_in_place even when savehkl reports an error, so the set must cope with a file that
// could not be written. The reason for the failure comes back in ERMES.
UnmergedFileResult write_unmerged(ScalingJob& job) {
  ReplacedFileSet set;
  const UnmergedFileResult r = savehkl(job, set);
  test::put_in_place(set);
  return r;
}

// Stops at the first token that is not a number, so a line of text or a blank line gives an empty
// vector. Check the size before indexing where the layout is in doubt.
std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// The trailing blanks on IMAGE_DIRECTORY and the image names let the tests see that the writers
// trim them.
Scene small_scene(int32_t images) {
  ScenePlan plan;
  plan.images = images;
  plan.max_obs = 40;
  plan.nseg = 2;
  Scene sc = test::make_scene(plan);
  sc.job.files[0].IMAGE_DIRECTORY = "/data/run/img_?????.cbf   ";
  for (ImageParameters& im : sc.job.images) im.name += "      ";  // blank-padded as read
  return sc;
}

TEST(Saveparm, OneFileLayoutAndValues) {
  ScratchDir dir(true);
  Scene sc = small_scene(4);
  ScalingJob& job = sc.job;
  // CHOICE 0 takes image 2 out of the output, so the file must hold three image blocks and give 3
  // as its image count.
  job.alt[1].CHOICE = 0;
  // Differs from the 500 of the other images, so the origin check below fails if one common origin
  // were written for all blocks.
  job.images[2].ORGX = 501.25f;
  write_gkparm(job);
  write_gkparm(job);  // replaced, not appended
  EXPECT_FALSE(std::filesystem::exists("GKPARM_1.ZIRP"));
  const std::vector<std::string> l = file_lines("GKPARM.ZIRP");
  // Four header lines, one line for each of the two segments and nine for each of the three
  // written images: 33 lines.
  ASSERT_EQ(l.size(), 4u + 2u + 9u * 3u);
  EXPECT_EQ(l[0], "/data/run/img_?????.cbf");
  EXPECT_EQ(l[1], "         3         2      1000      1000    0.172000    0.172000");
  EXPECT_EQ(l[2], "    19");
  // Rotation angle followed by its axis. The simulated stills have a zero rotation vector, which
  // must print as zeros and not as the result of dividing by its length.
  EXPECT_EQ(l[3], "    0.0000  0.000000  0.000000  0.000000");
  // Segment lines: rectangle, origin, axes.
  EXPECT_EQ(l[4].substr(0, 24), "     1   500     1  1000");
  EXPECT_EQ(numbers(l[5]).size(), 13u);
  // Image blocks: images 1, 3, 4 with trimmed names.
  const int32_t written[] = {0, 2, 3};
  for (size_t b = 0; b < 3; ++b) {
    const ImageParameters& im = job.images[static_cast<size_t>(written[b])];
    // Blocks follow the 4 header and 2 segment lines, so they start at 6, 15 and 24. Within a
    // block come the name, the beam, three cell axes, the origin and three detector axes.
    const size_t at = 6 + 9 * b;
    EXPECT_EQ(l[at], "img_" + std::to_string(written[b] + 1) + ".cbf");
    const std::vector<double> beam = numbers(l[at + 1]);
    ASSERT_EQ(beam.size(), 4u);
    // make_scene tilts the held beam vector but keeps its length 1/lambda, so the wavelength is
    // still 1.
    EXPECT_NEAR(beam[0], 1.0, 1e-6);  // the simulated wavelength
    for (int v = 0; v < 3; ++v) {
      const std::vector<double> a = numbers(l[at + 2 + static_cast<size_t>(v)]);
      const Vec3 t = basis_vector(im.DIFPARM, v);
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(a[c], t[c], 1e-5 * 60);
    }
    const std::vector<double> org = numbers(l[at + 5]);
    EXPECT_NEAR(org[0], im.ORGX, 1e-6);
    EXPECT_NEAR(org[2], 120.0, 1e-6);
    EXPECT_EQ(l[at + 6], "       1.000000       0.000000       0.000000");
  }
}

TEST(Saveparm, NamesOfManyFilesEmptyFilesAndFailure) {
  EXPECT_EQ(gkparm_name(1, 1), "GKPARM.ZIRP");
  EXPECT_EQ(gkparm_name(12, 14), "GKPARM_12.ZIRP");
  ScratchDir dir(true);
  Scene sc = small_scene(4);
  ScalingJob& job = sc.job;
  // Three files: images 1-2, none, 3-4; the first file's images excluded.
  InputFileData f = job.files[0];
  // The copy f is needed because assign must not be given a reference to an element of the vector
  // it replaces.
  job.files.assign(3, f);
  job.files[0].image_offset = 0;
  job.files[0].image_count = 2;
  job.files[1].image_offset = 2;
  job.files[1].image_count = 0;
  job.files[2].image_offset = 2;
  job.files[2].image_count = 2;
  // The first file still has its two images but none to write, unlike the second, which has no
  // images at all. Both must give a file of 4 + 2 lines without blocks.
  job.alt[0].CHOICE = job.alt[1].CHOICE = 0;
  // A rotation vector on the third file's first image.
  job.images[2].DIFPARM[DifparmLayout::rotax] = 0.3f;
  job.images[2].DIFPARM[DifparmLayout::rotax + 1] = 0.4f;
  write_gkparm(job);
  EXPECT_FALSE(std::filesystem::exists("GKPARM.ZIRP"));
  const auto one = file_lines("GKPARM_1.ZIRP"), two = file_lines("GKPARM_2.ZIRP"), three = file_lines("GKPARM_3.ZIRP");
  EXPECT_EQ(one.size(), 6u);
  EXPECT_EQ(numbers(one[1])[0], 0.0);
  EXPECT_EQ(two.size(), 6u);
  EXPECT_EQ(two[3], "    0.0000  0.000000  0.000000  0.000000");
  EXPECT_EQ(three.size(), 6u + 18u);
  // The vector (0.3, 0.4, 0) has length 0.5 and unit axis (0.6, 0.8, 0). Image 4 holds a zero
  // vector, so the line must come from image 3.
  EXPECT_EQ(three[3], "    0.5000  0.600000  0.800000  0.000000");

  // A file that cannot be written: a fatal line and a non-zero status, and
  // the files of the other input files are not replaced either.
  test::write_file("GKPARM_1.ZIRP", "previous\n");
  // A directory under the temporary name makes opening the second file fail, and the entry inside
  // it keeps a plain remove from clearing the way.
  std::filesystem::create_directory("GKPARM_2.ZIRP.new");
  std::filesystem::create_directory("GKPARM_2.ZIRP.new/x");
  // The fatal error ends the process, so saveparm runs in a child whose status and output lines
  // can be judged here.
  const test::Outcome o = test::run_in_child([&] {
    ReplacedFileSet set;
    saveparm(job, set);
  });
  EXPECT_NE(o.status, 0);
  ASSERT_FALSE(o.lines.empty());
  EXPECT_EQ(o.lines.back(), " !!! ERROR !!! CANNOT OPEN OR WRITE GKPARM_2.ZIRP");
  EXPECT_EQ(test::read_file("GKPARM_1.ZIRP"), "previous\n");
  // The temporary file of the first input file must be gone too, although the failure came at the
  // second.
  EXPECT_FALSE(std::filesystem::exists("GKPARM_1.ZIRP.new"));
}

struct Record {
  Hkl hkl;
  double iobs, sigma, x, y, q;
  int32_t inf, img;
};

// Sets header to the number of lines up to and including !END_OF_HEADER, and reads records until
// the next line starting with '!'. Each data line must hold ten numbers, as they are indexed
// unchecked.
std::vector<Record> records(const std::vector<std::string>& lines, size_t& header) {
  std::vector<Record> r;
  header = 0;
  bool data = false;
  for (const std::string& l : lines) {
    if (!data) {
      ++header;
      data = l == "!END_OF_HEADER";
      continue;
    }
    if (l[0] == '!') break;
    const std::vector<double> v = numbers(l);
    r.push_back({{int32_t(v[0]), int32_t(v[1]), int32_t(v[2])}, v[3], v[4], v[5], v[6], v[7], int32_t(v[8]), int32_t(v[9])});
  }
  return r;
}

TEST(Savehkl, RecordsGroupedByReflectionWithRestoredIndices) {
  ScratchDir dir(true);
  Scene sc = small_scene(5);
  ScalingJob& job = sc.job;
  job.par.LONG_OUTPUT_FILE = "UNMERGED.HKL  ";
  job.par.INPUT_FILE = {"a.hkl"};
  job.version_line = "Mar 30, 2022  BUILT=20220330";
  job.ZEIT = "17-Dec-2026";
  job.alt[3].CHOICE = 0;
  const int32_t n3 = job.images[3].obs_count;
  // Two different grounds for rejection, a negative Q and a zero SIGMA, on the first two
  // observations of image 1.
  job.obs.records[0].Q = -1.0f;
  job.obs.records[1].SIGMA = 0.0f;
  // Copied before the call because savehkl gets the job by non-const reference; the comparison
  // needs the indices as they were before it.
  const std::vector<ObservedIndices> input = job.obs.indices;
  const UnmergedFileResult r = write_unmerged(job);
  EXPECT_TRUE(r.ERMES.empty());
  EXPECT_EQ(r.rejected, 2);
  // Observations of the excluded image count neither as records nor as rejected. With 40 on each
  // of five images this would be 200 - 40 - 2 = 158.
  EXPECT_EQ(r.records, job.obs.count - n3 - 2);

  const std::vector<std::string> lines = file_lines("UNMERGED.HKL");
  size_t header = 0;
  const std::vector<Record> rec = records(lines, header);
  ASSERT_EQ(static_cast<int32_t>(rec.size()), r.records);
  const std::vector<std::string> expected_header{
      "!FORMAT=KVO_ASCII    MERGE=FALSE    FRIEDEL'S_LAW=FALSE",
      "!Generated by ZIRP   (VERSION Mar 30, 2022  BUILT=20220330)      DATE=17-Dec-2026",
      "!OUTPUT_FILE=UNMERGED.HKL", "!INPUT_FILE= a.hkl",
      "!NUMBER_OF_IMAGES=       5", "!NUMBER_OF_DETECTOR_SEGMENTS=       2",
      "!INCLUDE_RESOLUTION_RANGE=    30.000     2.000", "!SPACE_GROUP_NUMBER=   19",
      "!UNIT_CELL_CONSTANTS=    40.000    50.000    60.000  90.000  90.000  90.000", "!OVERLOAD=         0",
      "!NUMBER_OF_ITEMS_IN_EACH_DATA_RECORD=10", "!ITEM_H=1", "!ITEM_K=2", "!ITEM_L=3", "!ITEM_IOBS=4",
      "!ITEM_SIGMA(IOBS)=5", "!ITEM_XD=6", "!ITEM_YD=7", "!ITEM_Q=8", "!ITEM_INF=9  INPUT_FILE number id of reflection",
      "!ITEM_IMG=10 image number id of reflection from INPUT_FILE", "!END_OF_HEADER"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(header)), expected_header);
  EXPECT_EQ(lines.back(), "!END_OF_DATA  ");

  // Restored indices are the input's; each record's values are IOBS/Q.
  std::multiset<std::array<int32_t, 4>> want, got;
  // Leaves out image 4 and observations 0 and 1, which were rejected. A multiset is used since one
  // reflection may be recorded on both segments of an image.
  for (size_t i = 0; i < job.images.size(); ++i) {
    if (i == 3) continue;
    const ImageParameters& im = job.images[i];
    for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o)
      if (o > 1) want.insert({input[size_t(o)][0], input[size_t(o)][1], input[size_t(o)][2], int32_t(i + 1)});
  }
  for (const Record& x : rec) {
    got.insert({x.hkl[0], x.hkl[1], x.hkl[2], x.img});
    EXPECT_EQ(x.inf, 1);
  }
  EXPECT_EQ(got, want);
  // Contiguous by unique reflection (independent representative).
  std::set<Hkl> closed;
  Hkl current{};
  // When the reflection changes, the previous one is closed and the new one must not be closed
  // already. The order A A B A fails at the last A, which was closed when B began.
  for (size_t i = 0; i < rec.size(); ++i) {
    const Hkl u = test::representative(sc.job.crystal.ML, rec[i].hkl);
    if (i > 0 && u != current) {
      EXPECT_TRUE(closed.insert(current).second);
      EXPECT_EQ(closed.count(u), 0u) << "reflection split";
    }
    current = u;
  }
  // Values of one record against the observation.
  const ObservationRecord& o2 = job.obs.records[2];
  bool found = false;
  for (const Record& x : rec)
    if (x.hkl == Hkl{input[2][0], input[2][1], input[2][2]} && x.img == 1 && std::fabs(x.q - o2.Q) < 1e-3 * o2.Q) {
      // Q is part of the match above because index and image alone need not be unique. The
      // position tolerance of 0.051 leaves room for rounding to one decimal, at most 0.05.
      EXPECT_NEAR(x.iobs, o2.IOBS / o2.Q, 1e-3 * o2.IOBS / o2.Q);
      EXPECT_NEAR(x.sigma, o2.SIGMA / o2.Q, 1e-3 * o2.SIGMA / o2.Q);
      EXPECT_NEAR(x.x, o2.XCAL, 0.051);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST(Savehkl, FilesCodesLimitsAndFailure) {
  ScratchDir dir(true);
  Scene sc = small_scene(2);
  ScalingJob& job = sc.job;
  InputFileData f = job.files[0];
  job.files.assign(3, f);
  job.par.INPUT_FILE = {"a", "b", "c"};
  // With three files, 14 = 3 x 4 + 2 must read back as image 4 of file 2 + 1 = 3. With a single
  // file the code is simply the image number, as make_scene sets it.
  for (int32_t& c : job.obs.image_code) c = 14;
  job.par.LONG_OUTPUT_FILE = "U.HKL";
  // Limits inclusive: the 1/d^2 of the first observation as both limits.
  const ObservedIndices h = job.obs.indices[0];
  const Vec3 r = matvec(setmat(invcel(job.par.UNIT_CELL_CONSTANTS).rcell),
                        Vec3{float(h[0]), float(h[1]), float(h[2])});
  // With both limits equal, a record passes only if savehkl arrives at exactly the same float, so
  // the value is built here from the library's own cell functions.
  job.crystal.S2MIN = job.crystal.S2MAX = dot(r, r);
  const UnmergedFileResult res = write_unmerged(job);
  size_t header = 0;
  const std::vector<Record> rec = records(file_lines("U.HKL"), header);
  ASSERT_GE(rec.size(), 1u);
  // Observations outside the resolution limits are left out without being counted as rejected.
  EXPECT_EQ(res.rejected, 0);
  for (const Record& x : rec) {
    EXPECT_EQ(x.inf, 3);
    EXPECT_EQ(x.img, 4);
  }

  // Unwritable: nothing left behind, the reason returned.
  job.par.LONG_OUTPUT_FILE = "missing/U.HKL";
  const UnmergedFileResult bad = write_unmerged(job);
  EXPECT_EQ(bad.ERMES, " !!! ERROR !!! CANNOT WRITE missing/U.HKL");
  // The record count is the same as in the successful run: it does not depend on the file being
  // written, and the first call left the job fit for a second.
  EXPECT_EQ(bad.records, res.records);
  EXPECT_FALSE(std::filesystem::exists("missing"));
  const Lines summary = unmerged_summary(bad, job.par.LONG_OUTPUT_FILE);
  char line[120];
  std::snprintf(line, sizeof line, "%8d REFLECTION RECORDS ON LONG_OUTPUT_FILE=missing/U.HKL", bad.records);
  EXPECT_EQ(summary[1], line);
}

}  // namespace
}  // namespace zirp
