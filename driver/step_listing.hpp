// The driver's parts of a worker step's listing (FILTER.LP, COLSPOT.LP,
// ZODUVA.LP, INTEGRATE.LP): the header, a banner with the input parameters
// the step uses and its job plan, and the closing timing table.
//
// Each function returns the text as pieces, every line ending in a
// newline; the caller writes each piece to the listing and then to
// standard output, in order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/input_parameters.hpp"
#include "driver/job_plan.hpp"

namespace zirp {

struct HeaderContext {
  const InputParameters& par;  // values of the run at the moment of writing
  std::string_view banner_version;
  std::string_view date;  // 11 characters
  JobPlan plan;
};

std::vector<std::string> filter_header(const HeaderContext& c);
std::vector<std::string> colspot_header(const HeaderContext& c);
// corrected_orgx, corrected_orgy: the origin corrected for the powder
// centre, as the jobs receive it.
std::vector<std::string> zoduva_header(const HeaderContext& c, float corrected_orgx,
                                       float corrected_orgy);
std::vector<std::string> integrate_header(const HeaderContext& c);

// The step's elapsed seconds, then per job its CPU and elapsed seconds
// (TIMES[2(j-1)], TIMES[2(j-1)+1], j = 1 .. NJOBS).
std::vector<std::string> step_timing(float elapsed, std::span<const float> TIMES, int32_t NJOBS);

}  // namespace zirp
