// The calibration tables of a COLSPOT job (see colspot_tables.hpp).
#include "spots/colspot_tables.hpp"

#include <algorithm>
#include <string>

#include "image/image_types.hpp"
#include "image/table_image.hpp"
#include "lib/fatal.hpp"

namespace zirp {

// set_gain must run before set_trust: the second call overwrites entries of the gain array that
// the first one sizes and fills. All tables go through the same unit and scratch name, one after
// the other.
ColspotTables read_colspot_tables(int unit, std::string_view scratch, int32_t NX, int32_t NY) {
  ColspotTables t;
  if (read_correction_tables(unit, scratch, NX, NY, t.xy) != kTablesRead) {
    fatal_error("CANNOT READ \"X,Y-CORRECTIONS.cbf\"");
  }
  // One buffer serves both images: the gain is taken from it before the
  // background is read into it.
  const size_t n = static_cast<size_t>(std::max(NX, 0)) * static_cast<size_t>(std::max(NY, 0));
  std::vector<int32_t> table(n);
  if (!read_table_image(unit, scratch, kGainTableFile, NX, NY, table)) {
    fatal_error("CANNOT READ " + std::string(kGainTableFile));
  }
  set_gain(table, t);
  if (!read_table_image(unit, scratch, kBackgroundTableFile, NX, NY, table)) {
    fatal_error("CANNOT READ " + std::string(kBackgroundTableFile));
  }
  set_trust(table, t);
  return t;
}

void set_gain(std::span<const int32_t> gain, ColspotTables& t) {
  t.gain.resize(gain.size());
  for (size_t i = 0; i < gain.size(); ++i) t.gain[i] = static_cast<float>(gain[i]) / kGainTableScale;
}

// Works on the length both tables share, so a call before set_gain would find no pixels and leave
// no runs.
void set_trust(std::span<const int32_t> background, ColspotTables& t) {
  const size_t n = std::min(background.size(), t.gain.size());
  for (size_t i = 0; i < n; ++i) {
    // This covers untrusted entries as well. An entry of 0 gets kNoGain too, yet its pixel still
    // belongs to a trusted run below.
    if (background[i] < 1) t.gain[i] = kNoGain;
  }
  t.trusted.clear();
  // The loop header does not advance i; each branch does. Entries 5, -3, 7, 8 give the runs {0, 1}
  // and {2, 2}.
  for (size_t i = 0; i < n;) {
    if (background[i] == kUntrustedTableEntry) {
      ++i;
      continue;
    }
    const size_t first = i;
    while (i < n && background[i] != kUntrustedTableEntry) ++i;
    t.trusted.push_back({first, i - first});
  }
}

// Walks the runs once, filling the gaps between them, so they must be ascending, disjoint and
// inside `pixels`. Work is done in place, and the original values of masked pixels are lost.
int64_t mask_image(std::span<int32_t> pixels, std::span<const PixelRun> trusted,
                   int32_t lowest_valid) {
  int64_t valid = 0;
  size_t next = 0;  // first pixel not yet masked
  for (const PixelRun& r : trusted) {
    std::fill(pixels.begin() + next, pixels.begin() + r.first, kNoPixel);
    int32_t* p = pixels.data() + r.first;
    int64_t run_valid = 0;
    for (size_t i = 0; i < r.count; ++i) {
      const bool ok = p[i] >= lowest_valid;
      run_valid += ok;
      p[i] = ok ? p[i] : kNoPixel;
    }
    valid += run_valid;
    next = r.first + r.count;
  }
  // Masks the tail after the last run; with no runs at all it masks the whole image and the count
  // is 0.
  std::fill(pixels.begin() + next, pixels.end(), kNoPixel);
  return valid;
}

}  // namespace zirp
