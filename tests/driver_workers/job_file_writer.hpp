// Test fixture writer: the per-job files that worker jobs leave for the
// joins, in the layouts the joins read, written with the shared record
// writer. Used by the stand-in jobs and by the tests of the joins, which
// also write cut or inconsistent files with it (a missing times record, a
// count that does not match what follows).
//
//   FILTER_nn.tmp   text: entries padded to NAMLEN, a line of NAMLEN blanks,
//                   a free-format line with CPU and elapsed seconds
//   SPOT_nn.tmp     records: per image a header (position, NBKG, NSTRONG,
//                   NSPOT, kept) and its spots (segment; x, y, strength,
//                   two spreads), a header of zeros, the times
//   bin1_nn.tmp     indexing: (images, spots), image records, spot records
//                   (x, y, strength; segment, h, k, l as 16-bit), the times
//   bin1_nn.tmp     integration: image count, image records, times;
//   bin2_nn.tmp     with each image's 52-byte reflection records
//   LP_nn.tmp       text lines
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/small_linalg.hpp"

namespace zirp::test {

struct Times {
  float cpu = 0.0f;
  float elapsed = 0.0f;
};

struct FilterJobFile {
  std::vector<std::string> entries;
  bool blank_line = true;
  std::optional<Times> times = Times{};
};
void write_filter_job(int32_t job, int32_t NAMLEN, const FilterJobFile& f);

struct JobSpot {
  int32_t segment = 1;
  float x = 0.0f, y = 0.0f, strength = 0.0f;
};
struct SpotImage {
  int32_t position = 0, NBKG = 0, NSTRONG = 0, NSPOT = 0, kept = 0;
  std::vector<JobSpot> spots;  // written as they stand, whatever NSPOT says
};
struct SpotJobFile {
  std::vector<SpotImage> images;
  bool end_header = true;
  std::optional<Times> times = Times{};
};
void write_spot_job(int32_t job, const SpotJobFile& f);

struct IndexedSpot {
  float x = 0.0f, y = 0.0f, strength = 0.0f;
  int16_t segment = 1, h = 0, k = 0, l = 0;
};
struct IndexedImage {
  std::string name;
  int32_t spots_before = 0, NSPOT = 0, NBKG = 0, NSTRONG = 0, NIDX = -1, NTRUST = -1;
  float wavelength = 1.0f;
  Vec3 beam{};
  Mat3 cell_rows{};  // rows a, b, c stored column by column
  float ORGX = 0.0f, ORGY = 0.0f, F = 0.0f;
  Mat3 ED{};
  std::vector<float> ORGXS, ORGYS, FS;  // NSEG each
  std::vector<Mat3> EDS;                // NSEG
};
struct IndexingJobFile {
  std::vector<IndexedImage> images;
  std::vector<IndexedSpot> spots;
  std::optional<int32_t> image_count;  // default: images.size()
  std::optional<int32_t> spot_count;   // default: spots.size()
  std::optional<Times> times = Times{};
};
void write_indexing_job(int32_t job, int32_t NAMLEN, const IndexingJobFile& f);

struct Reflection {
  int32_t H = 0, K = 0, L = 0, ISEG = 1, MAXC = 0;
  float IOBS = 0.0f, SIGMA = 0.0f, POBS = 0.0f, XOBS = 0.0f, YOBS = 0.0f, XCAL = 0.0f, YCAL = 0.0f,
        Q = 0.0f;
};
struct IntegratedImage {
  std::string name;
  float wavelength = 1.0f;
  Vec3 beam{};
  Mat3 basis{};  // columns a, b, c
  float ORGX = 0.0f, ORGY = 0.0f, F = 0.0f;
  Mat3 frame{};
  std::vector<float> ORGXS, ORGYS, FS;  // NSEG each
  std::vector<Mat3> frames;             // NSEG
  std::array<int32_t, 6> control{};     // control[0]: reflection records
  std::array<float, 6> profile{};
  std::vector<Reflection> reflections;  // written to bin2 as they stand
};
struct IntegrationJobFile {
  std::vector<IntegratedImage> images;
  std::optional<int32_t> image_count;  // default: images.size()
  std::optional<Times> times = Times{};
};
void write_integration_job(int32_t job, int32_t NAMLEN, const IntegrationJobFile& f);

void write_listing_piece(int32_t job, const std::vector<std::string>& lines);

}  // namespace zirp::test
