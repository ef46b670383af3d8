// The calibration tables of a COLSPOT job, read once before its loop and
// shared read-only by its tasks: the spatial correction tables
// (X-CORRECTIONS.cbf, Y-CORRECTIONS.cbf), the gain table (GAIN.cbf / 1000,
// but -3 wherever the BKGINIT.cbf entry is below 1, so that such a pixel
// never becomes strong) and the trusted pixels (BKGINIT.cbf entry not -3)
// as runs, by which each image is masked.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "image/calibration_tables.hpp"
#include "image/correction_tables.hpp"

namespace zirp {

// Gain of a pixel whose initial background is below 1 (100 times the
// counts in BKGINIT.cbf).
inline constexpr float kNoGain = -3.0f;

struct PixelRun {
  size_t first = 0;  // 0-based linear index
  size_t count = 0;
};

struct ColspotTables {
  CorrectionTables xy;
  std::vector<float> gain;        // NX * NY
  std::vector<PixelRun> trusted;  // ascending, disjoint
};

// Reads the four tables for an NX x NY detector (file handle `unit`,
// decompressed copies through `scratch`). Ends the process with
// " !!! ERROR !!! CANNOT READ "X,Y-CORRECTIONS.cbf"", "... CANNOT READ
// GAIN.cbf" or "... CANNOT READ BKGINIT.cbf" when a table is missing,
// unreadable or of another size.
ColspotTables read_colspot_tables(int unit, std::string_view scratch, int32_t NX, int32_t NY);

// The gain table from the contents of GAIN.cbf; then, from the contents of
// BKGINIT.cbf, kNoGain where its entry is below 1, and the trusted runs.
void set_gain(std::span<const int32_t> gain, ColspotTables& t);
void set_trust(std::span<const int32_t> background, ColspotTables& t);

// Masks an image: pixels outside the trusted runs, and trusted pixels below
// `lowest_valid`, become -3. Returns the number of valid pixels (the rest).
int64_t mask_image(std::span<int32_t> pixels, std::span<const PixelRun> trusted,
                   int32_t lowest_valid);

}  // namespace zirp
