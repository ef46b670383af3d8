// Job tables of a ZODUVA job and their result file (see job_tables.hpp).
#include "indexing/job_tables.hpp"

namespace zirp {

void JobSpots::resize(size_t n) {
  segment.assign(n, 0);
  x.assign(n, 0.0f);
  y.assign(n, 0.0f);
  strength.assign(n, 0.0f);
  hkl.assign(n, Hkl{0, 0, 0});
}

bool write_job_tables(RecordWriter& file, size_t NAMLEN, std::span<const JobImage> images,
                      const JobSpots& spots, float cpu_seconds, float elapsed_seconds) {
  RecordBuilder b;
  b.i32(static_cast<int32_t>(images.size())).i32(static_cast<int32_t>(spots.size()));
  bool ok = file.write(b);
  for (const JobImage& m : images) {
    const ImageGeometry& g = m.geometry;
    b.clear();
    b.text(m.name, NAMLEN);
    b.i32(m.first_spot).i32(m.NSPOT).i32(m.NBKG).i32(m.NSTRONG).i32(m.indexed).i32(m.trusted);
    b.f32(g.wavelength).f32s(g.beam).f32s(transposed(g.basis)).f32(g.ORGX).f32(g.ORGY).f32(g.F);
    b.f32s(g.ED);
    for (const DetectorSegment& s : g.segments) b.f32(s.orgxs);
    for (const DetectorSegment& s : g.segments) b.f32(s.orgys);
    for (const DetectorSegment& s : g.segments) b.f32(s.fs);
    for (const DetectorSegment& s : g.segments) b.f32s(s.eds);
    ok = ok && file.write(b);
  }
  for (size_t j = 0; j < spots.size() && ok; ++j) {
    b.clear();
    b.f32(spots.x[j]).f32(spots.y[j]).f32(spots.strength[j]).i16(spots.segment[j]);
    b.i16(spots.hkl[j][0]).i16(spots.hkl[j][1]).i16(spots.hkl[j][2]);
    ok = file.write(b);
  }
  b.clear();
  b.f32(cpu_seconds).f32(elapsed_seconds);
  return ok && file.write(b);
}

bool get_job_header(std::span<const std::byte> record, int32_t& images, int32_t& spots) {
  return RecordCursor(record).i32(images).i32(spots).complete();
}

bool get_job_image(std::span<const std::byte> record, size_t NAMLEN, JobImage& m) {
  ImageGeometry& g = m.geometry;
  RecordCursor c(record);
  Mat3 rows{};
  c.text(m.name, NAMLEN);
  c.i32(m.first_spot).i32(m.NSPOT).i32(m.NBKG).i32(m.NSTRONG).i32(m.indexed).i32(m.trusted);
  c.f32(g.wavelength).f32s(g.beam).f32s(rows).f32(g.ORGX).f32(g.ORGY).f32(g.F).f32s(g.ED);
  for (DetectorSegment& s : g.segments) c.f32(s.orgxs);
  for (DetectorSegment& s : g.segments) c.f32(s.orgys);
  for (DetectorSegment& s : g.segments) c.f32(s.fs);
  for (DetectorSegment& s : g.segments) c.f32s(s.eds);
  g.basis = transposed(rows);
  return c.complete();
}

bool get_job_spot(std::span<const std::byte> record, JobSpot& s) {
  RecordCursor c(record);
  c.f32(s.x).f32(s.y).f32(s.strength).i16(s.segment);
  return c.i16(s.hkl[0]).i16(s.hkl[1]).i16(s.hkl[2]).complete();
}

}  // namespace zirp
