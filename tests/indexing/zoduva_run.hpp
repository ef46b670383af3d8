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

// The join of the files of jobs 1..NJOBS of `in`.
inline JoinedFiles join_jobs(const ZoduvaInput& in, int32_t NJOBS, int32_t total_spots) {
  {
    TextWriter LP;
    EXPECT_TRUE(LP.open("ZODUVA.LP"));
    ZoduvaJoinInput join;
    join.header.NSEG = in.detector.NSEG;
    join.SEGMENT = in.detector.SEGMENT;
    join.NJOBS = NJOBS;
    join.header.NIMG = in.NIMG;
    join.total_spots = total_spots;
    join.header.directory = kImageDirectory;
    join.NAMLEN = in.NAMLEN;
    join.MINIMUM_FRACTION_OF_INDEXED_SPOTS = in.MINIMUM_FRACTION_OF_INDEXED_SPOTS;
    join.X_RAY_WAVELENGTH = in.X_RAY_WAVELENGTH;
    join.header.NX = in.detector.NX;
    join.header.NY = in.detector.NY;
    join.header.QX = in.detector.QX;
    join.header.QY = in.detector.QY;
    join.header.SPACE_GROUP_NUMBER = in.SPACE_GROUP_NUMBER;
    std::array<float, 198> times{};
    join_zoduva(LP, join, times);
  }
  return {read_file("SPOT.ZIRP"), read_file("KPARM.ZIRP"), read_file("ZODUVA.LP")};
}

// Jobs 1..NJOBS of `in` (its NJOBS set here), then the join.
inline JoinedFiles run_jobs_and_join(ZoduvaInput in, int32_t NJOBS, int32_t total_spots) {
  in.NJOBS = NJOBS;
  for (int32_t j = 1; j <= NJOBS; ++j) zoduva(in, j);
  return join_jobs(in, NJOBS, total_spots);
}

inline int32_t spot_total(const std::vector<TrueImage>& images) {
  int32_t n = 0;
  for (const TrueImage& im : images) n += static_cast<int32_t>(im.spots.size());
  return n;
}

}  // namespace zirp::test
