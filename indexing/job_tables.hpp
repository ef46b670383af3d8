// The tables of one ZODUVA job: one row per image of the job block and one
// row per spot of those images, image after image and within an image in
// the order of SPOT.ZIRP. The job owns them; each task of the job's
// parallel loop reads and writes only the rows of its own images and of
// their spots. The job's result file bin1_nn.tmp is these tables written
// out (below).
//
// Units: pixels for positions, and the image geometry's own
// (lib/image_geometry.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "indexing/index_rounding.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/image_geometry.hpp"
#include "lib/record_file.hpp"
#include "lib/small_linalg.hpp"

namespace zirp {

struct JobImage {
  std::string name;         // the name line, NAMLEN characters, blank padded
  int32_t first_spot = 0;   // spots of the job before this image
  int32_t NSPOT = 0;
  int32_t NBKG = 0;
  int32_t NSTRONG = 0;
  int32_t indexed = 0;      // indexed spots, or the pipeline's status (<= 0)
  int32_t trusted = 0;      // spots in the trusted detector region
  // The job's values in; refined out (beam: direction in, wave vector
  // out; basis zero unless refined); NSEG segments.
  ImageGeometry geometry;
};

// The spot table as columns, one entry per spot.
struct JobSpots {
  std::vector<int16_t> segment;  // 1..NSEG
  std::vector<float> x;
  std::vector<float> y;
  std::vector<float> strength;   // the summed strength of SPOT.ZIRP; not indexed on
  std::vector<Hkl> hkl;          // (0, 0, 0): no index

  size_t size() const { return x.size(); }
  void resize(size_t n);
};

// bin1_nn.tmp, the job's result file, which the driver's indexing join
// reads: framed records (lib/record_file.hpp), a header (images, spots of
// the job; int32), one record per image, one per spot, and the job's CPU
// and elapsed seconds (two float32). Image record: name (NAMLEN bytes);
// first spot, NSPOT, NBKG, NSTRONG, indexed, trusted (int32); wavelength,
// beam (3), basis (9: the matrix with a, b, c as rows, column-major, i.e.
// a_x, b_x, c_x, a_y, ...), ORGX, ORGY, F, ED (9), ORGXS, ORGYS, FS (NSEG
// each), EDS (9 per segment) (float32).
// Spot record: x, y, strength (float32), segment, h, k, l (int16).

// One spot record as the join reads it.
struct JobSpot {
  float x = 0.0f, y = 0.0f, strength = 0.0f;
  int16_t segment = 0;
  Hkl hkl{};
};

// Writes the whole file; false when a record cannot be written.
bool write_job_tables(RecordWriter& file, size_t NAMLEN, std::span<const JobImage> images,
                      const JobSpots& spots, float cpu_seconds, float elapsed_seconds);

// The readers of the records; each false unless `record` is exactly one
// such record. get_job_image reads as many segments as the image's
// geometry holds.
bool get_job_header(std::span<const std::byte> record, int32_t& images, int32_t& spots);
bool get_job_image(std::span<const std::byte> record, size_t NAMLEN, JobImage& m);
bool get_job_spot(std::span<const std::byte> record, JobSpot& s);

}  // namespace zirp
