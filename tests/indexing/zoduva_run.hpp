// Test helper: the ZODUVA jobs of a run and the driver's join, in process,
// in the current folder (SPOT.ZIRP there), as the driver runs them; and the
// files they leave.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "driver/joins.hpp"
#include "indexing/zoduva.hpp"
#include "lib/text_file.hpp"
#include "spot_list_fixture.hpp"

namespace zirp::test {

struct JoinedFiles {
  std::string spot_list;  // SPOT.ZIRP as the join rewrote it
  std::string geometry;   // KPARM.ZIRP
  std::string listing;    // ZODUVA.LP (the job pieces, means and legend)
};

// The join of the files of jobs 1..NJOBS of `in`; `segments`: the pixel
// rectangles of in.NSEG segments (none: one segment, the whole detector).
inline JoinedFiles join_jobs(const ZoduvaInput& in, int32_t NJOBS, int32_t total_spots,
                             std::span<const std::array<int32_t, 4>> segments = {}) {
  {
    TextWriter LP;
    EXPECT_TRUE(LP.open("ZODUVA.LP"));
    ZoduvaJoinInput join;
    const std::array<std::array<int32_t, 4>, 1> whole{{{1, in.NX, 1, in.NY}}};
    join.NSEG = in.NSEG;
    join.SEGMENT = segments.empty() ? std::span<const std::array<int32_t, 4>>(whole) : segments;
    join.NJOBS = NJOBS;
    join.NIMG = in.NIMG;
    join.total_spots = total_spots;
    join.IMAGE_DIRECTORY = kImageDirectory;
    join.NAMLEN = in.NAMLEN;
    join.MINIMUM_FRACTION_OF_INDEXED_SPOTS = in.MINIMUM_FRACTION_OF_INDEXED_SPOTS;
    join.X_RAY_WAVELENGTH = in.X_RAY_WAVELENGTH;
    join.NX = in.NX;
    join.NY = in.NY;
    join.QX = in.QX;
    join.QY = in.QY;
    join.SPACE_GROUP_NUMBER = in.SPACE_GROUP_NUMBER;
    std::array<float, 198> times{};
    join_zoduva(LP, join, times);
  }
  return {read_file("SPOT.ZIRP"), read_file("KPARM.ZIRP"), read_file("ZODUVA.LP")};
}

// Jobs 1..NJOBS of `in` (its NJOBS set here), then the join.
inline JoinedFiles run_jobs_and_join(ZoduvaInput in, int32_t NJOBS, int32_t total_spots,
                                     std::span<const std::array<int32_t, 4>> segments = {}) {
  in.NJOBS = NJOBS;
  for (int32_t j = 1; j <= NJOBS; ++j) zoduva(in, j);
  return join_jobs(in, NJOBS, total_spots, segments);
}

inline int32_t spot_total(const std::vector<TrueImage>& images) {
  int32_t n = 0;
  for (const TrueImage& im : images) n += static_cast<int32_t>(im.spots.size());
  return n;
}

}  // namespace zirp::test
