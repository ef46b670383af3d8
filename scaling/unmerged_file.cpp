// The unmerged reflection file (see unmerged_file.hpp).
#include "scaling/unmerged_file.hpp"

#include <cstring>
#include <span>
#include <vector>

#include "lib/edit_format.hpp"
#include "lib/sorting.hpp"
#include "lib/text_fields.hpp"
#include "lib/unit_cell.hpp"
#include "scaling/index_symmetry.hpp"
#include "scaling/kvo_file.hpp"

namespace zirp {

// Writes the selected observations, one text line each, with intensity and sigma divided by Q.
// Observations of images with a chosen indexing are filtered by resolution, their indices reduced
// in place, their numbers sorted, and the indices turned back by resthkl for output. ERMES holds
// the text for the next possible failure and is cleared only after complete succeeds. The
// reduction overwrites the fourth index value, which segref reads as the segment number, so
// segment refinement has to run before this.
UnmergedFileResult savehkl(ScalingJob& job, ReplacedFileSet& results) {
  UnmergedFileResult res;
  res.ERMES = " !!! ERROR !!! EMPTY DATA SET";
  const ScalingParameters& par = job.par;
  const float s2min = job.crystal.S2MIN, s2max = job.crystal.S2MAX;
  if (!(s2min > 0.0f) || !(s2max > 0.0f)) return res;

  const ReciprocalCell rc = invcel(par.UNIT_CELL_CONSTANTS);
  Mat3 rbasis{};
  // Without a valid cell the matrix stays zero, every ss is 0 and thus below s2min, and nothing is
  // selected.
  if (rc.volume > 0.0f) rbasis = setmat(rc.rcell);
  const SymmetryOperators ops = job.crystal.operators();
  const std::vector<int32_t> inverse = mlinv(ops);

  // Selection, indices reduced in place.
  std::vector<int32_t> list;
  list.reserve(static_cast<size_t>(job.obs.count));
  for (size_t i = 0; i < job.images.size(); ++i) {
    if (job.alt[i].CHOICE < 1) continue;
    const ImageParameters& im = job.images[i];
    for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
      ObservedIndices& h = job.obs.indices[static_cast<size_t>(o)];
      const Vec3 r = matvec(rbasis, Vec3{static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2])});
      const float ss = dot(r, r);
      if (ss < s2min || ss > s2max) continue;
      const ObservationRecord& rec = job.obs.records[static_cast<size_t>(o)];
      if (!(rec.Q > 0.0f) || !(rec.SIGMA > 0.0f)) {
        // Only observations inside the resolution range count as rejected; those outside it are
        // skipped uncounted.
        ++res.rejected;
        continue;
      }
      list.push_back(o + 1);
      ++res.records;
      const Hklw w = iasym(ops, {h[0], h[1], h[2]});
      // The fourth value from iasym must be kept with the reduced indices, because resthkl needs
      // it to undo the reduction.
      h = {static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]), static_cast<int16_t>(w[2]), static_cast<int16_t>(w[3])};
    }
  }
  std::vector<int64_t> key(job.obs.indices.size());
  static_assert(sizeof(ObservedIndices) == sizeof(int64_t));
  // The four 16-bit values are copied bytewise into one integer, so equal index sets get equal
  // keys. The table covers all observations because list holds observation numbers, not positions
  // in a shorter array.
  for (size_t o = 0; o < key.size(); ++o) std::memcpy(&key[o], job.obs.indices[o].data(), sizeof(int64_t));
  qsorti(key, job.obs.image_code, list);

  const std::string name(trim_right(par.LONG_OUTPUT_FILE));
  res.ERMES = " !!! ERROR !!! CANNOT WRITE " + name;
  ReplacedFile file;
  if (!file.open(name, job.LUN[3])) return res;
  TextWriter& out = file.out();
  KvoHeader header{job.version_line, job.ZEIT, name, par.INPUT_FILE, par.NIMGTOT, par.NSEG, s2min, s2max,
                   par.SPACE_GROUP_NUMBER, par.UNIT_CELL_CONSTANTS, par.OVERLOAD};
  for (const std::string& l : kvo_header(header)) out.line(l);
  constexpr std::string_view items[] = {"H=1",  "K=2",  "L=3",
                                        "IOBS=4", "SIGMA(IOBS)=5", "XD=6", "YD=7", "Q=8",
                                        "INF=9  INPUT_FILE number id of reflection",
                                        "IMG=10 image number id of reflection from INPUT_FILE"};
  for (const std::string& l : kvo_items(items)) out.line(l);
  const fmt::Format record("(3I6,2ES11.3,2F8.1,ES11.3,1X,I0,1X,I0)");
  const int32_t nfiles = std::max(1, static_cast<int32_t>(job.files.size()));
  for (int32_t n : list) {
    const auto o = static_cast<size_t>(n - 1);
    const ObservedIndices& h = job.obs.indices[o];
    const Hkl m = resthkl(ops, inverse, {h[0], h[1], h[2], h[3]});
    const ObservationRecord& r = job.obs.records[o];
    const int32_t code = job.obs.image_code[o];
    // The image code packs file and image: with nfiles = 3, code 14 gives file 14 % 3 + 1 = 3 and
    // image 14 / 3 = 4. The selection admits only Q > 0, so the divisions are defined.
    out.line(record(m, r.IOBS / r.Q, r.SIGMA / r.Q, r.XCAL, r.YCAL, r.Q, code % nfiles + 1, code / nfiles));
  }
  out.line(kKvoEndOfData);
  if (!file.complete(results)) return res;
  res.ERMES.clear();
  return res;
}

Lines unmerged_summary(const UnmergedFileResult& r, std::string_view name) {
  return {"", fmt::format("(I8,' REFLECTION RECORDS ON LONG_OUTPUT_FILE=',A)", r.records, trim_right(name)),
          fmt::format("(I8,' REFLECTION REJECTED')", r.rejected)};
}

}  // namespace zirp
