// A worker step (FILTER, COLSPOT, ZODUVA, INTEGRATE) as the driver runs it:
// the step's preparations, the job plan, the listing header, the jobs
// (inside the driver or as worker processes), the join and the timing
// table.
//
// Order within a step: FILTER and COLSPOT plan first, then open the listing
// and write the header, then check (trusted-pixel mask, detector); ZODUVA
// and INTEGRATE open the listing and read SPOT.ZIRP or KPARM.ZIRP first,
// then plan and write the header. Every step then deletes per-job files
// left by an earlier run, runs its jobs, calls its join and closes the
// listing with its timing table.
//
// The routines a step calls are given as a table: the program binds the
// real job routines, the trusted-pixel mask and the joins; tests bind their
// own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "driver/joins.hpp"
#include "driver/kvo.hpp"
#include "filter/filter.hpp"
#include "indexing/zoduva.hpp"
#include "integration/integrate.hpp"
#include "spots/colspot.hpp"

namespace zirp {

struct WorkerRoutines {
  // Fills the trusted-pixel mask (NX * NY) and returns the trusted pixels.
  std::function<int64_t(const InputParameters&, std::span<int8_t>)> trusted_pixels;
  std::function<void(const FilterInput&, int32_t job)> filter;
  std::function<void(const ColspotInput&, int32_t job)> colspot;
  std::function<void(const ZoduvaInput&, int32_t job)> zoduva;
  std::function<void(const IntegrateInput&, int32_t job)> integrate;
  std::function<int32_t(TextWriter&, const FilterJoinInput&, std::span<float>)> join_filter =
      zirp::join_filter;
  std::function<void(TextWriter&, const ColspotJoinInput&, std::span<float>)> join_colspot =
      zirp::join_colspot;
  std::function<void(TextWriter&, const ZoduvaJoinInput&, std::span<float>)> join_zoduva =
      zirp::join_zoduva;
  std::function<void(TextWriter&, const IntegrateJoinInput&, std::span<float>)> join_integrate =
      zirp::join_integrate;
};

void run_worker_step(Step step, DriverRun& run, const WorkerRoutines& routines);

}  // namespace zirp
