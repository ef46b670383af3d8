// The driver with test doubles for the steps: which steps run and in what
// order, the start-up (banner, leftover "stop" file) and the total time of
// a run that passes midnight, with an injected clock.
#include "driver/kvo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/runtime.hpp"
#include "image_fixtures.hpp"
#include "scratch_folder.hpp"

namespace zirp {
namespace {

// Step doubles: each records its name.
StepTable recording_steps(std::vector<std::string>& calls) {
  StepTable t;
  for (int s = 0; s < kSteps; ++s) {
    t[static_cast<size_t>(s)] = [&calls, s](DriverRun&) {
      calls.emplace_back(kStepNames[static_cast<size_t>(s)]);
    };
  }
  return t;
}

TEST(StepSelection, FixedOrderWhateverTheWordOrder) {
  struct Case {
    const char* job;
    std::vector<std::string> run;
  };
  const Case cases[] = {
      {" ZODUVA COLSPOT", {"COLSPOT", "ZODUVA"}},
      {" COLSPOT ZODUVA", {"COLSPOT", "ZODUVA"}},
      {" CORRECT INTEGRATE ZODUVA POWDER COLSPOT INIT FILTER XYCORR",
       {"XYCORR", "FILTER", "INIT", "COLSPOT", "POWDER", "ZODUVA", "INTEGRATE", "CORRECT"}},
      {" COLSPOTZODUVA", {}},          // glued words name no step
      {" INTEGRATE", {"INTEGRATE"}},   // not INIT
      {" XYCORR XYCORR", {"XYCORR"}},  // named twice, runs once
      {" xycorr", {}},                 // case-sensitive
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    DriverRun run;
    run.par.JOB = c.job;
    run_steps(run, recording_steps(calls));
    EXPECT_EQ(calls, c.run) << "JOB='" << c.job << "'";
  }
}

// A clock that stands at 23:59:59.250 until a step moves it past midnight.
int32_t g_fake_ms = 0;
void fake_clock(std::tm& local, int& ms) {
  local = std::tm{};
  local.tm_year = 2022 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 30;
  local.tm_hour = g_fake_ms / 3'600'000;
  local.tm_min = g_fake_ms / 60'000 % 60;
  local.tm_sec = g_fake_ms / 1000 % 60;
  ms = g_fake_ms % 1000;
}

struct ClockGuard {
  ClockGuard() { set_clock_source(fake_clock); }
  ~ClockGuard() { set_clock_source(nullptr); }
};

TEST(Kvo, RunsTheJobStepsAndReportsTheTotalTimeAcrossMidnight) {
  test::ScratchFolder dir;
  dir.write("stop", "left from an earlier run\n");
  ASSERT_TRUE(test::write_cbf_image("img_0001.cbf", 8, 6));
  dir.write("ZIRP.INP",
            "NAME_TEMPLATE_OF_DATA_FRAMES= img_????.cbf DATA_RANGE= 1 2\n"
            "JOB= INTEGRATE ZODUVA COLSPOT ZODUVA\n" +
                test::required_keywords_and_pixel_size());
  ClockGuard clock;
  g_fake_ms = 23 * 3'600'000 + 59 * 60'000 + 59'250;

  std::vector<std::string> calls;
  StepTable steps = recording_steps(calls);
  steps[static_cast<size_t>(Step::COLSPOT)] = [&calls](DriverRun& run) {
    calls.emplace_back("COLSPOT");
    EXPECT_EQ(run.par.IMAGE_DIRECTORY, "img_????.cbf");
    EXPECT_EQ(run.par.NIMG, 2);
    EXPECT_EQ(run.NPROC, 1);  // the single-threaded build
    EXPECT_EQ(run.date, "30-Mar-2022");
    EXPECT_NE(run.input_unit, run.listing_unit);
    EXPECT_NE(run.listing_unit, run.work_unit);
    g_fake_ms = 1'750;  // 00:00:01.750
  };

  testing::internal::CaptureStdout();
  kvo(steps);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(calls, (std::vector<std::string>{"COLSPOT", "ZODUVA", "INTEGRATE"}));
  EXPECT_FALSE(dir.exists("stop"));
  EXPECT_EQ(out,
            "\n"
            " ***** ZIRP ***** (VERSION Mar 30, 2022  BUILT=20220330)  30-Mar-2022\n"
            "\n"
            "\n"
            " Total elapsed wall-clock time for ZIRP        2.5 sec\n");
}

// Fewer than three free file handles: the run stops before it reads
// anything, with a non-zero status.
TEST(KvoDeathTest, StopsWithoutThreeFreeFileHandles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);  // death tests read standard error
        for (int u = 1; u <= kMaxUnit - 2; ++u) connect_unit(u, nullptr);
        kvo(StepTable{});
      },
      testing::ExitedWithCode(kFatalStatus), "  !!! ERROR !!! NO FREE FILE HANDLE FOUND");
}

}  // namespace
}  // namespace zirp
