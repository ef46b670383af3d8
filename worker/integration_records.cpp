// Records of the INTEGRATE jobs (see integration_records.hpp).
#include "worker/integration_records.hpp"

namespace zirp {

// The order of the fields is the record's layout: get_reflection must take them in the same order,
// and kIntegratedReflectionBytes must match their total.
void put_reflection(RecordBuilder& b, const IntegratedReflection& r) {
  b.i32(r.H).i32(r.K).i32(r.L).i32(r.ISEG).i32(r.MAXC);
  b.f32(r.IOBS).f32(r.SIGMA).f32(r.POBS).f32(r.XOBS).f32(r.YOBS).f32(r.XCAL).f32(r.YCAL);
  b.f32(r.Q);
}

bool get_reflection(std::span<const std::byte> record, IntegratedReflection& r) {
  // Checked first, so that the cursor only ever walks a record of the full length.
  if (record.size() != kIntegratedReflectionBytes) return false;
  RecordCursor c(record);
  c.i32(r.H).i32(r.K).i32(r.L).i32(r.ISEG).i32(r.MAXC);
  c.f32(r.IOBS).f32(r.SIGMA).f32(r.POBS).f32(r.XOBS).f32(r.YOBS).f32(r.XCAL).f32(r.YCAL);
  c.f32(r.Q);
  return c.complete();
}

size_t image_result_bytes(size_t NAMLEN, size_t NSEG) {
  // The two last terms are the six counts and the six profile parameters, four bytes each.
  return NAMLEN + geometry_record_bytes(NSEG) + 6 * 4 + 6 * 4;
}

void put_image_result(RecordBuilder& b, const ImageResult& r, size_t NAMLEN) {
  b.text(r.name, NAMLEN);
  // The basis layout named here must be the one get_image_result names.
  put_geometry(b, r.geometry, BasisInRecord::Columns);
  b.i32s(r.control).f32s(r.profile);
}

bool get_image_result(std::span<const std::byte> record, size_t NAMLEN, ImageResult& r) {
  // The record carries no segment count, so r's segments must be sized before the call.
  if (record.size() != image_result_bytes(NAMLEN, r.geometry.segments.size())) return false;
  RecordCursor c(record);
  c.text(r.name, NAMLEN);
  get_geometry(c, r.geometry, BasisInRecord::Columns);
  c.i32s(r.control).f32s(r.profile);
  return c.complete();
}

}  // namespace zirp
