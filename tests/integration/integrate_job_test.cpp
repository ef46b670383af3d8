// The INTEGRATE job and its worker program zirpmeasure: each image's end
// (unreadable, of another size, a crystal that cannot be set up, background
// only, a segment without gain), the job block and task lines of job 1, the
// files a job leaves, and each error that ends a job.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "integrate_scene.hpp"
#include "integration/integrate_parameters.hpp"
#include "job_results.hpp"
#include "lib/runtime.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {
namespace {

namespace fs = std::filesystem;

// The value after each "Number of integrated reflections" line of a listing.
std::vector<int> listed_statuses(const std::vector<std::string>& lines) {
  std::vector<int> v;
  for (const std::string& l : lines) {
    const std::string key = " Number of integrated reflections (<0:error)";
    if (l.rfind(key, 0) == 0) v.push_back(std::stoi(l.substr(key.size())));
  }
  return v;
}

std::vector<std::string> files_with_prefix(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0) v.push_back(n);
  }
  std::sort(v.begin(), v.end());
  return v;
}

// Images: 1 a hit whose basis in KPARM.ZIRP is left-handed, 2 of half the
// detector size, 3 missing, 4 a hit, 5 background only, 6 all zero (no gain
// can be estimated from it); 2, 5 and 6 take image 4's crystal.
class IntegrateImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    scene_ = new IntegrationScene(
        dir_->path(),
        words("--images 6 --detector small --gain 2 --dark 7 --sensor-thickness 0 "
              "--background 6 --blank-fraction 0 --odd-size-images 2 --blank-images 5 "
              "--zero-images 6 --jobs 1 --seed 4"));
    Mat3& swapped = scene_->blocks[0].geometry.basis;  // a and b swapped: left-handed
    std::swap_ranges(swapped.begin(), swapped.begin() + 3, swapped.begin() + 3);
    for (size_t i : {4u, 5u, 1u}) scene_->blocks[i].geometry.basis = scene_->blocks[3].geometry.basis;
    scene_->write_kparm_file();
    fs::remove(scene_->image_file(3));
  }
  static void TearDownTestSuite() {
    delete scene_;
    delete dir_;
  }
  // A fresh folder holding the scene's inputs (the images by link).
  static void copy_inputs(const fs::path& to) {
    for (const char* f :
         {"KPARM.ZIRP", "X-CORRECTIONS.cbf", "Y-CORRECTIONS.cbf", "BLANK.cbf", "BKGINIT.cbf"}) {
      fs::copy_file(dir_->path() / f, to / f);
    }
    fs::create_directory_symlink(dir_->path() / "images", to / "images");
  }
  static IntegrateInput input() { return scene_->input(); }

  static ScratchDir* dir_;
  static IntegrationScene* scene_;
};
ScratchDir* IntegrateImages::dir_ = nullptr;
IntegrationScene* IntegrateImages::scene_ = nullptr;

TEST_F(IntegrateImages, EachImageEndsWithItsStatusAndTheNextGoesOn) {
  ScratchDir run(true);
  copy_inputs(run.path());
  IntegrateInput in = input();
  in.NTHREADS = 2;  // tasks of images 1-3 and 4-6
  integrate(in, 1);
  const JobResults res = read_job_results(run.path(), 1, IntegrationScene::kNamlen, 1);
  ASSERT_EQ(res.images.size(), 6u);
  const auto& c = [&](size_t i) { return res.images[i].control; };
  EXPECT_EQ(c(0)[0], -2);  // left-handed basis
  EXPECT_EQ(c(1)[0], -1);  // 256 x 256 pixels
  EXPECT_EQ(c(2)[0], -1);  // missing
  EXPECT_GT(c(3)[0], 100);
  // Background only: classes counted, no reflection (a noise spot or two
  // may still reach the refinement, which then fails).
  EXPECT_LE(c(4)[0], 0);
  EXPECT_GT(c(4)[1], 0);
  EXPECT_GT(c(4)[2], 0);
  EXPECT_TRUE(res.reflections[4].empty());
  // All zero: no gain, every pixel background, no signal pixel.
  EXPECT_EQ(c(5)[0], 0);
  EXPECT_GT(c(5)[1], scene_->NX * scene_->NY / 2);
  EXPECT_EQ(c(5)[2], 0);
  // The images that failed keep the geometry of KPARM.ZIRP; the integrated
  // one has it refined.
  EXPECT_NEAR(res.images[0].geometry.basis[0], scene_->blocks[0].geometry.basis[0], 1e-4);
  EXPECT_NE(res.images[3].geometry.basis[0], scene_->blocks[3].geometry.basis[0]);
  EXPECT_EQ(res.reflections[3].size(), static_cast<size_t>(c(3)[0]));

  const std::vector<std::string> lp = lines_of(read_file(run.path() / "LP_01.tmp"));
  EXPECT_EQ(listed_statuses(lp), (std::vector<int>{-2, -1, -1, c(3)[0], c(4)[0], 0}));
  EXPECT_NE(std::find(lp.begin(), lp.end(),
                      " !!! WARNING !!! NO GAIN ESTIMATE FOR SEGMENT 1 OF IMAGE "
                      "images/still_00006.cbf"),
            lp.end());
  EXPECT_EQ(std::count_if(lp.begin(), lp.end(),
                          [](const std::string& l) { return l.find("WARNING") != l.npos; }),
            1);
  // The integrated image's block: strong reflections, mosaicity, the
  // refinement's segment line, the profile; none for the failed images.
  std::string count = std::to_string(c(3)[4]);
  count.insert(0, 8 - count.size(), ' ');
  const auto block = std::find(lp.begin(), lp.end(),
                               count + " STRONG REFLECTIONS ON IMAGE images/still_00004.cbf");
  ASSERT_NE(block, lp.end());
  EXPECT_EQ(block[1].substr(0, 12), " Mosaicity: ");
  EXPECT_EQ(block[2], " SEGMENT  NACC SDX(pixel) SDY(pixel) SDZ(degrees)");
  EXPECT_EQ(block[3].substr(0, 8), "       1");
  EXPECT_EQ(block[4], " AVERAGE TWO-DIMENSIONAL PROFILE");
  EXPECT_EQ(
      std::count_if(lp.begin(), lp.end(),
                    [](const std::string& l) { return l.find("STRONG REFLECTIONS") != l.npos; }),
      1);
  // Only the job's three files are left.
  EXPECT_EQ(files_with_prefix(run.path(), "LP_"), std::vector<std::string>{"LP_01.tmp"});
  EXPECT_EQ(files_with_prefix(run.path(), "bin"),
            (std::vector<std::string>{"bin1_01.tmp", "bin2_01.tmp"}));
  EXPECT_EQ(files_with_prefix(run.path(), "SCRATCH_"), std::vector<std::string>{});
}

// A still with background only (image 2, given image 1's crystal). Its
// pixels are classified and counted; no reflection comes of it. A hot
// pixel left trusted turns its 7 x 7 classification window into spot
// pixels and, lying within a few pixels of some predicted reflection,
// passes as one strong spot and one profile: the refinement, which needs
// 16 spots, then fails and the image ends with -3. With the hot and dead
// pixels masked the noise gives no spot pixel and the image ends with 0.
TEST(IntegrateBackgroundOnly, CountsSetAndNoReflection) {
  ScratchDir dir(true);
  IntegrationScene scene(dir.path(),
                         words("--images 2 --detector small --gain 2 --dark 7 "
                               "--sensor-thickness 0 --background 6 --blank-fraction 0 "
                               "--blank-images 2 --jobs 1 --seed 1"));
  scene.blocks[1].geometry.basis = scene.blocks[0].geometry.basis;
  scene.write_kparm_file();
  const TruthTable odd((dir.path() / "truth_pixels.txt").string());
  int hot = 0;
  for (size_t i = 0; i < odd.size(); ++i) hot += odd.text(i, "kind") == "hot" ? 1 : 0;
  ASSERT_GT(hot, 0);

  const auto run = [&] {
    integrate(scene.input(), 1);
    const JobResults res = read_job_results(dir.path(), 1, IntegrationScene::kNamlen, 1);
    EXPECT_GT(res.images[0].control[0], 100);
    EXPECT_TRUE(res.reflections[1].empty());
    const std::vector<std::string> lp = lines_of(read_file(dir.path() / "LP_01.tmp"));
    EXPECT_EQ(listed_statuses(lp)[1], res.images[1].control[0]);
    return res.images[1].control;
  };
  const std::array<int32_t, 6> trusted = run();
  EXPECT_EQ(trusted[0], -3);
  EXPECT_GT(trusted[1], scene.NX * scene.NY * 9 / 10);
  EXPECT_EQ(trusted[2], 49 * hot);
  EXPECT_GE(trusted[3], 1);
  EXPECT_GE(trusted[4], 1);

  scene.untrust_odd_pixels();
  const std::array<int32_t, 6> masked = run();
  EXPECT_EQ(masked[0], 0);
  EXPECT_GT(masked[1], scene.NX * scene.NY * 9 / 10);
  EXPECT_EQ(masked[2], 0);
  EXPECT_EQ(masked[3], 0);
  EXPECT_EQ(masked[4], 0);
}

// Runs zirpmeasure in `dir` as job `job` with `in` in zirpmeasure.tmp.
ProgramRun run_worker(const fs::path& dir, const IntegrateInput& in, int job,
                                    const char* program = "zirpmeasure") {
  EXPECT_TRUE(write_parameters((dir / "zirpmeasure.tmp").string(), 0, vers(), in, ""));
  return run_program(std::string(ZIRP_BINARY_DIR) + "/integration/" + program, dir,
                                   std::to_string(job) + "\n");
}

// KPARM.ZIRP of the scene with `n` image blocks: its own, then copies of
// block 3 (a missing image) named after their positions.
void write_kparm_with(IntegrationScene& s, size_t n, const fs::path& to) {
  const std::vector<KparmImage> kept = s.blocks;
  const KparmHeader header = s.header;
  while (s.blocks.size() < n) {
    s.blocks.push_back(kept[2]);
    s.blocks.back().name = std::to_string(s.blocks.size());
    s.blocks.back().name.resize(IntegrationScene::kNamlen, ' ');
  }
  s.header.NIMG = static_cast<int32_t>(n);
  s.write_kparm_file();
  fs::copy_file(s.dir() / "KPARM.ZIRP", to / "KPARM.ZIRP", fs::copy_options::overwrite_existing);
  s.blocks = kept;
  s.header = header;
  s.write_kparm_file();
}

TEST_F(IntegrateImages, JobBlocksAndTaskLines) {
  // Seven images in three jobs of two threads: 3, 2 and 2 images after 0,
  // 3 and 5; job 1 in tasks of 2 and 1 images.
  ScratchDir run;
  copy_inputs(run.path());
  write_kparm_with(*scene_, 7, run.path());
  IntegrateInput in = input();
  in.NIMG = 7;
  in.NJOBS = 3;
  in.NTHREADS = 2;
  const auto job1 = run_worker(run.path(), in, 1, "zirpmeasure_par");
  ASSERT_EQ(job1.status, 0) << job1.out;
  const std::vector<std::string> out = job1.lines();
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 5),
            (std::vector<std::string>{"", " RESULTS FOR INDEPENDENT TASK # 1",
                                      " NUMBER OF PROCESSES RUNNING IN PARALLEL    2",
                                      " PROCESS #  1 EVALUATES IMAGES        1 ...       2",
                                      " PROCESS #  2 EVALUATES IMAGES        3 ...       3"}));
  // Task 1 of job 1 echoes its images with their counts.
  EXPECT_NE(job1.out.find("\n images/still_00001.cbf\n        -2         0"), std::string::npos);
  EXPECT_EQ(job1.out.find("still_00003.cbf"), std::string::npos);
  const auto job3 = run_worker(run.path(), in, 3, "zirpmeasure_par");
  ASSERT_EQ(job3.status, 0) << job3.out;
  EXPECT_EQ(job3.out, "");
  const JobResults r1 = read_job_results(run.path(), 1, IntegrationScene::kNamlen, 1);
  const JobResults r3 = read_job_results(run.path(), 3, IntegrationScene::kNamlen, 1);
  ASSERT_EQ(r1.images.size(), 3u);
  ASSERT_EQ(r3.images.size(), 2u);
  EXPECT_EQ(r3.images[0].name, "6     ");
  EXPECT_EQ(r3.images[1].name, "7     ");
  EXPECT_EQ(r3.images[1].control[0], -1);
  const auto statuses = [&](const char* file) {
    return listed_statuses(lines_of(read_file(run.path() / file)));
  };
  EXPECT_EQ(statuses("LP_01.tmp"), (std::vector<int>{-2, -1, -1}));
  EXPECT_EQ(statuses("LP_03.tmp"), (std::vector<int>{0, -1}));
}

TEST_F(IntegrateImages, MoreThreadsThanImages) {
  // Two jobs of two images, nine threads: one task per image, yet all
  // nine scratch names are removed (an old file under each of them).
  ScratchDir run;
  copy_inputs(run.path());
  write_kparm_with(*scene_, 4, run.path());
  for (int k = 1; k <= 9; ++k)
    std::ofstream(run.path() / ("SCRATCH_020" + std::to_string(k) + ".tmp")) << "old";
  IntegrateInput in = input();
  in.NIMG = 4;
  in.NJOBS = 2;
  in.NTHREADS = 9;
  const auto job2 = run_worker(run.path(), in, 2, "zirpmeasure_par");
  ASSERT_EQ(job2.status, 0) << job2.out;
  EXPECT_EQ(files_with_prefix(run.path(), "SCRATCH_"), std::vector<std::string>{});
  EXPECT_EQ(files_with_prefix(run.path(), "LP_"), std::vector<std::string>{"LP_02.tmp"});
  EXPECT_EQ(files_with_prefix(run.path(), "bin"),
            (std::vector<std::string>{"bin1_02.tmp", "bin2_02.tmp"}));
  const JobResults r = read_job_results(run.path(), 2, IntegrationScene::kNamlen, 1);
  ASSERT_EQ(r.images.size(), 2u);
  EXPECT_EQ(r.images[0].control[0], -1);
  EXPECT_GT(r.images[1].control[0], 100);
}

// Each error that ends a job: its line on standard output and a non-zero
// exit status.
TEST_F(IntegrateImages, ErrorsEndTheJob) {
  struct Case {
    const char* what;
    std::string line;
    void (*spoil)(const fs::path& dir, IntegrateInput& in);
  };
  const Case cases[] = {
      {"no parameter file", "  !!! ERROR !!! CANNOT OPEN OR READ \"zirpmeasure.tmp\"",
       [](const fs::path& d, IntegrateInput&) { fs::remove(d / "zirpmeasure.tmp"); }},
      {"no KPARM.ZIRP", "  !!! ERROR !!! CANNOT READ \"KPARM.ZIRP\"",
       [](const fs::path& d, IntegrateInput&) { fs::remove(d / "KPARM.ZIRP"); }},
      {"another image count", "  !!! ERROR !!! CANNOT READ \"KPARM.ZIRP\"",
       [](const fs::path&, IntegrateInput& in) { in.NIMG = 5; }},
      {"a segment without frame", "  !!! ERROR !!! ILLEGAL DETECTOR PARAMETERS IN \"KPARM.ZIRP\"",
       [](const fs::path& d, IntegrateInput&) {
         IntegrationScene& s = *scene_;
         KparmSegment old = s.segments[0];
         s.segments[0].y_axis = s.segments[0].x_axis;
         s.write_kparm_file();
         fs::copy_file(s.dir() / "KPARM.ZIRP", d / "KPARM.ZIRP",
                       fs::copy_options::overwrite_existing);
         s.segments[0] = old;
         s.write_kparm_file();
       }},
      {"blocks missing", "  !!! ERROR !!! UNEXPECTED END OF FILE \"KPARM.ZIRP\"",
       [](const fs::path& d, IntegrateInput&) {
         std::vector<std::string> l = lines_of(read_file(d / "KPARM.ZIRP"));
         std::ofstream out(d / "KPARM.ZIRP");
         for (size_t i = 0; i + 3 < l.size(); ++i) out << l[i] << "\n";
       }},
      // The name, beam and first two cell lines of image 2 written twice:
      // its third cell line is then its name again, never read as numbers.
      {"lines of a block written twice", "  !!! ERROR !!! CANNOT READ \"KPARM.ZIRP\"",
       [](const fs::path& d, IntegrateInput&) {
         std::vector<std::string> l = lines_of(read_file(d / "KPARM.ZIRP"));
         const size_t block2 = 4 + 1 + 9;
         const std::vector<std::string> twice(l.begin() + block2, l.begin() + block2 + 4);
         l.insert(l.begin() + block2 + 4, twice.begin(), twice.end());
         std::ofstream out(d / "KPARM.ZIRP");
         for (const std::string& line : l) out << line << "\n";
       }},
      {"no job block", "  !!! ERROR !!! NO DATA IMAGES FOR PROCESSING",
       [](const fs::path&, IntegrateInput& in) { in.NIMG = 0; }},
      {"no Y-CORRECTIONS.cbf", "  !!! ERROR !!! CANNOT READ \"X,Y-CORRECTIONS.cbf\"",
       [](const fs::path& d, IntegrateInput&) { fs::remove(d / "Y-CORRECTIONS.cbf"); }},
      {"X-CORRECTIONS.cbf of another size", "  !!! ERROR !!! CANNOT READ \"X,Y-CORRECTIONS.cbf\"",
       [](const fs::path& d, IntegrateInput&) {
         fs::copy_file(d / "BLANK.cbf", d / "X-CORRECTIONS.cbf",
                       fs::copy_options::overwrite_existing);
       }},
      {"no BLANK.cbf", "  !!! ERROR !!! CANNOT READ \"BLANK.cbf\"",
       [](const fs::path& d, IntegrateInput&) { fs::remove(d / "BLANK.cbf"); }},
      {"BKGINIT.cbf of another size", "  !!! ERROR !!! CANNOT READ \"BKGINIT.cbf\"",
       [](const fs::path& d, IntegrateInput&) {
         fs::copy_file(d / "X-CORRECTIONS.cbf", d / "BKGINIT.cbf",
                       fs::copy_options::overwrite_existing);
       }},
      {"bin1_01.tmp not writable", " !!! ERROR !!! CANNOT WRITE bin1_01.tmp" + std::string(39, ' '),
       [](const fs::path& d, IntegrateInput&) { fs::create_directory(d / "bin1_01.tmp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir run;
    copy_inputs(run.path());
    IntegrateInput in = input();
    EXPECT_TRUE(
        write_parameters((run.path() / "zirpmeasure.tmp").string(), 0, vers(), in, ""));
    c.spoil(run.path(), in);
    if (fs::exists(run.path() / "zirpmeasure.tmp")) {
      EXPECT_TRUE(
          write_parameters((run.path() / "zirpmeasure.tmp").string(), 0, vers(), in, ""));
    }
    const auto r = run_program(
        std::string(ZIRP_BINARY_DIR) + "/integration/zirpmeasure", run.path(), "1\n");
    EXPECT_NE(r.status, 0);
    const std::vector<std::string> out = r.lines();
    EXPECT_NE(std::find(out.begin(), out.end(), c.line), out.end()) << r.out;
  }
}

}  // namespace
}  // namespace zirp::test
