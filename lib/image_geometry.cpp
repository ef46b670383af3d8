// The image geometry in job records (see image_geometry.hpp).
#include "lib/image_geometry.hpp"

namespace zirp {

// Writes an image's geometry as a flat run of floats and reads it back; both routines visit the
// fields in the same order, so they must be changed together.
void put_geometry(RecordBuilder& b, const ImageGeometry& g, BasisInRecord basis) {
  b.f32(g.wavelength).f32s(g.beam);
  b.f32s(basis == BasisInRecord::Rows ? transposed(g.basis) : g.basis);
  b.f32(g.ORGX).f32(g.ORGY).f32(g.F).f32s(g.ED);
  for (const DetectorSegment& s : g.segments) b.f32(s.orgxs);
  for (const DetectorSegment& s : g.segments) b.f32(s.orgys);
  for (const DetectorSegment& s : g.segments) b.f32(s.fs);
  for (const DetectorSegment& s : g.segments) b.f32s(s.eds);
}

void get_geometry(RecordCursor& c, ImageGeometry& g, BasisInRecord basis) {
  c.f32(g.wavelength).f32s(g.beam).f32s(g.basis);
  // Turned in place after reading, so g.basis holds columns in either layout.
  if (basis == BasisInRecord::Rows) g.basis = transposed(g.basis);
  c.f32(g.ORGX).f32(g.ORGY).f32(g.F).f32s(g.ED);
  // g.segments must have its size before the call, since the record holds no count.
  for (DetectorSegment& s : g.segments) c.f32(s.orgxs);
  for (DetectorSegment& s : g.segments) c.f32(s.orgys);
  for (DetectorSegment& s : g.segments) c.f32(s.fs);
  for (DetectorSegment& s : g.segments) c.f32s(s.eds);
}

}  // namespace zirp
