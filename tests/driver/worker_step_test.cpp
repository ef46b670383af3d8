// The worker steps run by the driver with stand-in job routines, stand-in
// worker programs (tests/driver_workers) and the real joins: one job inside
// the driver against three jobs started through forkzirp give the same
// result files and listing; the parameter file, the per-job files left by
// an earlier run, the time table, a failed job, and the preparation
// errors.
#include "driver/worker_step.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/keyword_table.hpp"
#include "worker/job_files.hpp"
#include "fake_jobs.hpp"
#include "join_test_support.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/kparm_file.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"
#include "scratch_folder.hpp"
#include "search_path.hpp"

namespace zirp {
namespace {

using test::fake_worker_dir;
using test::folder_files;
using test::program_dir;
using test::ScratchFolder;
using test::SearchPath;

// A clock that stands still: every step takes 0.0 seconds.
constexpr auto still_clock = test::fixed_clock;
using test::read_file;

// --- The joins -------------------------------------------------------------
//
// The real joins, each wrapped to note that it ran, with how many jobs and
// with a time table that the step had set to zero.

struct JoinLog {
  bool called = false;
  bool times_were_zero = true;
  int32_t NJOBS = 0;
};

template <class Join>
auto logged(Join join, JoinLog& log) {
  return [join, &log](TextWriter& LP, const auto& in, std::span<float> TIMES) {
    log.called = true;
    log.NJOBS = in.NJOBS;
    for (float t : TIMES) log.times_were_zero = log.times_were_zero && t == 0.0f;
    return join(LP, in, TIMES);
  };
}

WorkerRoutines test_routines(JoinLog& log) {
  WorkerRoutines r;
  r.trusted_pixels = [](const InputParameters&, std::span<int8_t> mask) {
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = i % 5 == 0 ? -3 : -1;
    return int64_t{9};
  };
  r.filter = test::fake_filter;
  r.colspot = test::fake_colspot;
  r.zoduva = test::fake_zoduva;
  r.integrate = test::fake_integrate;
  r.join_filter = logged(join_filter, log);
  r.join_colspot = logged(join_colspot, log);
  r.join_zoduva = logged(join_zoduva, log);
  r.join_integrate = logged(join_integrate, log);
  return r;
}

// --- The run ---------------------------------------------------------------

// A small run: 4 x 3 pixels, one segment, seven images.
DriverRun small_run(int32_t max_jobs) {
  DriverRun run;
  std::array<int32_t, 3> units{};
  freelun(units);
  run.input_unit = units[0];
  run.listing_unit = units[1];
  run.work_unit = units[2];
  run.version = vers();
  run.banner_version = banner_version();
  run.date = "30-Mar-2022";
  run.TIMES.fill(7.0f);  // left from an earlier step
  // Every keyword at its initial value, as the reader leaves what a file
  // does not set (each inside the range the worker programs check).
  InputParameters& p = run.par;
  p = initial_parameters();
  p.MAXIMUM_NUMBER_OF_JOBS = max_jobs;
  p.IMAGE_DIRECTORY = "img_??.cbf";
  p.IMAGE_LIST = "SHOTNUMBERS";
  p.IMGFORMAT = "CBF       ";
  p.NIMG = 7;
  p.NAMLEN = 2;
  p.NX = 4;
  p.NY = 3;
  p.QX = 0.1f;
  p.QY = 0.1f;
  p.ORGX = 2.0f;
  p.ORGY = 1.5f;
  p.DETECTOR_DISTANCE = 100.0f;
  p.ED = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  p.NSEG = 1;
  p.SEGMENT = {{1, 4, 1, 3}};
  p.EDS = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  p.ORGXS = {0.0f};
  p.ORGYS = {0.0f};
  p.FS = {0.0f};
  p.REFINE_SEGMENT = {""};
  p.NBX = 3;
  p.NBY = 3;
  p.GFRACT = 0.5f;
  p.BACKGROUND_RANGE = {1, 7};
  p.STRONG_PIXEL = 3.5f;
  p.INCIDENT_BEAM_DIRECTION = {0, 0, 1};
  p.POWDER_CENTER_CORRECTION = {0.5f, 0.25f, 0.001f};
  p.X_RAY_WAVELENGTH = 1.0f;
  p.ROTATION_AXIS = {1, 0, 0};
  p.OSCILLATION_RANGE = 0.25f;
  p.UNIT_CELL_CONSTANTS = {50, 60, 70, 90, 90, 90};
  p.REFINE_ZODUVA = "ORIENTATION";
  p.EXCLUDE_RESOLUTION_RANGE = {{3.9f, 3.8f}};
  p.OVERLOAD = 65000;
  p.SIGNAL_PIXEL = 3.0f;
  p.CUT = 2.0f;
  p.MINPK = 75.0f;
  p.PROFILE_FITTING = true;
  return run;
}

// KPARM.ZIRP of six images on the small run's detector, whole.
std::string six_image_geometry() {
  KparmHeader h;
  h.directory = "img_??.cbf";
  h.NIMG = 6;
  h.NSEG = 1;
  h.NX = 4;
  h.NY = 3;
  h.QX = 0.1f;
  h.QY = 0.1f;
  h.SPACE_GROUP_NUMBER = 19;
  h.OSCILLATION_RANGE = 0.25f;
  h.ROTATION_AXIS = {1.0f, 0.0f, 0.0f};
  const KparmSegment segment{{1, 4, 1, 3}, 0.0f, 0.0f, 0.0f, {1, 0, 0}, {0, 1, 0}};
  std::string text;
  kparm_header(text, h, {&segment, 1});
  for (int i = 1; i <= 6; ++i) {
    KparmImage m;
    m.name = (i < 10 ? "0" : "") + std::to_string(i);
    m.geometry.wavelength = 1.0f;
    m.geometry.beam = {0.0f, 0.0f, 1.0f};
    m.geometry.basis = {50, 0, 0, 0, 60, 0, 0, 0, 70};
    m.geometry.ORGX = 2.0f;
    m.geometry.ORGY = 1.5f;
    m.geometry.F = 100.0f;
    m.geometry.ED = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    kparm_image(text, m);
  }
  return text;
}

// The files a step reads, as earlier steps would have left them.
const std::map<std::string, std::string> kInputs = {
    {"SHOTNUMBERS", "     1\n     2\n     3\n     4\n     5\n     6\n     7\n"},
    // Image n has n % 3 spots, as the stand-in indexing job assumes.
    {"SPOT.ZIRP",
     "img_??.cbf\n1\n 10 1 1\n    1    1.0    1.0    10.\n"
     "2\n 10 2 2\n    1    1.0    1.0    10.\n    1    2.0    2.0    20.\n3\n 10 1 0\n"
     "4\n 10 2 1\n    1    1.0    1.0    10.\n"
     "5\n 1 1 2\n    1    1.0    1.0    10.\n    1    2.0    2.0    20.\n"},
    {"KPARM.ZIRP", six_image_geometry()},
};

void lay_out_inputs(const ScratchFolder& dir) {
  for (const auto& [name, text] : kInputs) dir.write(name, text);
}

// The files the joins write or rewrite.
constexpr std::array<const char*, 5> kResultFiles = {"SHOTNUMBERS", "SPOT.ZIRP", "COLSPOT.LST",
                                                     "KPARM.ZIRP", "INTEGRATE.HKL"};

struct Outcome {
  std::map<std::string, std::string> results;  // kResultFiles as the step left them
  std::vector<std::string> inputs;             // INPUT_nn.tmp, job order
  std::string out;                             // standard output
  std::string listing;
  JoinLog log;
  DriverRun run;
};

Outcome run_step(Step step, int32_t max_jobs, const std::vector<std::string>& stale = {}) {
  ScratchFolder dir;
  lay_out_inputs(dir);
  for (const std::string& name : stale) dir.write(name, "left by a crashed run\n");
  Outcome o;
  o.run = small_run(max_jobs);
  set_clock_source(still_clock);
  {
    SearchPath path({program_dir(), fake_worker_dir()});
    testing::internal::CaptureStdout();
    run_worker_step(step, o.run, test_routines(o.log));
    std::fflush(stdout);
    o.out = testing::internal::GetCapturedStdout();
  }
  set_clock_source(nullptr);
  for (const char* f : kResultFiles) {
    if (dir.exists(f)) o.results[f] = read_file(f);
  }
  for (int j = 1; std::filesystem::exists(job_file_name("INPUT_", j)); ++j) {
    o.inputs.push_back(read_file(job_file_name("INPUT_", j)));
  }
  o.listing = read_file(std::string(kStepNames[static_cast<size_t>(step)]) + ".LP");
  // What must be gone: the parameter file, every per-job file, every
  // temporary result file.
  for (const char* f : {"zirpsieve.tmp", "zirppeaks.tmp", "zirplattice.tmp", "zirpmeasure.tmp"}) {
    EXPECT_FALSE(dir.exists(f)) << f;
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    for (const char* prefix : {"FILTER_", "SPOT_", "bin1_", "bin2_", "LP_"}) {
      EXPECT_FALSE(name.starts_with(prefix)) << name << " left after the step";
    }
    EXPECT_FALSE(name.ends_with(".new")) << name << " left after the step";
  }
  return o;
}

constexpr const char* kTimingOfThreeJobs =
    "\n"
    " elapsed wall-clock time for this step       0.0 sec\n"
    "\n"
    " TASK     cpu time (sec)    elapsed wall-clock time (sec)\n"
    "   1           0.5                     1.5\n"
    "   2           1.0                     3.0\n"
    "   3           1.5                     4.5\n";

// The listing without what depends on the job plan: the lines that name
// the largest and the chosen number of jobs and threads, and the timing
// table.
std::string without_plan(std::string listing) {
  const size_t timing = listing.rfind("\n elapsed wall-clock time for this step");
  if (timing != std::string::npos) listing.resize(timing);
  std::string kept;
  for (const std::string& l : test::lines_of(listing)) {
    if (l.starts_with(" number of OpenMP threads used") || l.starts_with(" number of forked") ||
        l.starts_with(" MAXIMUM_NUMBER_OF_JOBS=")) {
      continue;
    }
    kept += l + "\n";
  }
  return kept;
}

// True when the lines of `part` appear in `whole` in the same order.
bool lines_in_order(const std::string& part, const std::string& whole) {
  const std::vector<std::string> w = test::lines_of(whole);
  size_t at = 0;
  for (const std::string& l : test::lines_of(part)) {
    while (at < w.size() && w[at] != l) ++at;
    if (at == w.size()) return false;
    ++at;
  }
  return true;
}

// A per-job file of each worker step, as a crashed run with five jobs left it.
constexpr std::array<const char*, kSteps> kStalePrefix = {"", "FILTER_", "",     "SPOT_",
                                                          "", "bin1_",   "bin2_"};

// Three jobs through forkzirp and the stand-in worker programs give the
// result files and listing that one job inside the driver gives, and every
// job received the same input.
TEST(WorkerStep, ThreeWorkerJobsJoinToTheOneJobResult) {
  const std::map<Step, std::vector<std::string>> written = {
      {Step::FILTER, {"SHOTNUMBERS"}},
      {Step::COLSPOT, {"SPOT.ZIRP", "COLSPOT.LST"}},
      {Step::ZODUVA, {"SPOT.ZIRP", "KPARM.ZIRP"}},
      {Step::INTEGRATE, {"INTEGRATE.HKL"}}};
  for (const auto& [step, files] : written) {
    const std::string name(kStepNames[static_cast<size_t>(step)]);
    SCOPED_TRACE(name);
    const Outcome one = run_step(step, 1);
    const Outcome three =
        run_step(step, 3, {job_file_name(kStalePrefix[static_cast<size_t>(step)], 5)});

    ASSERT_TRUE(one.log.called && three.log.called);
    EXPECT_EQ(one.log.NJOBS, 1);
    EXPECT_EQ(three.log.NJOBS, 3);
    EXPECT_TRUE(one.log.times_were_zero);
    EXPECT_TRUE(three.log.times_were_zero);

    EXPECT_EQ(three.results, one.results);
    for (const std::string& f : files) {
      ASSERT_TRUE(three.results.contains(f)) << f;
      if (kInputs.contains(f)) {
        EXPECT_NE(three.results.at(f), kInputs.at(f)) << f;
      }
    }
    ASSERT_EQ(one.inputs.size(), 1u);
    ASSERT_EQ(three.inputs.size(), 3u);
    for (const std::string& in : three.inputs) EXPECT_EQ(in, one.inputs[0]);

    // The listing: header, the join's part, timing; standard output holds
    // its lines in the same order and ends with the timing.
    EXPECT_EQ(without_plan(three.listing), without_plan(one.listing));
    ASSERT_TRUE(three.listing.ends_with(kTimingOfThreeJobs));
    EXPECT_TRUE(three.out.ends_with(kTimingOfThreeJobs));
    EXPECT_TRUE(lines_in_order(three.out, three.listing));
    EXPECT_NE(three.listing.find(" number of forked " + name + " tasks   3\n"), std::string::npos);
    EXPECT_NE(one.listing.find(" number of forked " + name + " tasks   1\n"), std::string::npos);
  }
}

// The image counts the steps end with: the accepted images after FILTER
// (and the background range within them), the image blocks of SPOT.ZIRP,
// the count of KPARM.ZIRP with its geometry.
TEST(WorkerStep, ImageCountsAfterEachStep) {
  const Outcome filter = run_step(Step::FILTER, 3);
  EXPECT_EQ(filter.run.par.NIMG, 4);  // images 1, 3, 5, 7
  EXPECT_EQ(filter.run.par.BACKGROUND_RANGE, (std::array<int32_t, 2>{1, 4}));
  EXPECT_EQ(run_step(Step::COLSPOT, 3).run.par.NIMG, 7);
  EXPECT_EQ(run_step(Step::ZODUVA, 3).run.par.NIMG, 5);
  const Outcome integrate = run_step(Step::INTEGRATE, 3);
  EXPECT_EQ(integrate.run.par.NIMG, 6);
  EXPECT_EQ(integrate.run.par.SPACE_GROUP_NUMBER, 19);
}

// A worker program that is not there: every job fails at once, and the
// step stops naming it before the join; the per-job file an earlier run
// left is gone and the image list stays as it was.
TEST(WorkerStepDeathTest, JobsThatDidNotRunStopTheStep) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works in this folder
  ScratchFolder dir;
  lay_out_inputs(dir);
  dir.write("FILTER_01.tmp", "1 \n  \n 1.0 1.0\n");
  JoinLog log;
  DriverRun run = small_run(3);
  EXPECT_EXIT(
      {
        SearchPath path({program_dir()});
        setenv("PATH", program_dir().c_str(), 1);  // forkzirp, but no worker program
        std::fflush(stdout);
        dup2(2, 1);  // death tests read standard error
        run_worker_step(Step::FILTER, run, test_routines(log));
      },
      testing::ExitedWithCode(kFatalStatus),
      " !!! ERROR !!! STEP FILTER: JOB 1 OF 3 \\(zirpsieve\\) FAILED");
  EXPECT_EQ(read_file("SHOTNUMBERS"), kInputs.at("SHOTNUMBERS"));
  EXPECT_FALSE(dir.exists("FILTER_01.tmp"));
  EXPECT_FALSE(dir.exists("zirpsieve.tmp"));
}

// One job of three killed: the step stops with a line that names it and
// its job, before its join; every file the join would rewrite is as it
// was, no result file is new, and the parameter file is gone.
TEST(WorkerStepDeathTest, AKilledJobStopsTheStepBeforeItsJoin) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works in this folder
  const std::map<Step, std::string> programs = {{Step::FILTER, "zirpsieve"},
                                                {Step::COLSPOT, "zirppeaks"},
                                                {Step::ZODUVA, "zirplattice"},
                                                {Step::INTEGRATE, "zirpmeasure"}};
  for (const auto& [step, program] : programs) {
    const std::string name(kStepNames[static_cast<size_t>(step)]);
    SCOPED_TRACE(name);
    // A stand-in of the same name: job 2 is killed, the others run the
    // stand-in worker program.
    ScratchFolder bin(false);
    {
      std::ofstream script(bin.path() / program);
      script << "#!/bin/sh\nread n\n[ \"$n\" = 2 ] && kill -9 $$\necho \"$n\" | exec "
             << fake_worker_dir() << "/" << program << "\n";
    }
    std::filesystem::permissions(bin.path() / program, std::filesystem::perms::owner_all);
    ScratchFolder dir;
    lay_out_inputs(dir);
    dir.write("INTEGRATE.HKL", "the reflections of an earlier run\n");
    const std::map<std::string, std::string> before = folder_files(dir);
    JoinLog log;
    DriverRun run = small_run(3);
    EXPECT_EXIT(
        {
          SearchPath path({bin.path().string(), program_dir()});
          std::fflush(stdout);
          dup2(2, 1);  // death tests read standard error
          run_worker_step(step, run, test_routines(log));
        },
        testing::ExitedWithCode(kFatalStatus),
        " !!! ERROR !!! STEP " + name + ": JOB 2 OF 3 \\(" + program + "\\) FAILED");
    std::map<std::string, std::string> after = folder_files(dir);
    EXPECT_EQ(after.erase(name + ".LP"), 1u);
    for (auto it = after.begin(); it != after.end();) {
      it = it->first.ends_with(".tmp") && !it->first.starts_with("zirp") ? after.erase(it)
                                                                          : std::next(it);
    }
    EXPECT_EQ(after, before);
  }
}

// A KPARM.ZIRP whose image blocks moved (the first four lines of block 3,
// lines 24-27, written twice, so that line 28 holds its name where its
// third cell line belongs) or that ends inside its last block stops
// INTEGRATE before its jobs, with one job and with three, naming the line;
// the INTEGRATE.HKL of an earlier run stays.
TEST(WorkerStepDeathTest, DamagedGeometryFileStopsIntegrateBeforeItsJobs) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child works in this folder
  std::vector<std::string> lines = test::lines_of(six_image_geometry());
  ASSERT_EQ(lines.size(), 5u + 6u * 9u);
  const std::vector<std::string> twice(lines.begin() + 23, lines.begin() + 27);
  std::vector<std::string> moved = lines;
  moved.insert(moved.begin() + 27, twice.begin(), twice.end());
  std::vector<std::string> cut = lines;
  cut.resize(lines.size() - 2);
  // More images than the header counts: the last block written again.
  std::vector<std::string> extra = lines;
  extra.insert(extra.end(), lines.end() - 9, lines.end());
  struct Case {
    const char* what;
    const std::vector<std::string>& lines;
    const char* message;
  };
  const Case cases[] = {
      {"lines written twice", moved, "\"KPARM.ZIRP\" DAMAGED AT LINE 28"},
      {"cut short", cut, "\"KPARM.ZIRP\" CUT SHORT AT LINE 58"},
      {"last image block repeated", extra, "\"KPARM.ZIRP\" DAMAGED AT LINE 60"},
  };
  for (const Case& c : cases) {
    for (int32_t max_jobs : {1, 3}) {
      SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(max_jobs));
      ScratchFolder dir;
      lay_out_inputs(dir);
      std::string text;
      for (const std::string& l : c.lines) text += l + "\n";
      dir.write("KPARM.ZIRP", text);
      dir.write("INTEGRATE.HKL", "the reflections of an earlier run\n");
      JoinLog log;
      DriverRun run = small_run(max_jobs);
      EXPECT_EXIT(
          {
            SearchPath path({program_dir(), fake_worker_dir()});
            std::fflush(stdout);
            dup2(2, 1);  // death tests read standard error
            run_worker_step(Step::INTEGRATE, run, test_routines(log));
          },
          testing::ExitedWithCode(kFatalStatus),
          std::string("  !!! ERROR !!! ") + c.message + "\n$");
      EXPECT_EQ(read_file("INTEGRATE.HKL"), "the reflections of an earlier run\n");
      EXPECT_FALSE(dir.exists("zirpmeasure.tmp"));
      EXPECT_FALSE(dir.exists("bin1_01.tmp"));
    }
  }
}

// The preparation errors, each after what the step writes before it.
TEST(WorkerStepDeathTest, PreparationErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    Step step;
    void (*setup)(const ScratchFolder&, DriverRun&, WorkerRoutines&);
    const char* message;
  };
  const Case cases[] = {
      {"no trusted pixel", Step::FILTER,
       [](const ScratchFolder&, DriverRun&, WorkerRoutines& r) {
         r.trusted_pixels = [](const InputParameters&, std::span<int8_t>) { return int64_t{0}; };
       },
       "SPATIAL CORRECTION TABLES UNAVAILABLE"},
      {"parameter file cannot be written", Step::FILTER,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) {
         std::filesystem::create_directory(d.path() / "zirpsieve.tmp");
       },
       "CANNOT OPEN OR WRITE \"zirpsieve.tmp\""},
      {"pixel size 0", Step::COLSPOT,
       [](const ScratchFolder&, DriverRun& run, WorkerRoutines&) { run.par.QX = 0.0f; },
       "ILLEGAL DETECTOR PARAMETERS"},
      {"detector distance 0", Step::ZODUVA,
       [](const ScratchFolder&, DriverRun& run, WorkerRoutines&) {
         run.par.DETECTOR_DISTANCE = 0.0f;
       },
       "ILLEGAL DETECTOR PARAMETERS"},
      {"no SPOT.ZIRP", Step::ZODUVA,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) {
         std::filesystem::remove(d.path() / "SPOT.ZIRP");
       },
       "CANNOT OPEN OR READ \"SPOT.ZIRP\""},
      {"SPOT.ZIRP of another directory", Step::ZODUVA,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) { d.write("SPOT.ZIRP", "x/\n"); },
       "WRONG IMAGE DIRECTORY on \"SPOT.ZIRP\""},
      {"SPOT.ZIRP without images", Step::ZODUVA,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) {
         d.write("SPOT.ZIRP", "img_??.cbf\n");
       },
       "NO SPOTS FOUND on \"SPOT.ZIRP\""},
      {"no KPARM.ZIRP", Step::INTEGRATE,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) {
         std::filesystem::remove(d.path() / "KPARM.ZIRP");
       },
       "CANNOT OPEN OR READ \"KPARM.ZIRP\""},
      {"KPARM.ZIRP with two segments", Step::INTEGRATE,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) {
         d.write("KPARM.ZIRP", "img_??.cbf\n 6 2 4 3 0.1 0.1\n");
       },
       "\"KPARM.ZIRP\" INCONSISTENT WITH \"ZIRP.INP\""},
      {"space group 999 in KPARM.ZIRP", Step::INTEGRATE,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) {
         d.write("KPARM.ZIRP", "img_??.cbf\n 6 1 4 3 0.1 0.1\n 999\n 0.25 1.0 0.0 0.0\n");
       },
       "ILLEGAL SPACE_GROUP_NUMBER 999 IN \"KPARM.ZIRP\""},
      {"KPARM.ZIRP without images", Step::INTEGRATE,
       [](const ScratchFolder& d, DriverRun&, WorkerRoutines&) {
         d.write("KPARM.ZIRP", "img_??.cbf\n 0 1 4 3 0.1 0.1\n");
       },
       "NO DATA IMAGES FOR PROCESSING"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    lay_out_inputs(dir);
    JoinLog log;
    DriverRun run = small_run(3);
    WorkerRoutines routines = test_routines(log);
    c.setup(dir, run, routines);
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);  // death tests read standard error
          run_worker_step(c.step, run, routines);
        },
        testing::ExitedWithCode(kFatalStatus), std::string("  !!! ERROR !!! ") + c.message)
        << c.what;
  }
}

}  // namespace
}  // namespace zirp
