// Job tables of a ZODUVA job and their result file (see job_tables.hpp).
#include "indexing/job_tables.hpp"

namespace zirp {

// Uses assign, so existing rows are reset as well, even when n equals the old size. All five
// columns must stay equally long, because size() looks at x alone.
void JobSpots::resize(size_t n) {
  segment.assign(n, 0);
  x.assign(n, 0.0f);
  y.assign(n, 0.0f);
  strength.assign(n, 0.0f);
  hkl.assign(n, Hkl{0, 0, 0});
}

// One builder serves all records and is cleared before each. The first failed write latches ok to
// false and stops further writes. Empty tables still give a header and the closing times.
bool write_job_tables(RecordWriter& file, size_t NAMLEN, std::span<const JobImage> images,
                      const JobSpots& spots, float cpu_seconds, float elapsed_seconds) {
  RecordBuilder b;
  b.i32(static_cast<int32_t>(images.size())).i32(static_cast<int32_t>(spots.size()));
  bool ok = file.write(b);
  for (const JobImage& m : images) {
    b.clear();
    b.text(m.name, NAMLEN);
    b.i32(m.first_spot).i32(m.NSPOT).i32(m.NBKG).i32(m.NSTRONG).i32(m.indexed).i32(m.trusted);
    // Must name the same basis layout as get_job_image, or the axes would be read back transposed.
    put_geometry(b, m.geometry, BasisInRecord::Rows);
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

// The final complete() turns a record of the wrong length into false.
bool get_job_header(std::span<const std::byte> record, int32_t& images, int32_t& spots) {
  return RecordCursor(record).i32(images).i32(spots).complete();
}

// NAMLEN and the number of segments already in m.geometry must match the writer's. On false, m may
// be partly overwritten.
bool get_job_image(std::span<const std::byte> record, size_t NAMLEN, JobImage& m) {
  RecordCursor c(record);
  c.text(m.name, NAMLEN);
  c.i32(m.first_spot).i32(m.NSPOT).i32(m.NBKG).i32(m.NSTRONG).i32(m.indexed).i32(m.trusted);
  get_geometry(c, m.geometry, BasisInRecord::Rows);
  return c.complete();
}

bool get_job_spot(std::span<const std::byte> record, JobSpot& s) {
  RecordCursor c(record);
  c.f32(s.x).f32(s.y).f32(s.strength).i16(s.segment);
  return c.i16(s.hkl[0]).i16(s.hkl[1]).i16(s.hkl[2]).complete();
}

}  // namespace zirp
