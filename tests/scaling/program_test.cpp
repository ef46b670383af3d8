// The scaling programs penwort and penwort_par and the driver's CORRECT
// step run as a user runs them on simulated data sets: their listings
// against golden files (date, timings and the thread count masked), the
// same listing from one and from all threads, the end of this build's job,
// the stops of the job control, the end of a job whose unmerged file
// could not be written, the result files of a job replaced together or
// not at all, the output names that denote another file of the run, and
// the reference data sets that give no reflection.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>

#include "driver/image_fixtures.hpp"
#include "engine_setup.hpp"
#include "lib/file_units.hpp"
#include "scaling/qolt.hpp"

namespace zirp {
namespace {

using test::expect_golden;
using test::Outcome;
using test::ScratchDir;

// The listing or console text with what differs from run to run masked:
// the banner date, the timings and the thread count.
std::string masked(const std::string& text) {
  std::string s = std::regex_replace(text, std::regex(R"(\)  [ 0-9]\d-[A-Z][a-z]{2}-\d{4})"), ")  dd-Mon-yyyy");
  s = std::regex_replace(s, std::regex(R"((time used           |wall-clock time ).{10} sec)"),
                         "$1         * sec");
  return std::regex_replace(s, std::regex(R"(MAXIMUM_NUMBER_OF_PROCESSORS= +\d+)"),
                            "MAXIMUM_NUMBER_OF_PROCESSORS=   *");
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The last line of a complete job on the console.
const std::regex kLastLine(R"( elapsed wall-clock time +[0-9.]+ sec)");

// Two files: the second with images written in the twinned setting
// (k, h, -l) and one image whose beam is tilted.
void write_two_files(const ScratchDir& dir) {
  test::DataSetPlan one = test::small_plan(6, 50, 51);
  test::DataSetPlan two = test::small_plan(5, 40, 52);
  two.operators = {{0, 1, 0, 1, 0, 0, 0, 0, -1}};
  two.reindex = {0, 1, 0, 1, 1};
  two.beam_outliers = {2};
  two.image_directory = "/data/sim/second/img_?????.cbf";
  ASSERT_TRUE(test::write_integrate_hkl(dir.file("one.hkl"), test::generate_data_set(one)));
  ASSERT_TRUE(test::write_integrate_hkl(dir.file("two.hkl"), test::generate_data_set(two)));
  dir.write("PENWORT.INP", test::penwort_inp({"one.hkl", "two.hkl"},
                                             "VERBOSE= 2\nLONG_OUTPUT_FILE= UNMERGED.HKL\n"
                                             "POSTREFINE= SKALA B-FACTOR\n"
                                             "POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL\n"));
}

TEST(ScalingPrograms, PenwortListingsFromOneAndAllThreads) {
  ScratchDir seq, par;
  write_two_files(seq);
  write_two_files(par);
  const Outcome a = test::run_engine_program("scaling/penwort", seq);
  const Outcome b = test::run_engine_program("scaling/penwort_par", par);
  for (const Outcome* o : {&a, &b}) {
    EXPECT_EQ(o->status, 0);
    ASSERT_FALSE(o->lines.empty());
    EXPECT_TRUE(std::regex_match(o->lines.back(), kLastLine)) << o->lines.back();
  }
  const std::string listing = test::read_file(seq.file("PENWORT.LP"));
  expect_golden(masked(listing), "PENWORT.LP");
  // One merged file from one thread and from all.
  const std::string merged = test::read_file(seq.file("merged.hkl"));
  EXPECT_NE(merged.find("\n!END_OF_DATA  \n"), std::string::npos);
  EXPECT_EQ(test::read_file(par.file("merged.hkl")), merged);
  for (const char* file : {"GKPARM_1.ZIRP", "GKPARM_2.ZIRP", "UNMERGED.HKL"})
    EXPECT_EQ(test::read_file(par.file(file)), test::read_file(seq.file(file))) << file;
  expect_golden(masked(joined(a.lines)), "penwort_stdout.txt");
  EXPECT_EQ(masked(test::read_file(par.file("PENWORT.LP"))), masked(listing));
  EXPECT_EQ(masked(joined(b.lines)), masked(joined(a.lines)));
  // The threaded program uses every processor (at most 99).
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const std::string threads = std::to_string(std::min(99, CPU_COUNT(&cpus)));
  EXPECT_NE(test::read_file(par.file("PENWORT.LP"))
                .find(" MAXIMUM_NUMBER_OF_PROCESSORS=" + std::string(4 - threads.size(), ' ') + threads),
            std::string::npos);
  EXPECT_NE(listing.find(" MAXIMUM_NUMBER_OF_PROCESSORS=   1"), std::string::npos);
}

// A folder for the driver's CORRECT step: INTEGRATE.HKL of 8 images, the
// first image, and ZIRP.INP with the images of `images` and the keywords
// of `extra`.
const std::string kImageTemplate = "NAME_TEMPLATE_OF_DATA_FRAMES= img_?????.cbf DATA_RANGE= 1 1\n";
void write_correct_folder(const ScratchDir& dir, const std::string& extra,
                          const std::string& images = kImageTemplate) {
  ASSERT_TRUE(test::write_integrate_hkl(dir.file("INTEGRATE.HKL"),
                                        test::generate_data_set(test::small_plan(8, 50, 61))));
  ASSERT_TRUE(test::write_cbf_image(dir.file("img_00001.cbf"), 4, 4));
  dir.write("ZIRP.INP",
            "JOB= CORRECT\n" + images +
                "DETECTOR= PILATUS OVERLOAD= 1048576 NX= 4 NY= 4 QX= 0.172 QY= 0.172\n"
                "ORGX= 737.5 ORGY= 839.5 DETECTOR_DISTANCE= 200 X-RAY_WAVELENGTH= 1.0\n"
                "DIRECTION_OF_DETECTOR_X-AXIS= 1 0 0 DIRECTION_OF_DETECTOR_Y-AXIS= 0 1 0\n"
                "FRACTION_OF_POLARIZATION= 0.99 POLARIZATION_PLANE_NORMAL= 0 1 0\n"
                "SPACE_GROUP_NUMBER= 89 UNIT_CELL_CONSTANTS= 79.1 79.1 38.0 90 90 90 AIR= 0.0\n" +
                extra);
}

TEST(ScalingPrograms, CorrectStepOfTheDriver) {
  ScratchDir dir;
  write_correct_folder(dir, "MAXIMUM_NUMBER_OF_PROCESSORS= 3\n");
  const Outcome o = test::run_engine_program("driver/zirp_par", dir);
  EXPECT_EQ(o.status, 0);
  ASSERT_FALSE(o.lines.empty());
  // The engine's last line, then the driver's own closing line.
  EXPECT_TRUE(std::any_of(o.lines.begin(), o.lines.end(),
                          [](const std::string& l) { return std::regex_match(l, kLastLine); }));
  EXPECT_EQ(o.lines.back().rfind(" Total elapsed wall-clock time for ZIRP", 0), 0u) << o.lines.back();
  EXPECT_NE(test::read_file(dir.file("ZIRP_ASCII.HKL")).find("\n!OUTPUT_FILE=ZIRP_ASCII.HKL\n"), std::string::npos);
  EXPECT_FALSE(test::read_file(dir.file("GKPARM.ZIRP")).empty());
  const std::string listing = test::read_file(dir.file("CORRECT.LP"));
  EXPECT_NE(listing.find(" MAXIMUM_NUMBER_OF_PROCESSORS=   3"), std::string::npos);
  expect_golden(masked(listing), "CORRECT.LP");
}

// The consistent indexing of 120 images written in random settings: the
// same choices and listing from one thread and from eight.
TEST(ScalingPrograms, ConsistentIndexingFromOneAndEightThreads) {
  ScratchDir seq, par;
  test::DataSetPlan plan = test::small_plan(120, 150, 81);
  plan.d_min = 3.0;
  plan.mosaicity1 = 2.0e-3;
  plan.operators = {{0, 1, 0, 1, 0, 0, 0, 0, -1}};
  for (int32_t i = 0; i < plan.images; ++i) plan.reindex.push_back((i * 7 + i / 3) % 2);
  const test::GeneratedDataSet data = test::generate_data_set(plan);
  for (const ScratchDir* d : {&seq, &par}) {
    ASSERT_TRUE(test::write_integrate_hkl(d->file("a.hkl"), data));
    d->write("PENWORT.INP", test::penwort_inp({"a.hkl"}, "VERBOSE= 1\nMAXIMUM_NUMBER_OF_PROCESSORS= 8\n"));
  }
  const Outcome a = test::run_engine_program("scaling/penwort", seq);
  const Outcome b = test::run_engine_program("scaling/penwort_par", par);
  const std::string listing = test::read_file(seq.file("PENWORT.LP"));
  EXPECT_EQ(masked(test::read_file(par.file("PENWORT.LP"))), masked(listing));
  EXPECT_EQ(masked(joined(b.lines)), masked(joined(a.lines)));
  EXPECT_NE(listing.find(" CYCLE=  2"), std::string::npos);
  EXPECT_EQ(listing.find(" CYCLE=  1 NUMBER OF INCONSISTENTLY INDEXED IMAGES       0"), std::string::npos);
}

// Stops of the job control: the last lines of the console and the listing.
TEST(ScalingPrograms, JobStops) {
  struct Row {
    std::string keywords;
    int32_t images;
    std::vector<std::string> last;
  };
  const std::vector<Row> rows = {
      {"INPUT_FILE= a.hkl\nOUTPUT_FILE= m.hkl\nOVERLOAD= 100000\n", 3,
       {"", " !!! ERROR !!! UNDEFINED SPACE GROUP AND UNIT CELL",
        "               Plausible space group candidates and their ",
        "               conventional cell parameters are reported in",
        "               ZODUVA.LP and can be tried in the CORRECT step."}},
      {test::penwort_inp({"a.hkl"}), 0, {" !!! ERROR !!! UNSPECIFIED OR EMPTY INPUT FILE(S)"}},
      {test::penwort_inp({"a.hkl"}, "INCLUDE_RESOLUTION_RANGE= 50 45\n"), 3,
       {" !!! ERROR !!! EMPTY DATA SET OR BAD CRYSTAL INFORMATION"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.last.back());
    ScratchDir dir;
    ASSERT_TRUE(test::write_integrate_hkl(dir.file("a.hkl"),
                                          test::generate_data_set(test::small_plan(row.images, 20, 71))));
    dir.write("PENWORT.INP", row.keywords);
    const Outcome o = test::run_engine_program("scaling/penwort", dir);
    EXPECT_EQ(o.status, 1);
    ASSERT_GE(o.lines.size(), row.last.size());
    EXPECT_EQ(std::vector<std::string>(o.lines.end() - static_cast<long>(row.last.size()), o.lines.end()),
              row.last);
    const std::vector<std::string> lp = test::lines_of(test::read_file(dir.file("PENWORT.LP")));
    ASSERT_GE(lp.size(), row.last.size());
    EXPECT_EQ(std::vector<std::string>(lp.end() - static_cast<long>(row.last.size()), lp.end()), row.last);
  }
}

// A job that could not write its unmerged file reports it on the listing
// and the console, with the result files it keeps, and ends with a
// non-zero status after its closing lines.
TEST(ScalingPrograms, UnwritableUnmergedFileEndsNonZero) {
  ScratchDir dir(true);
  const Outcome o = test::run_in_child([] {
    ScalingJob job;
    freelun(job.LUN);
    job.word = "PENWORT";
    job.listing.open("PENWORT.LP", job.LUN[1]);
    job.files.resize(3);
    job.par.OUTPUT_FILE = "merged.hkl";
    job.par.LONG_OUTPUT_FILE = "missing/UNMERGED.HKL   ";
    report_long_output_failure(job);
    end_job(job);
  });
  EXPECT_EQ(o.status, 1);
  const std::vector<std::string> expected{
      " !!! ERROR !!! CANNOT WRITE LONG_OUTPUT_FILE; GKPARM_1.ZIRP TO GKPARM_3.ZIRP, merged.hkl AND "
      "missing/UNMERGED.HKL NOT CHANGED",
      "", " cpu time used                    * sec", " elapsed wall-clock time          * sec"};
  EXPECT_EQ(test::lines_of(masked(joined(o.lines))), expected);
  EXPECT_EQ(test::lines_of(masked(test::read_file("PENWORT.LP"))), expected);
}

// The result files of a job (GKPARM.ZIRP, OUTPUT_FILE, LONG_OUTPUT_FILE)
// replace their previous versions together or not at all: a job that
// cannot write one of them, or that has no image left after scaling and
// post-refinement, ends non-zero and leaves all three as they were, with
// no temporary file behind.
TEST(ScalingPrograms, ResultFilesReplacedTogetherOrNotAtAll) {
  const std::vector<std::string> results{"GKPARM.ZIRP", "merged.hkl", "UNMERGED.HKL"};
  struct Row {
    const char* what;
    int32_t records;  // per image; below 7 no image is post-refined
    std::string long_output;
    bool full_disk;  // files may not grow to the merged file's size
    std::string error;  // the error line; empty for a complete job
  };
  const std::string kept = "; GKPARM.ZIRP, merged.hkl AND ";
  const Row rows[] = {
      {"a complete job", 60, "UNMERGED.HKL", false, ""},
      {"the disk full at the merged file", 60, "UNMERGED.HKL", true,
       " !!! ERROR !!! CANNOT OPEN OR WRITE merged.hkl"},
      {"an unmerged file that cannot be written", 60, "missing/UNMERGED.HKL", false,
       " !!! ERROR !!! CANNOT WRITE LONG_OUTPUT_FILE" + kept + "missing/UNMERGED.HKL NOT CHANGED"},
      {"no image left after post-refinement", 6, "UNMERGED.HKL", false,
       " !!! ERROR !!! NO IMAGE ACCEPTED BY SCALING AND POST-REFINEMENT" + kept +
           "UNMERGED.HKL NOT CHANGED"},
  };
  rlim_t limit = 0;  // from the complete job: above its listing and GKPARM.ZIRP, below merged.hkl
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir(true);
    test::DataSetPlan plan = test::small_plan(12, row.records, 91);
    plan.space_group = 89;  // P422: no alternative indexing
    ASSERT_TRUE(test::write_integrate_hkl("a.hkl", test::generate_data_set(plan)));
    dir.write("PENWORT.INP", "INPUT_FILE= a.hkl\nOUTPUT_FILE= merged.hkl\nLONG_OUTPUT_FILE= " +
                                 row.long_output +
                                 "\nSPACE_GROUP_NUMBER= 89 UNIT_CELL_CONSTANTS= 79.1 79.1 38.0 90 90 90\n"
                                 "OVERLOAD= 1000000 AIR= 0.0\n");
    for (const std::string& f : results) dir.write(f, "previous " + f + "\n");
    const Outcome o = test::run_in_child([&] {
      if (row.full_disk) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit l{limit, limit};
        setrlimit(RLIMIT_FSIZE, &l);
      }
      qolt("PENWORT.INP");
    });
    if (row.error.empty()) {
      EXPECT_EQ(o.status, 0);
      for (const std::string& f : results) EXPECT_NE(test::read_file(f), "previous " + f + "\n") << f;
      const auto size = [](const char* f) { return std::filesystem::file_size(f); };
      limit = std::max(size("PENWORT.LP"), size("GKPARM.ZIRP")) + 1;
      ASSERT_LT(limit, size("merged.hkl"));
      continue;
    }
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(std::find(o.lines.begin(), o.lines.end(), row.error), o.lines.end());
    const std::vector<std::string> lp = test::lines_of(test::read_file("PENWORT.LP"));
    EXPECT_NE(std::find(lp.begin(), lp.end(), row.error), lp.end());
    for (const std::string& f : results) EXPECT_EQ(test::read_file(f), "previous " + f + "\n") << f;
    for (const auto& e : std::filesystem::directory_iterator("."))
      EXPECT_NE(e.path().extension(), ".new") << e.path();
  }
}

// An output name that denotes another file of the job or of the driver's
// run, by any spelling or link, stops the job before it writes anything:
// status 1, the clash line, every file as it was, and the job's listing
// still its listing.
TEST(ScalingPrograms, OutputNameOfAnotherFileOfTheRunStopsTheJob) {
  struct Row {
    bool correct;  // the driver's CORRECT step, else penwort
    std::string keywords;
    std::string name;  // the output name of the clash line
    int files = 1;     // penwort's input files
    std::string images = kImageTemplate;  // CORRECT's image source
  };
  const std::string images_from_list = "IMAGE_DIRECTORY= ./ IMAGE_LIST= list.txt\n";
  const Row rows[] = {
      {true, "LONG_OUTPUT_FILE= KPARM.ZIRP\n", "KPARM.ZIRP"},
      {true, "LONG_OUTPUT_FILE= ./KPARM.ZIRP\n", "./KPARM.ZIRP"},
      {true, "LONG_OUTPUT_FILE= soft.link\n", "soft.link"},
      {true, "LONG_OUTPUT_FILE= hard.link\n", "hard.link"},
      {true, "LONG_OUTPUT_FILE= GKPARM.ZIRP\n", "GKPARM.ZIRP"},
      {true, "LONG_OUTPUT_FILE= CORRECT.LP\n", "CORRECT.LP"},
      {true, "LONG_OUTPUT_FILE= SPOT.ZIRP\n", "SPOT.ZIRP"},
      {true, "LONG_OUTPUT_FILE= X-CORRECTIONS.cbf\n", "X-CORRECTIONS.cbf"},
      {true, "LONG_OUTPUT_FILE= INTEGRATE.LP\n", "INTEGRATE.LP"},
      {true, "LONG_OUTPUT_FILE= zirp.lock\n", "zirp.lock"},
      {true, "LONG_OUTPUT_FILE= SHOTNUMBERS\n", "SHOTNUMBERS"},
      {true, "LONG_OUTPUT_FILE= list.txt\n", "list.txt", 1, images_from_list},
      {true, "LONG_OUTPUT_FILE= ./ZIRP_ASCII.HKL\n", "./ZIRP_ASCII.HKL"},
      {true, "REFERENCE_DATA_SET= ref.hkl\nLONG_OUTPUT_FILE= ref.hkl\n", "ref.hkl"},
      {false, "LONG_OUTPUT_FILE= GKPARM.ZIRP\n", "GKPARM.ZIRP"},
      {false, "LONG_OUTPUT_FILE= GKPARM_2.ZIRP\n", "GKPARM_2.ZIRP", 2},
      {false, "OUTPUT_FILE= PENWORT.LP\n", "PENWORT.LP"},
      {false, "LONG_OUTPUT_FILE= ./merged.hkl\n", "./merged.hkl"},
      {false, "REFERENCE_DATA_SET= ref.hkl\nOUTPUT_FILE= ref.hkl\n", "ref.hkl"},
  };
  const std::vector<std::string> kept{
      "KPARM.ZIRP",    "SPOT.ZIRP",      "X-CORRECTIONS.cbf", "INTEGRATE.LP", "GKPARM.ZIRP",
      "GKPARM_2.ZIRP", "ZIRP_ASCII.HKL", "merged.hkl",        "ref.hkl",      "zirp.lock",
      "SHOTNUMBERS",   "list.txt"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keywords);
    ScratchDir dir;
    for (const std::string& f : kept) dir.write(f, "previous " + f + "\n");
    dir.write("SHOTNUMBERS", "     1\n");
    dir.write("list.txt", "img_00001.cbf\n");
    std::filesystem::create_symlink("KPARM.ZIRP", dir.file("soft.link"));
    std::filesystem::create_hard_link(dir.file("KPARM.ZIRP"), dir.file("hard.link"));
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& f : kept) before.emplace_back(f, test::read_file(dir.file(f)));
    Outcome o;
    if (row.correct) {
      write_correct_folder(dir, row.keywords, row.images);
      o = test::run_engine_program("driver/zirp_par", dir);
    } else {
      const test::GeneratedDataSet data = test::generate_data_set(test::small_plan(8, 50, 61));
      std::vector<std::string> inputs;
      for (int f = 1; f <= row.files; ++f) {
        inputs.push_back("in" + std::to_string(f) + ".hkl");
        ASSERT_TRUE(test::write_integrate_hkl(dir.file(inputs.back()), data));
      }
      dir.write("PENWORT.INP", test::penwort_inp(inputs, row.keywords));
      o = test::run_engine_program("scaling/penwort", dir);
    }
    EXPECT_EQ(o.status, 1);
    ASSERT_FALSE(o.lines.empty());
    EXPECT_EQ(o.lines.back(), " !!! ERROR !!! NAME CLASH FOR FILE " + row.name);
    for (const auto& [f, text] : before) EXPECT_EQ(test::read_file(dir.file(f)), text) << f;
    const std::string word = row.correct ? "CORRECT" : "PENWORT";
    const std::string listing = test::read_file(dir.file(word + ".LP"));
    EXPECT_NE(listing.find(" ***** " + word + " *****"), std::string::npos);
    EXPECT_EQ(listing.find("!FORMAT=KVO_ASCII"), std::string::npos);
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().extension(), ".new") << e.path();
  }
}

// A reference data set that is named must give reflections: a file that
// cannot be read, or none of whose reflections lies in the data's
// resolution range, stops the job (status 1) with a line naming it, before
// any result file changes; a good one is used.
TEST(ScalingPrograms, ReferenceDataSetWithoutReflectionsStopsTheJob) {
  enum class Reference { Missing, Text, Good };
  struct Row {
    const char* what;
    bool correct;
    Reference reference;
    std::string text;   // of the file, for Reference::Text
    std::string error;  // empty: a complete job
  };
  const std::string cannot =
      " !!! ERROR !!! CANNOT READ REFERENCE_DATA_SET= ref.hkl; GKPARM.ZIRP AND ";
  std::string random_bytes(4096, '\0');
  std::mt19937 rng(3);
  for (char& c : random_bytes) c = static_cast<char>(rng() & 0xff);
  const Row rows[] = {
      {"a missing file", false, Reference::Missing, "", cannot + "merged.hkl NOT CHANGED"},
      {"a missing file in CORRECT", true, Reference::Missing, "",
       cannot + "ZIRP_ASCII.HKL NOT CHANGED"},
      {"an empty file", false, Reference::Text, "", cannot + "merged.hkl NOT CHANGED"},
      {"random bytes", false, Reference::Text, random_bytes, cannot + "merged.hkl NOT CHANGED"},
      {"a header cut short", false, Reference::Text,
       "!FORMAT=KVO_ASCII    MERGE=FALSE    FRIEDEL'S_LAW=FALSE\n!SPACE_GROUP_NUMBER=   75\n",
       cannot + "merged.hkl NOT CHANGED"},
      // 1.3 Angstrom, beyond the data's 1.8.
      {"reflections beyond the data's resolution", false, Reference::Text,
       "60 0 0 100 10\n0 0 30 100 10\n",
       " !!! ERROR !!! NO REFLECTION OF REFERENCE_DATA_SET= ref.hkl IN THE DATA'S RESOLUTION "
       "RANGE; GKPARM.ZIRP AND merged.hkl NOT CHANGED"},
      {"a good reference", false, Reference::Good, "", ""},
      {"a good reference in CORRECT", true, Reference::Good, "", ""},
  };
  const test::GeneratedDataSet data = test::generate_data_set(test::small_plan(8, 50, 61));
  const std::string reference =
      "REFERENCE_DATA_SET= ref.hkl\nUSE_REFERENCE_IN_POSTREFINEMENT= TRUE\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    const std::vector<std::string> results{"GKPARM.ZIRP",
                                           row.correct ? "ZIRP_ASCII.HKL" : "merged.hkl"};
    for (const std::string& f : results) dir.write(f, "previous " + f + "\n");
    if (row.reference == Reference::Good) {
      ASSERT_GT(test::write_reference(dir.file("ref.hkl"), data, {test::ReferenceForm::Kvo}), 100);
    }
    if (row.reference == Reference::Text) dir.write("ref.hkl", row.text);
    Outcome o;
    if (row.correct) {
      write_correct_folder(dir, reference);
      o = test::run_engine_program("driver/zirp_par", dir);
    } else {
      ASSERT_TRUE(test::write_integrate_hkl(dir.file("a.hkl"), data));
      dir.write("PENWORT.INP", test::penwort_inp({"a.hkl"}, reference));
      o = test::run_engine_program("scaling/penwort", dir);
    }
    const std::string listing =
        test::read_file(dir.file(row.correct ? "CORRECT.LP" : "PENWORT.LP"));
    const auto previous = [&](const std::string& f) {
      return test::read_file(dir.file(f)) == "previous " + f + "\n";
    };
    if (row.error.empty()) {
      EXPECT_EQ(o.status, 0);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(
          listing, m, std::regex(R"( NUMBER OF UNIQUE REFERENCE REFLECTIONS +(-?\d+))")));
      EXPECT_GT(std::stoi(m[1]), 100);
      for (const std::string& f : results) EXPECT_FALSE(previous(f)) << f;
      continue;
    }
    EXPECT_EQ(o.status, 1);
    ASSERT_FALSE(o.lines.empty());
    EXPECT_EQ(o.lines.back(), row.error);
    EXPECT_EQ(test::lines_of(listing).back(), row.error);
    for (const std::string& f : results) EXPECT_TRUE(previous(f)) << f;
  }
}

}  // namespace
}  // namespace zirp
