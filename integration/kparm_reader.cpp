// KPARM.ZIRP as an INTEGRATE job reads it (see integration_run.hpp).
#include <algorithm>

#include "integration/integration_run.hpp"
#include "lib/free_read.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

constexpr size_t kDirectoryLength = 512;

KparmRead status_of(ReadStatus st) {
  return st == ReadStatus::End ? KparmRead::EndOfFile : KparmRead::CannotRead;
}

KparmRead status_of(TextReader::Status st) {
  return st == TextReader::Status::End ? KparmRead::EndOfFile : KparmRead::CannotRead;
}

// Reads three reals from the next line(s) into column j of m.
ReadStatus read_column(TextReader& file, Mat3& m, int j) {
  return read_list(file, m[3 * j], m[3 * j + 1], m[3 * j + 2]);
}

}  // namespace

KparmRead read_kparm(const std::string& path, int unit, int32_t NIMG, int32_t NSEG, int32_t NAMLEN,
                     int32_t skip, IntegrationRun& run, std::span<ImageResult> images) {
  TextReader file;
  if (!file.open(path, unit)) return KparmRead::CannotRead;
  std::string line;
  if (const auto st = file.getline(line); st != TextReader::Status::Ok) return status_of(st);
  run.DIRNAME = line.substr(0, std::min(line.size(), kDirectoryLength));

  int32_t nimg = 0, nseg = 0;
  ReadStatus st = read_list(file, nimg, nseg, run.NX, run.NY, run.QX, run.QY);
  if (st != ReadStatus::Ok) return status_of(st);
  if (nimg != NIMG || nseg != NSEG) return KparmRead::CannotRead;
  if ((st = read_list(file, run.space_group)) != ReadStatus::Ok) return status_of(st);
  st = read_list(file, run.rotation_range, run.rotation_axis[0], run.rotation_axis[1],
                 run.rotation_axis[2]);
  if (st != ReadStatus::Ok) return status_of(st);

  const size_t n = static_cast<size_t>(std::max(NSEG, 0));
  run.SEGMENT.assign(n, {});
  run.segments.assign(n, {});
  for (size_t s = 0; s < n; ++s) {
    PixelRegion& r = run.SEGMENT[s];
    DetectorSegment& g = run.segments[s];
    Mat3 e{};
    st = read_list(file, r[0], r[1], r[2], r[3], g.orgxs, g.orgys, g.fs, e[0], e[1], e[2], e[3],
                   e[4], e[5]);
    if (st != ReadStatus::Ok) return status_of(st);
    set_column(e, 2, cross(column(e, 0), column(e, 1)));
    if (unorm(e) != 0) return KparmRead::IllegalDetector;
    g.eds = e;
  }

  for (int64_t i = 0; i < 9 * static_cast<int64_t>(skip); ++i) {
    if (const auto ls = file.getline(line); ls != TextReader::Status::Ok) return status_of(ls);
  }
  const size_t width = static_cast<size_t>(std::max(NAMLEN, 0));
  for (ImageResult& m : images) {
    if (const auto ls = file.getline(line); ls != TextReader::Status::Ok) return status_of(ls);
    m.name = line.substr(0, std::min(line.size(), width));
    m.name.resize(width, ' ');
    st = read_list(file, m.wavelength, m.beam[0], m.beam[1], m.beam[2]);
    for (int j = 0; j < 3 && st == ReadStatus::Ok; ++j) st = read_column(file, m.basis, j);
    if (st == ReadStatus::Ok) st = read_list(file, m.ORGX, m.ORGY, m.F);
    for (int j = 0; j < 3 && st == ReadStatus::Ok; ++j) st = read_column(file, m.frame, j);
    if (st != ReadStatus::Ok) return status_of(st);
    m.resize_segments(n);
    for (size_t s = 0; s < n; ++s) {
      m.ORGXS[s] = run.segments[s].orgxs;
      m.ORGYS[s] = run.segments[s].orgys;
      m.FS[s] = run.segments[s].fs;
      m.frames[s] = run.segments[s].eds;
    }
  }
  return KparmRead::Ok;
}

}  // namespace zirp
