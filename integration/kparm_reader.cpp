// KPARM.ZIRP as an INTEGRATE job reads it (see integration_run.hpp), through
// the layout's reader (lib/kparm_file.hpp).
#include <algorithm>

#include "integration/integration_run.hpp"
#include "lib/kparm_file.hpp"

namespace zirp {
namespace {

// Expects a status other than Ok, since Ok too would come out as CannotRead; every caller tests
// for Ok first.
KparmRead status_of(ReadStatus st) {
  return st == ReadStatus::End ? KparmRead::EndOfFile : KparmRead::CannotRead;
}

}  // namespace

// On failure `run` and `images` may be left partly filled, so their contents count only after Ok.
KparmRead read_kparm(const std::string& path, int unit, int32_t NIMG, int32_t NSEG, int32_t NAMLEN,
                     int32_t skip, IntegrationRun& run, std::span<ImageResult> images) {
  constexpr size_t kDirectoryLength = 512;
  KparmReader file;
  if (!file.open(path, unit)) return KparmRead::CannotRead;
  std::string line;
  if (const ReadStatus st = file.directory(line); st != ReadStatus::Ok) return status_of(st);
  run.DIRNAME = line.substr(0, std::min(line.size(), kDirectoryLength));

  KparmHeader h;
  ReadStatus st = file.sizes(h);
  if (st != ReadStatus::Ok) return status_of(st);
  // Tested before the segment loop, which runs on the caller's NSEG: with another count in the
  // file, the image records would be looked for in the wrong place.
  if (h.NIMG != NIMG || h.NSEG != NSEG) return KparmRead::CannotRead;
  if ((st = file.crystal(h)) != ReadStatus::Ok) return status_of(st);
  run.NX = h.NX;
  run.NY = h.NY;
  run.QX = h.QX;
  run.QY = h.QY;
  run.space_group = h.SPACE_GROUP_NUMBER;
  run.rotation_range = h.OSCILLATION_RANGE;
  run.rotation_axis = h.ROTATION_AXIS;

  const size_t n = static_cast<size_t>(std::max(NSEG, 0));
  run.SEGMENT.assign(n, {});
  run.segments.assign(n, {});
  for (size_t s = 0; s < n; ++s) {
    KparmSegment k;
    if ((st = file.segment(k)) != ReadStatus::Ok) return status_of(st);
    run.SEGMENT[s] = k.range;
    if (segment_geometry(k, run.segments[s]) != 0) return KparmRead::IllegalDetector;
  }

  // A block of images 11 to 20 comes with skip = 10, so the loop below starts at image 11.
  if ((st = file.skip_images(skip)) != ReadStatus::Ok) return status_of(st);
  const size_t width = static_cast<size_t>(std::max(NAMLEN, 0));
  KparmImage b;
  for (ImageResult& m : images) {
    if ((st = file.image(b, width)) != ReadStatus::Ok) return status_of(st);
    m.name = b.name;
    m.geometry = b.geometry;
    // Must follow the geometry assignment, which would otherwise overwrite the segments.
    m.geometry.segments = run.segments;
  }
  // Images after the block are not read, so a file cut short there still gives Ok.
  return KparmRead::Ok;
}

}  // namespace zirp
