// A new user's first run: a two-image set with one thing wrong per row, as
// users get it wrong. Each must end with a non-zero status and an error line
// that says what is wrong, never a crash, a NaN or a silent end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline_files.hpp"
#include "sim/sim_truth.hpp"
#include "support/scratch_dir.hpp"

namespace zirp::test {
namespace {

constexpr const char* kAllSteps = "XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT";

// Two small stills as in the pipeline test.
std::vector<std::string> two_images(const char* blank_fraction) {
  return {"--images",     "2",     "--detector",     "small", "--blank-fraction", blank_fraction,
          "--dmin",       "3.0",   "--mosaicity",    "0.1",   "--crystal-size",   "0.2",
          "--bandwidth",  "0.006", "--photon-scale", "0.004", "--jobs",           "1",
          "--job",        kAllSteps};
}

struct Row {
  const char* what;
  bool blank_images;    // the set holds blank images only
  const char* drop;     // keyword line left out of ZIRP.INP ("" none; "*" the whole file)
  const char* extra;    // lines added to ZIRP.INP
  bool workers_on_path;
  const char* expected;  // text of the error line
};

TEST(FirstRun, EveryMistakeEndsWithALineThatNamesIt) {
  ScratchDir top;
  const fs::path good = top.path() / "good", blank = top.path() / "blank";
  ASSERT_EQ(run_simulator(good.string(), two_images("0")), 0);
  ASSERT_EQ(run_simulator(blank.string(), two_images("1")), 0);

  const Row rows[] = {
      {"no ZIRP.INP", false, "*", "", true, "CANNOT OPEN OR READ ZIRP.INP"},
      {"template matching no file", false, "NAME_TEMPLATE_OF_DATA_FRAMES=",
       "NAME_TEMPLATE_OF_DATA_FRAMES= images/frame_?????.cbf CBF\n", true,
       "Cannot access file: images/frame_00001.cbf"},
      {"wrong NX=", false, "NX=", "NX= 500\n", true, "INCORRECT SPECIFICATION OF NX= or NY="},
      {"no QX=", false, "QX=", "", true, "CANNOT DETERMINE SIZE OF DETECTOR PIXELS"},
      {"no ORGX=", false, "ORGX=", "", true, "UNDEFINED VALUE OF PARAMETER \"ORGX=\""},
      {"no INCIDENT_BEAM_DIRECTION=", false, "INCIDENT_BEAM_DIRECTION=", "", true,
       "UNDEFINED VALUE OF PARAMETER \"INCIDENT_BEAM_DIRECTION=\""},
      {"only blank images", true, "", "", true,
       "NO IMAGE WITH A SUFFICIENT NUMBER OF DIFFRACTION SPOTS"},
      {"wrong cell", false, "UNIT_CELL_CONSTANTS=", "UNIT_CELL_CONSTANTS= 70 70 45 90 90 90\n",
       true, "NO IMAGE ACCEPTED AS INDEXED"},
      {"cell against the space group", false, "UNIT_CELL_CONSTANTS=",
       "UNIT_CELL_CONSTANTS= 60 70 80 90 90 90\n", true, "ILLEGAL SPACE GROUP OR CELL PARAMETERS"},
      {"3 jobs, workers off PATH", false, "", "MAXIMUM_NUMBER_OF_JOBS= 3\n", false,
       "STEP FILTER: JOB 1 OF"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path dir = top.path() / ("row" + std::to_string(++n));
    make_run_folder(dir, row.blank_images ? blank : good, row.extra, row.drop);
    if (std::string(row.drop) == "*") fs::remove(dir / "ZIRP.INP");
    // forkzirp stays on PATH; the worker programs are on it only when asked.
    const SearchPath path(row.workers_on_path ? program_dirs()
                                               : std::vector<std::string>{bin_dir() + "/driver"});
    const ProgramRun run = run_driver("zirp_par", dir);
    EXPECT_GT(run.status, 0) << "status " << run.status;
    std::string error;
    for (const std::string& l : run.lines()) {
      if (l.find("!!! ERROR !!!") != std::string::npos && error.empty()) error = l;
    }
    EXPECT_NE(error.find(row.expected), std::string::npos) << "error line: " << error;
    EXPECT_EQ(run.out.find("NaN"), std::string::npos);
    EXPECT_EQ(run.out.find(" nan"), std::string::npos);
  }
}

}  // namespace
}  // namespace zirp::test
