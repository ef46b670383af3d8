// The worker program start, run through the stand-in worker programs
// (tests/driver_workers), which wrap the stand-in job routines in it: the
// job number from standard input, the parameter file and its version, and
// the lines and exit status of each failure.
#include "worker/worker_start.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter_parameters.hpp"
#include "support/run_program.hpp"
#include "support/scratch_dir.hpp"
#include "worker/job_files.hpp"

namespace zirp {
namespace {

using test::ProgramRun;
using test::ScratchDir;

std::string fake_worker(const char* name) { return std::string(ZIRP_FAKE_WORKER_DIR) + "/" + name; }

// A small filter job input: three images of a list, two jobs.
struct FilterFile {
  std::vector<int8_t> mask = std::vector<int8_t>(6, -1);
  std::vector<std::array<int32_t, 4>> segment{{1, 3, 1, 2}};
  FilterInput in() const {
    FilterInput f;
    f.NX = 3;
    f.NY = 2;
    f.NBX = 3;
    f.NBY = 3;
    f.NSEG = 1;
    f.SEGMENT = segment;
    f.I1BKG = mask;
    f.images.IMGFORMAT = "CBF       ";
    f.images.IMAGE_DIRECTORY = "./";
    f.images.IMAGE_LIST = "LIST";
    f.images.NAMLEN = 5;
    f.images.NIMG = 3;
    f.NTHREADS = 1;
    f.NJOBS = 2;
    return f;
  }
};

ScratchDir& with_filter_file(ScratchDir& dir, std::string_view version) {
  EXPECT_TRUE(
      write_parameters(dir.file("zirpsieve.tmp"), 0, version, FilterFile().in(), ""));
  dir.write("LIST", "a.cbf\nb.cbf\nc.cbf\n");
  return dir;
}

TEST(WorkerStart, RunsTheJobOfTheNumberOnStandardInput) {
  // Blank lines before the number and blanks around it are skipped.
  for (const char* input : {"2\n", "\n  2  \n", "2"}) {
    SCOPED_TRACE(input);
    ScratchDir dir;
    with_filter_file(dir, vers());
    const ProgramRun run = test::run_program(fake_worker("zirpsieve"), dir.path(), input);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(dir.exists("FILTER_02.tmp"));
    EXPECT_FALSE(dir.exists("FILTER_01.tmp"));
    EXPECT_TRUE(dir.exists("zirpsieve.tmp"));  // left for the other jobs
  }
}

TEST(WorkerStart, NoUsableJobNumberEndsTheProgram) {
  for (const char* input : {"", "\n\n", "x\n", "0\n", "100\n", "/\n", "2.5\n"}) {
    SCOPED_TRACE(input);
    ScratchDir dir;
    with_filter_file(dir, vers());
    const ProgramRun run = test::run_program(fake_worker("zirpsieve"), dir.path(), input);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.lines(),
              std::vector<std::string>{"  !!! ERROR !!! NO JOB NUMBER ON STANDARD INPUT"});
  }
}

TEST(WorkerStart, MissingOrCutParameterFileIsNamed) {
  struct Case {
    const char* worker;
    const char* file;
  };
  for (const Case c :
       {Case{"zirpsieve", "zirpsieve.tmp"}, Case{"zirppeaks", "zirppeaks.tmp"},
        Case{"zirplattice", "zirplattice.tmp"}, Case{"zirpmeasure", "zirpmeasure.tmp"}}) {
    SCOPED_TRACE(c.worker);
    ScratchDir dir;
    ProgramRun run = test::run_program(fake_worker(c.worker), dir.path(), "1\n");
    EXPECT_NE(run.status, 0);
    const std::string line = "  !!! ERROR !!! CANNOT OPEN OR READ \"" + std::string(c.file) + "\"";
    EXPECT_EQ(run.lines(), std::vector<std::string>{line});
    // Only the version record of this build: cut after it.
    with_filter_file(dir, vers());
    std::string whole;
    {
      std::ifstream in(dir.file("zirpsieve.tmp"), std::ios::binary);
      whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    dir.write(c.file, whole.substr(0, 48));
    run = test::run_program(fake_worker(c.worker), dir.path(), "1\n");
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.lines(), std::vector<std::string>{line});
    EXPECT_FALSE(dir.exists("FILTER_01.tmp"));
  }
}

TEST(WorkerStart, OtherVersionPrintsBothTexts) {
  ScratchDir dir;
  const std::string other = "Apr  1, 2021";
  with_filter_file(dir, other);
  const ProgramRun run = test::run_program(fake_worker("zirpsieve"), dir.path(), "1\n");
  EXPECT_NE(run.status, 0);
  const std::vector<std::string> expected{
      "", " !!! ERROR !!! INCOMPATIBLE VERSIONS OF \"zirpsieve\" and \"ZIRP\"",
      " expected:" + vers(), " found:   " + other + std::string(40 - other.size(), ' '),
      "               Likely reason: INCORRECT INSTALLATION"};
  EXPECT_EQ(run.lines(), expected);
  EXPECT_FALSE(dir.exists("FILTER_01.tmp"));
}

}  // namespace
}  // namespace zirp
