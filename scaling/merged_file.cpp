// The merged reflection file (see merged_file.hpp).
#include "scaling/merged_file.hpp"

#include <cfloat>
#include <cmath>

#include "lib/edit_format.hpp"
#include "scaling/engine_messages.hpp"

namespace zirp {

// Scales the merged half-sets and writes them as text records, marking implausibly strong ones.
// The factor from outscale multiplies intensity, sigma and the shell mean alike, so is_alien
// compares values on one scale. Nothing replaces an earlier result here: the finished file is
// handed to the job's result set, and a failure abandons that set before the process ends.
float outscale(const Cell& cell, float wilson_factor) { return invcel(cell).volume * wilson_factor; }

bool is_alien(float intensity, int32_t eps, int32_t centric, float m, float reject_alien) {
  if (eps < 1 || !(intensity > 0.0f)) return false;
  // A shell mean that is not positive gives z = 0 instead of a division by zero.
  const float r = m > 0.0f ? 1.0f / m : 0.0f;
  const float z = r * intensity / static_cast<float>(eps);
  double score = z;
  // With intensity 200, eps 2 and m 10, z is 10. An acentric reflection scores 10, a centric one
  // -ln(0.1 erfc(sqrt(5))), about 8.76, so a limit of 9 rejects only the first.
  if (centric >= 1) {
    const double p = 0.1 * std::erfc(std::sqrt(static_cast<double>(z) / 2.0));
    // For very large z erfc underflows to zero, whose logarithm is infinite; a fixed score is used
    // there.
    score = p > DBL_MIN ? -std::log(p) : 100.0;
  }
  return score > reject_alien;
}

MergedFileCounts write_merged_file(TextWriter& listing, int unit, ReplacedFileSet& results,
                                   const KvoHeader& header,
                                   const VarianceModel& vab, float f, float reject_alien,
                                   const ReflectionKeyTable& keys, const HalfSetTable& table,
                                   const MergedKeyList& list, const ShellStatistics& stats) {
  both(listing, fmt::format("(' Reflection intensities on output file are multiplied by',E13.6)", f));
  const std::string& name = header.OUTPUT_FILE;
  auto cannot_write = [&](const std::string& what) {
    // Has to come before engine_error, which does not return.
    results.abandon();
    engine_error(listing, "CANNOT OPEN OR WRITE " + what);
  };
  if (name.empty()) cannot_write("OUTPUT_FILE: NO FILE NAME GIVEN");
  ReplacedFile file;
  if (!file.open(name, unit)) cannot_write(name);
  TextWriter& out = file.out();
  for (const std::string& line : kvo_header(header)) out.line(line);
  out.line(fmt::format("('!VARIANCE_MODEL=',2ES11.3)", vab.a, vab.b));
  constexpr std::string_view items[] = {"H=1", "K=2", "L=3", "IOBS=4", "SIGMA(IOBS)=5"};
  for (const std::string& line : kvo_items(items)) out.line(line);

  MergedFileCounts n;
  static const fmt::Format record("(3I6,2ES11.3)");
  for (size_t e = 0; e < list.size(); ++e) {
    // Key positions and shell numbers count from 1, hence the subtraction here and for the shell
    // mean.
    const size_t k = static_cast<size_t>(list.position[e] - 1);
    const auto& w = list.entry[e];
    const int32_t sign = w[MergedKeyList::kSign] < 0 ? -1 : 1;
    const float m = f * stats[static_cast<size_t>(keys.shell[k] - 1)].mean;
    for (const HalfSet& h : table.half[k]) {
      // A half-set without weight has no data and gives no record, so a key yields zero, one or
      // two lines.
      if (!(h.QSUM > 0.0)) continue;
      const float intensity = f * static_cast<float>(h.I);
      float sigma = f * static_cast<float>(h.SIGMA);
      if (is_alien(intensity, w[MergedKeyList::kEps], w[MergedKeyList::kCentric], m, reject_alien)) {
        // fabs makes the sign negative whatever it was before. Aliens are still written and
        // counted in records.
        sigma = -std::fabs(sigma);
        ++n.aliens;
      }
      out.line(record(sign * w[MergedKeyList::kH], sign * w[MergedKeyList::kK],
                      sign * w[MergedKeyList::kL], intensity, sigma));
      ++n.records;
    }
  }
  out.line(kKvoEndOfData);
  // The end line must be out before this call, which hands the file over to the set.
  if (!file.complete(results)) cannot_write(name);

  const Lines closing{
      "",
      rule_line(),
      fmt::format("(I8,' REFLECTION RECORDS SAVED ON FILE  ',A)", n.records, name),
      " For each unique reflection and its Friedel mate (if available) mean",
      " intensities and sigmas from two equally-sized groups of randomly",
      " selected snapshots are provided (at most 4 lines/unique reflection).",
      fmt::format("(I8,' ALIEN REFLECTIONS WITH A Z-SCORE ABOVE LIMIT  (REJECT_ALIEN=',F6.1,')')", n.aliens,
                  reject_alien),
      " are marked invalid in the output file by a negative sign",
      " attached to the standard error of intensity.",
      ""};
  for (const std::string& line : closing) listing.line(line);
  return n;
}

}  // namespace zirp
