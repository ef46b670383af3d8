// The driver routine kvo (see kvo.hpp).
#include "driver/kvo.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "driver/keyword_reader.hpp"
#include "driver/run_lock.hpp"
#include "lib/text_fields.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/file_units.hpp"
#include "lib/runtime.hpp"
#include "lib/text_file.hpp"
#include "lib/threads.hpp"

namespace zirp {
namespace {

constexpr std::size_t kWorkerStackBytes = 16'000'000;

void write_banner(const DriverRun& run) {
  out_line("");
  out_line(" ***** ZIRP ***** (VERSION " + std::string(trim_right(run.banner_version)) + ")  " +
           fmt::A(run.date, 11));
  out_line("");
}

// Removes a "stop" file left by an earlier run. The name itself is removed
// (a link is not followed), so nothing outside the folder is touched.
void remove_stop_file() {
  std::error_code ec;
  std::filesystem::remove("stop", ec);
}

}  // namespace

bool step_selected(std::string_view JOB, Step step) {
  std::string text(JOB);
  text.push_back(' ');  // the field is blank-padded past its last word
  std::string word = " " + std::string(kStepNames[static_cast<size_t>(step)]) + " ";
  return text.find(word) != std::string::npos;
}

void run_steps(DriverRun& run, const StepTable& steps) {
  for (int s = 0; s < kSteps; ++s) {
    if (step_selected(run.par.JOB, static_cast<Step>(s))) steps[static_cast<size_t>(s)](run);
  }
}

void kvo(const StepTable& steps) {
  DriverRun run;
  run.version = vers();
  run.banner_version = banner_version();
  run.date = datum();
  run.start_ms = wctime();
  write_banner(run);

  run.NPROC = num_procs();  // 1 in the single-threaded build
  set_num_threads(1);
  raise_thread_stack_size(kWorkerStackBytes);

  std::array<int32_t, 3> units{};
  freelun(units);
  if (units[0] == 0 || units[1] == 0 || units[2] == 0) fatal_error("NO FREE FILE HANDLE FOUND");
  run.input_unit = units[0];
  run.listing_unit = units[1];
  run.work_unit = units[2];

  // One run per folder: the lock is held until the run and every job it
  // started have ended.
  const RunLock lock;
  const std::string lock_name = "\"" + std::string(kRunLockFile) + "\"";
  switch (lock.status()) {
    case RunLock::Status::Held:
      break;
    case RunLock::Status::Busy:
      fatal_error("ANOTHER RUN HOLDS THIS FOLDER (LOCK ON " + lock_name + ")");
    case RunLock::Status::CannotOpen:
      fatal_error("CANNOT OPEN OR WRITE " + lock_name);
    case RunLock::Status::NotAFile:
      fatal_error(lock_name + " IS NOT A REGULAR FILE");
    case RunLock::Status::NotLocked:
      warning("CANNOT LOCK " + lock_name + ": A SECOND RUN IN THIS FOLDER WOULD NOT BE STOPPED");
      break;
  }

  remove_stop_file();

  ArrayCounts counts{};
  if (ndimparm(run.input_unit, counts) != 0) fatal_error("CANNOT OPEN OR READ ZIRP.INP");
  for (int32_t& c : counts)
    if (c < 1) c = 1;
  parser(run.input_unit, counts, run.NPROC, run.par);

  run_steps(run, steps);

  const float total = elapsed_seconds(run.start_ms, wctime());
  out_line("");
  out_line(fmt::format("(' Total elapsed wall-clock time for ZIRP ',F10.1,' sec')", total));
  std::fflush(stdout);
}

}  // namespace zirp
