// The names and fixed-point scales of the calibration tables that INIT
// writes as CBF table images (signed 32-bit entries, x fastest) and that
// COLSPOT and INTEGRATE read back (read_table_image, table_image.hpp):
//
//   BLANK.cbf    the dark current per pixel, in counts
//   GAIN.cbf     1000 x the gain per pixel
//   BKGINIT.cbf  100 x the initial background per pixel, in counts of the
//                gain-corrected image; -3 marks an untrusted pixel
#pragma once

#include <cstdint>
#include <string_view>

namespace zirp {

inline constexpr std::string_view kDarkTableFile = "BLANK.cbf";
inline constexpr std::string_view kGainTableFile = "GAIN.cbf";
inline constexpr std::string_view kBackgroundTableFile = "BKGINIT.cbf";

// Entries are the values times these factors, rounded.
inline constexpr float kGainTableScale = 1000.0f;
inline constexpr float kBackgroundTableScale = 100.0f;

// The BKGINIT.cbf entry of an untrusted pixel.
inline constexpr int32_t kUntrustedTableEntry = -3;

}  // namespace zirp
