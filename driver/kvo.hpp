// The driver: start-up, the reading of ZIRP.INP, the steps that JOB= names
// in their fixed order, and the total time of the run.
//
// Start-up order: version and date, banner, processor count and thread
// settings, three free file handles, the run lock of the working folder
// (run_lock.hpp; a second run stops here), removal of a leftover "stop"
// file, pre-scan and reading of ZIRP.INP. A step runs when JOB= holds its word
// with a blank on either side; the steps are tested one after another in
// the order XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT.
// The steps themselves are given as a table of routines, so that the
// program binds the real ones and tests bind their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "driver/input_parameters.hpp"

namespace zirp {

enum class Step : int { XYCORR, FILTER, INIT, COLSPOT, POWDER, ZODUVA, INTEGRATE, CORRECT };
inline constexpr int kSteps = 8;
inline constexpr std::array<std::string_view, kSteps> kStepNames = {
    "XYCORR", "FILTER", "INIT", "COLSPOT", "POWDER", "ZODUVA", "INTEGRATE", "CORRECT"};

inline constexpr int kMaxJobs = 99;

// What the driver holds for the whole run.
struct DriverRun {
  InputParameters par;
  int32_t NPROC = 1;
  int input_unit = 0;          // pre-scan and reading of ZIRP.INP
  int listing_unit = 0;        // each worker step's listing
  int work_unit = 0;           // worker parameter files, SPOT.ZIRP and KPARM.ZIRP reads
  std::string version;         // the version text (40 characters)
  std::string banner_version;  // version and build date (40 characters)
  std::string date;            // today, 11 characters
  int32_t start_ms = 0;        // wall clock at the start of the run
  std::array<float, 2 * kMaxJobs> TIMES{};  // CPU and elapsed seconds per job
};

using StepRoutine = std::function<void(DriverRun&)>;
using StepTable = std::array<StepRoutine, kSteps>;

// True when the JOB= text names `step`.
bool step_selected(std::string_view JOB, Step step);

// Runs the selected steps of run.par.JOB in the fixed order.
void run_steps(DriverRun& run, const StepTable& steps);

// The whole run; returns at its end. Fatal errors end the process.
void kvo(const StepTable& steps);

}  // namespace zirp
