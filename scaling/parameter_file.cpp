// The refined parameter files (see parameter_file.hpp).
#include "scaling/parameter_file.hpp"

#include <cmath>

#include "lib/edit_format.hpp"
#include "lib/kparm_file.hpp"
#include "lib/text_fields.hpp"
#include "scaling/engine_messages.hpp"

namespace zirp {

// Writes the refined parameters to one file per input file and also lists them as a table.
// saveparm takes each name from gkparm_name and the complete text from gkparm_text, then writes it
// through ReplacedFile into a shared result set, which is abandoned when any file fails. Files
// hold only images with a CHOICE above 0, while the table shows every image and marks the others
// with a dash.
std::string gkparm_name(int32_t file, int32_t nfiles) {
  return nfiles <= 1 ? std::string("GKPARM.ZIRP") : "GKPARM_" + std::to_string(file) + ".ZIRP";
}

std::string gkparm_text(const ScalingJob& job, size_t f) {
  const InputFileData& file = job.files[f];
  const ScalingParameters& par = job.par;
  // Counted ahead of the image blocks because the header carries the number. The condition must
  // stay the same as in the writing loop below, or NIMG would disagree with the blocks that
  // follow.
  int32_t included = 0;
  for (int32_t i = file.image_offset; i < file.image_offset + file.image_count; ++i)
    included += job.alt[static_cast<size_t>(i)].CHOICE > 0;

  KparmHeader h;
  h.directory = file.IMAGE_DIRECTORY;
  h.NIMG = included;
  h.NSEG = static_cast<int32_t>(file.segments.size());
  h.NX = par.NX;
  h.NY = par.NY;
  h.QX = par.QX;
  h.QY = par.QY;
  h.SPACE_GROUP_NUMBER = par.SPACE_GROUP_NUMBER;
  if (file.image_count > 0) {
    // The rotation comes from the file's first image, even if that image has no CHOICE. The vector
    // holds both values: (0, 0, 0.1) means a range of 0.1 about the axis (0, 0, 1). Below 1e-4 it
    // is kept as it is, to avoid dividing by almost zero.
    const Difparm& d = job.images[static_cast<size_t>(file.image_offset)].DIFPARM;
    const Vec3 v{d[DifparmLayout::rotax], d[DifparmLayout::rotax + 1], d[DifparmLayout::rotax + 2]};
    const float l = std::sqrt(dot(v, v));
    h.OSCILLATION_RANGE = l;
    h.ROTATION_AXIS = l < 1.0e-4f ? v : Vec3{v[0] / l, v[1] / l, v[2] / l};
  }
  std::vector<KparmSegment> segments(file.segments.size());
  for (size_t k = 0; k < segments.size(); ++k) {
    // Segments beyond the end of par.SEGMENT keep a range of four zeros.
    std::array<int32_t, 4> range{};
    if (k < par.SEGMENT.size()) range = par.SEGMENT[k];
    segments[k] = kparm_segment(range, file.segments[k]);
  }
  std::string text;
  kparm_header(text, h, segments);
  for (int32_t i = file.image_offset; i < file.image_offset + file.image_count; ++i) {
    if (job.alt[static_cast<size_t>(i)].CHOICE <= 0) continue;
    const ImageParameters& im = job.images[static_cast<size_t>(i)];
    kparm_image(text, {std::string(trim_right(im.name)), image_geometry(im)});
  }
  return text;
}

void saveparm(const ScalingJob& job, ReplacedFileSet& results) {
  const auto nfiles = static_cast<int32_t>(job.files.size());
  for (int32_t f = 1; f <= nfiles; ++f) {
    const std::string name = gkparm_name(f, nfiles);
    const std::string text = gkparm_text(job, static_cast<size_t>(f - 1));
    ReplacedFile out;
    bool written = out.open(name, job.LUN[3]);
    if (written) {
      out.out().write(text);
      written = out.complete(results);
    }
    if (!written) {
      results.abandon();
      engine_error("CANNOT OPEN OR WRITE " + name);
    }
  }
}

Lines refined_parameter_table(const ScalingJob& job) {
  Lines l{"", rule_line(), " REFINED DIFFRACTION_PARAMETERS",
          " IMAGE      incident beam wave vector            unit cell basis vectors a, b, c"};
  const fmt::Format row("(I6,A1,1X,3ES11.4,2X,3ES10.2,1X,3ES10.2,1X,3ES10.2,1X)");
  for (size_t i = 0; i < job.images.size(); ++i) {
    const Difparm& d = job.images[i].DIFPARM;
    l.push_back(row(static_cast<int32_t>(i + 1), job.alt[i].CHOICE < 1 ? "-" : " ", Vec3{d[0], d[1], d[2]},
                    basis_vector(d, 0), basis_vector(d, 1), basis_vector(d, 2)));
  }
  return l;
}

}  // namespace zirp
