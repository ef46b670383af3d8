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

bool count_job_spots(const std::string& path, int unit, const PositionRange& block, int32_t& NSJ) {
  int64_t total = 0;
  const bool ok = walk_block(
      path, unit, block,
      [&](const std::string&, const SpotCounts& c) {
        total += c.NSPOT;
        return total <= std::numeric_limits<int32_t>::max();
      },
      [](const SpotLine&) { return true; });
  NSJ = ok ? static_cast<int32_t>(total) : 0;
  return ok;
}

bool read_job_spots(const std::string& path, int unit, const PositionRange& block, int32_t NSEG,
                    size_t NAMLEN, std::vector<JobImage>& images, JobSpots& spots) {
  const auto NSJ = static_cast<int64_t>(spots.size());
  int64_t offset = 0;
  size_t row = 0;
  int64_t next = 0;  // spot row
  return walk_block(
      path, unit, block,
      [&](const std::string& name, const SpotCounts& c) {
        if (row >= images.size() || offset + c.NSPOT > NSJ) return false;
        JobImage& m = images[row++];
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
        const auto j = static_cast<size_t>(next++);
        spots.segment[j] = static_cast<int16_t>(s.segment);
        spots.x[j] = s.x;
        spots.y[j] = s.y;
        spots.strength[j] = s.strength;
        return true;
      }) &&
         row == images.size() && offset == NSJ;
}

}  // namespace zirp
