// Reading of a ZODUVA job's share of SPOT.ZIRP (see job_spot_list.hpp).
#include "indexing/job_spot_list.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "worker/spot_file.hpp"

namespace zirp {
namespace {

bool read_counts(SpotFileReader& file, SpotCounts& c) {
  return file.counts(c) == ReadStatus::Ok && c.NSPOT >= 0;
}

// Opens the file, reads line 1 and passes over the images before the block.
bool open_at_block(SpotFileReader& file, const std::string& path, int unit,
                   const PositionRange& block) {
  std::string line;
  if (!file.open(path, unit) || file.line(line) != TextReader::Status::Ok) return false;
  for (int32_t i = 1; i < block.first; ++i) {
    SpotCounts c;
    if (file.line(line) != TextReader::Status::Ok || !read_counts(file, c) ||
        !file.skip_lines(c.NSPOT))
      return false;
  }
  return true;
}

// The images of the block: on_image(name, counts) for each, then
// on_spot(spot) for each of its spot lines. Either may refuse (false),
// which ends the walk as a read error.
template <class OnImage, class OnSpot>
bool walk_block(const std::string& path, int unit, const PositionRange& block, OnImage&& on_image,
                OnSpot&& on_spot) {
  SpotFileReader file;
  if (!open_at_block(file, path, unit, block)) return false;
  std::string name;
  for (int32_t i = block.first; i <= block.last; ++i) {
    SpotCounts c;
    if (file.line(name) != TextReader::Status::Ok || !read_counts(file, c)) return false;
    if (!on_image(name, c)) return false;
    for (int32_t k = 0; k < c.NSPOT; ++k) {
      SpotLine s;
      if (!file.spot(s) || !on_spot(s)) return false;
    }
  }
  return true;
}

}  // namespace

bool read_job_spots(const std::string& path, int unit, const PositionRange& block, int32_t NSEG,
                    size_t NAMLEN, std::vector<JobImage>& images, JobSpots& spots) {
  images.clear();
  spots.resize(0);
  int64_t offset = 0;
  const bool ok = walk_block(
      path, unit, block,
      [&](const std::string& name, const SpotCounts& c) {
        if (offset + c.NSPOT > std::numeric_limits<int32_t>::max()) return false;
        JobImage& m = images.emplace_back();
        m.name = name.substr(0, std::min(name.size(), NAMLEN));
        m.name.resize(NAMLEN, ' ');
        m.first_spot = static_cast<int32_t>(offset);
        m.NSPOT = c.NSPOT;
        m.NBKG = c.NBKG;
        m.NSTRONG = c.NSTRONG;
        offset += c.NSPOT;
        return true;
      },
      [&](const SpotLine& s) {
        if (s.segment < 1 || s.segment > NSEG || s.segment > INT16_MAX) return false;
        spots.segment.push_back(static_cast<int16_t>(s.segment));
        spots.x.push_back(s.x);
        spots.y.push_back(s.y);
        spots.strength.push_back(s.strength);
        return true;
      });
  spots.hkl.assign(spots.x.size(), Hkl{0, 0, 0});
  return ok;
}

}  // namespace zirp
