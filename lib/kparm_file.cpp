// Lines of KPARM.ZIRP (see kparm_file.hpp).
#include "lib/kparm_file.hpp"

#include "lib/text_fields.hpp"
#include "lib/edit_format.hpp"

namespace zirp {
namespace {

void line(std::string& out, std::string_view text) {
  out.append(text);
  out.push_back('\n');
}

}  // namespace

void kparm_header(std::string& out, const KparmHeader& h, std::span<const KparmSegment> segments) {
  line(out, trim_right(h.directory));
  line(out, fmt::format("(4I10,2F12.6)", h.NIMG, h.NSEG, h.NX, h.NY, h.QX, h.QY));
  line(out, fmt::format("(I6)", h.SPACE_GROUP_NUMBER));
  line(out, fmt::format("(F10.4,3F10.6)", h.OSCILLATION_RANGE, h.ROTATION_AXIS));
  const fmt::Format segment("(4I6,3F8.2,6F9.5)");
  for (const KparmSegment& s : segments) {
    line(out, segment(s.range, s.ORGXS, s.ORGYS, s.FS, s.x_axis, s.y_axis));
  }
}

void kparm_image(std::string& out, const KparmImage& image) {
  static const fmt::Format beam("(4F15.6)");
  static const fmt::Format vector("(3E14.6)");
  static const fmt::Format triple("(3F15.6)");
  line(out, image.name);
  line(out, beam(image.wavelength, image.beam));
  for (const Vec3& v : image.cell) line(out, vector(v));
  line(out, triple(image.ORGX, image.ORGY, image.F));
  for (int j = 0; j < 3; ++j) line(out, triple(column(image.ED, j)));
}

}  // namespace zirp
