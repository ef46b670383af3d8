// A ZODUVA job's share of SPOT.ZIRP: the image blocks of its job block
// (positions first..last of the file's image blocks, 1-based), read by
// the layout's reader (worker/spot_file.hpp): per image its name, counts
// and the first four values of each spot line.
//
// The file is read once; images before the block are passed over by their
// lines. A missing line, a count line or spot line that does not read, a
// negative NSPOT, a spot total beyond 32 bits and a segment number outside
// 1..NSEG (tested before it is narrowed to 16 bits) are read errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "indexing/job_tables.hpp"
#include "worker/job_split.hpp"

namespace zirp {

// One row of `images` per image of the block (name cut or padded to NAMLEN
// characters, spot entry; the other fields as a new JobImage has them) and
// the block's spots, unindexed, into `spots`; both are replaced. False on a
// read error.
bool read_job_spots(const std::string& path, int unit, const PositionRange& block, int32_t NSEG,
                    size_t NAMLEN, std::vector<JobImage>& images, JobSpots& spots);

}  // namespace zirp
