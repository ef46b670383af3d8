// Worker parameter files (see worker_parameters.hpp).
//
// Record 1 is the version text (40 characters). Then, per file:
//   zirpsieve.tmp:   numbers and texts; the mask (NX*NY bytes); SEGMENT
//                    (4*NSEG ints).
//   zirppeaks.tmp:   numbers and texts; SEGMENT (4*NSEG ints); QEDSL
//                    (9*NSEG reals).
//   zirplattice.tmp: 37 items; per segment ORGXS, ORGYS, FS and EDS (12
//                    reals); per excluded resolution range its two limits.
//   zirpmeasure.tmp: 30 items; per segment REFINE_SEGMENT (80 characters);
//                    per excluded resolution range its two limits.
// Last: the library name length L, and the name itself when L > 0.
// Logicals are -1 for true, 0 for false. The reader takes a record only
// when its length is exactly what the layout and the counts read so far
// call for, so a cut or garbled file is never taken as parameters.
#include "worker/worker_parameters.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "lib/record_file.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

// Saves four kinds of step input to record files and reads them back, with one write and one read
// function per kind. A writer checks its array lengths, then sends a fixed-length record 2, the
// variable records and the library name through ParameterFileWriter. The reader takes the same
// sequence through ParameterFileReader, and the counts in record 2 tell it how many or how long
// the later records are. Nothing in the file names the items, so their order must be identical in
// both functions. After an Ok status, input() turns the values read into the step's input
// structure.
constexpr size_t kVersionWidth = 40;
constexpr size_t kFormatWidth = 10;
constexpr size_t kPathWidth = 512;
constexpr size_t kRefineWidth = 80;
constexpr int32_t kTrue = -1;

// --- Writing ---------------------------------------------------------------

class ParameterFileWriter {
 public:
  // Record 1 goes out as part of opening, so the first write of a caller is record 2.
  bool open(const std::string& path, int unit, std::string_view version) {
    if (!file_.open(path, unit)) return false;
    return write(RecordBuilder().text(version, kVersionWidth));
  }
  bool write(const RecordBuilder& b) { return file_.write(b); }
  // The library name records, then the close.
  bool finish(std::string_view library) {
    // Trailing blanks go before the length is taken, so the length record agrees with the name
    // record. A name of blanks only becomes length 0 with no second record.
    const std::string_view name = trim_right(library);
    bool ok = write(RecordBuilder().i32(static_cast<int32_t>(name.size())));
    if (ok && !name.empty()) ok = write(RecordBuilder().text(name, name.size()));
    // close() stands first so that it runs even after a failed write.
    return file_.close() && ok;
  }

 private:
  RecordWriter file_;
};

// True when a per-segment array holds an entry for each of the NSEG
// segments that record 2 announces.
template <class T>
bool per_segment(std::span<const T> v, int32_t NSEG) {
  // A longer array passes, and only its first NSEG entries are written. Callers test this before
  // they use span::first or an index, both undefined past the end.
  return NSEG >= 0 && v.size() >= static_cast<size_t>(NSEG);
}

// Requires that per_segment held for seg. The ranges are joined into one record: 3 segments give
// 48 bytes, the length read_arrays works out from the same NSEG.
RecordBuilder segment_ranges(std::span<const std::array<int32_t, 4>> seg, int32_t NSEG) {
  RecordBuilder b;
  for (const auto& s : seg.first(static_cast<size_t>(NSEG))) b.i32s(s);
  return b;
}

RecordBuilder resolution_range(const std::array<float, 2>& r) {
  // Two floats make the 8 bytes that read_resolution_ranges asks for.
  return std::move(RecordBuilder().f32s(r));
}

// --- Reading ---------------------------------------------------------------

class ParameterFileReader {
 public:
  // Opens the file and reads record 1 into `found`.
  ParameterFileStatus open(const std::string& path, std::string_view version, std::string& found) {
    // Cleared first, so that after a failed open or an unreadable first record no version text
    // from an earlier call remains.
    found.clear();
    if (!file_.open(path)) return ParameterFileStatus::CannotOpen;
    if (!next(kVersionWidth)) return ParameterFileStatus::CannotRead;
    found.assign(reinterpret_cast<const char*>(rec_.data()), kVersionWidth);
    // The caller's version is cut or blank-padded to the stored width: one of 5 characters is
    // compared with 35 blanks behind it, and differences past character 40 do not count. As found
    // is already set, the caller can report the file's version on WrongVersion.
    std::string own(version.substr(0, std::min(version.size(), kVersionWidth)));
    own.resize(kVersionWidth, ' ');
    return found == own ? ParameterFileStatus::Ok : ParameterFileStatus::WrongVersion;
  }
  // The next record, which must hold exactly `bytes` bytes.
  bool next(int64_t bytes) {
    // The length is compared after the record has been read, so a mismatch has already consumed it
    // and the callers give the file up. A negative length from a garbled count is refused before
    // any reading.
    return bytes >= 0 && file_.next(rec_) == RecordReader::Status::Ok &&
           static_cast<int64_t>(rec_.size()) == bytes;
  }
  RecordCursor cursor() const { return RecordCursor(rec_); }
  // The span points into rec_, which the following next() refills, so the bytes must be copied out
  // before that.
  std::span<const std::byte> data() const { return rec_; }
  // The library name records.
  bool finish(std::string& library) {
    int32_t length = 0;
    if (!next(4) || !cursor().i32(length).ok() || length < 0) return false;
    library.clear();
    // Length 0 means that no name record was written, so none is asked for. Otherwise the name is
    // kept as stored, since the writer has already trimmed it.
    if (length > 0 &&
        (!next(length) || !cursor().text(library, static_cast<size_t>(length)).ok())) {
      return false;
    }
    return true;
  }

 private:
  RecordReader file_;
  std::vector<std::byte> rec_;
};

// A text field of `width` characters without its blank padding.
RecordCursor& trimmed_text(RecordCursor& c, std::string& s, size_t width) {
  // The whole width is read first so that the cursor stands at the next item. Blanks that ended
  // the original value look like padding and are lost too.
  c.text(s, width);
  s.resize(trim_right(s).size());
  return c;
}

RecordCursor& logical(RecordCursor& c, bool& v) {
  int32_t raw = 0;
  c.i32(raw);
  // Any nonzero number counts as true, not just the -1 that the writer uses.
  v = raw != 0;
  return c;
}

// Reads a record of `count` fixed-size arrays into `v`.
template <class T, size_t N>
bool read_arrays(ParameterFileReader& r, int32_t count, std::vector<std::array<T, N>>& v) {
  // The length is worked out in 64 bits so that a large count cannot overflow it, and it is
  // checked before the resize, so a garbled count fails here rather than asking for a huge
  // allocation. For 2 segments, SEGMENT calls for 2*4*4 = 32 bytes and QEDSL for 2*9*4 = 72.
  if (count < 0 || !r.next(int64_t{count} * static_cast<int64_t>(N * sizeof(T)))) return false;
  v.resize(static_cast<size_t>(count));
  RecordCursor c = r.cursor();
  for (auto& a : v) {
    for (T& x : a) {
      if constexpr (std::is_same_v<T, float>) {
        c.f32(x);
      } else {
        c.i32(x);
      }
    }
  }
  return c.complete();
}

// One record per excluded resolution range.
bool read_resolution_ranges(ParameterFileReader& r, int32_t count,
                            std::vector<std::array<float, 2>>& v) {
  // Without this test a negative count would skip the loop and pass as an empty list. The list
  // grows only as records arrive, so the count alone does not size an allocation.
  if (count < 0) return false;
  v.clear();
  for (int32_t i = 0; i < count; ++i) {
    std::array<float, 2> range{};
    if (!r.next(8) || !r.cursor().f32s(range).complete()) return false;
    v.push_back(range);
  }
  return true;
}

ParameterFileStatus finish(ParameterFileReader& r, bool ok, std::string& library) {
  // The name records are read only when ok holds. Callers may pass the reading of the preceding
  // records as the ok argument: it is evaluated before this body runs, which keeps the file order.
  return ok && r.finish(library) ? ParameterFileStatus::Ok : ParameterFileStatus::CannotRead;
}

// Byte lengths of record 2: 4 per number plus the text widths, here 48 + 10 + 1024 = 1082. An item
// added to a write function must also be added to its read function and counted here, or next()
// refuses the file.
constexpr int64_t kFilterRecord2 = 12 * 4 + kFormatWidth + 2 * kPathWidth;
constexpr int64_t kColspotRecord2 = 17 * 4 + kFormatWidth + 2 * kPathWidth;
// 12 integers and 42 reals, arrays counted by element (ED alone gives 9), plus one text: 296
// bytes.
constexpr int64_t kZoduvaRecord2 = 12 * 4 + 42 * 4 + kRefineWidth;
// The 13 integers include the logical PROFILE_FITTING and the count of excluded ranges: 52 + 76 +
// 10 + 80 = 218 bytes.
constexpr int64_t kIntegrateRecord2 = 13 * 4 + 19 * 4 + kFormatWidth + kRefineWidth;

}  // namespace

// --- zirpsieve.tmp -----------------------------------------------------------

bool write_filter_parameters(const std::string& path, int unit, std::string_view version,
                             const FilterInput& in, std::string_view library) {
  // Tested before the file is opened, so refused input leaves an existing file untouched. The mask
  // must match NX*NY exactly because the reader derives its length from these two numbers. The
  // product is taken in 64 bits, as 50000 x 50000 exceeds int32_t.
  if (!per_segment(in.SEGMENT, in.NSEG) || in.NX < 0 || in.NY < 0 ||
      in.I1BKG.size() != static_cast<size_t>(int64_t{in.NX} * in.NY)) {
    return false;
  }
  ParameterFileWriter f;
  if (!f.open(path, unit, version)) return false;
  RecordBuilder b;
  b.i32(in.NX).i32(in.NY).i32(in.NBX).i32(in.NBY).i32(in.NSEG);
  b.i32(in.MINIMUM_VALID_PIXEL_VALUE).i32(in.minimum_good_pixels).i32(in.SECONDS);
  b.text(in.IMGFORMAT, kFormatWidth).text(in.IMAGE_DIRECTORY, kPathWidth);
  b.text(in.IMAGE_LIST, kPathWidth);
  b.i32(in.NAMLEN).i32(in.NIMG).i32(in.NTHREADS).i32(in.NJOBS);
  bool ok = f.write(b);
  ok = ok && f.write(RecordBuilder().bytes(std::as_bytes(in.I1BKG)));
  ok = ok && f.write(segment_ranges(in.SEGMENT, in.NSEG));
  // finish is called before ok is looked at, so the file is closed even when a record failed; ok
  // still decides the result.
  return f.finish(library) && ok;
}

ParameterFileStatus read_filter_parameters(const std::string& path, std::string_view version,
                                           FilterParameters& p) {
  ParameterFileReader r;
  // p.version is filled even when the version differs. A later failure can leave p partly filled,
  // so its values count only after Ok.
  if (ParameterFileStatus st = r.open(path, version, p.version); st != ParameterFileStatus::Ok)
    return st;
  FilterInput& s = p.scalars;
  if (!r.next(kFilterRecord2)) return ParameterFileStatus::CannotRead;
  RecordCursor c = r.cursor();
  c.i32(s.NX).i32(s.NY).i32(s.NBX).i32(s.NBY).i32(s.NSEG);
  c.i32(s.MINIMUM_VALID_PIXEL_VALUE).i32(s.minimum_good_pixels).i32(s.SECONDS);
  // IMGFORMAT is kept at its full width, padding included, while the two path texts are trimmed.
  c.text(p.IMGFORMAT, kFormatWidth);
  trimmed_text(c, p.IMAGE_DIRECTORY, kPathWidth);
  trimmed_text(c, p.IMAGE_LIST, kPathWidth);
  c.i32(s.NAMLEN).i32(s.NIMG).i32(s.NTHREADS).i32(s.NJOBS);
  // Both signs are tested because two negative sizes have a positive product: -2 and -3 would call
  // for a mask of 6 bytes.
  if (!c.complete() || s.NX < 0 || s.NY < 0) return ParameterFileStatus::CannotRead;
  const int64_t pixels = int64_t{s.NX} * s.NY;
  if (!r.next(pixels)) return ParameterFileStatus::CannotRead;
  p.I1BKG.resize(static_cast<size_t>(pixels));
  // memcpy must not get a null pointer even for 0 bytes, and data() of an empty vector may be
  // null.
  if (pixels > 0) std::memcpy(p.I1BKG.data(), r.data().data(), p.I1BKG.size());
  return finish(r, read_arrays(r, s.NSEG, p.SEGMENT), p.library);
}

// Copies the plain values and points the spans at arrays owned by this object. The result is
// usable only while the object lives and its arrays are not resized. The reader sets no spans in
// scalars, so a step needs this result rather than scalars itself.
FilterInput FilterParameters::input() const {
  FilterInput in = scalars;
  in.SEGMENT = SEGMENT;
  in.I1BKG = I1BKG;
  in.IMGFORMAT = IMGFORMAT;
  in.IMAGE_DIRECTORY = IMAGE_DIRECTORY;
  in.IMAGE_LIST = IMAGE_LIST;
  return in;
}

// --- zirppeaks.tmp -----------------------------------------------------------

bool write_colspot_parameters(const std::string& path, int unit, std::string_view version,
                              const ColspotInput& in, std::string_view library) {
  // Both arrays are cut with first(NSEG) below, so both must be long enough.
  if (!per_segment(in.SEGMENT, in.NSEG) || !per_segment(in.QEDSL, in.NSEG)) return false;
  ParameterFileWriter f;
  if (!f.open(path, unit, version)) return false;
  RecordBuilder b;
  b.f32s(in.INCIDENT_BEAM_DIRECTION).i32(in.MINIMUM_VALID_PIXEL_VALUE);
  b.i32(in.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT).i32(in.MINIMUM_NUMBER_OF_SPOTS);
  b.i32(in.MAXIMUM_NUMBER_OF_SPOTS).f32(in.STRONG_PIXEL);
  b.i32(in.NBX).i32(in.NBY).i32(in.NX).i32(in.NY);
  b.text(in.IMGFORMAT, kFormatWidth).text(in.IMAGE_DIRECTORY, kPathWidth);
  b.text(in.IMAGE_LIST, kPathWidth);
  b.i32(in.NAMLEN).i32(in.NIMG).i32(in.NSEG).i32(in.NTHREADS).i32(in.NJOBS);
  bool ok = f.write(b);
  ok = ok && f.write(segment_ranges(in.SEGMENT, in.NSEG));
  // All matrices share one record of 36 bytes per segment, unlike zirplattice.tmp, where each
  // segment has a record of its own.
  RecordBuilder q;
  for (const auto& m : in.QEDSL.first(static_cast<size_t>(in.NSEG))) q.f32s(m);
  ok = ok && f.write(q);
  return f.finish(library) && ok;
}

ParameterFileStatus read_colspot_parameters(const std::string& path, std::string_view version,
                                            ColspotParameters& p) {
  ParameterFileReader r;
  if (ParameterFileStatus st = r.open(path, version, p.version); st != ParameterFileStatus::Ok)
    return st;
  ColspotInput& s = p.scalars;
  if (!r.next(kColspotRecord2)) return ParameterFileStatus::CannotRead;
  RecordCursor c = r.cursor();
  c.f32s(s.INCIDENT_BEAM_DIRECTION).i32(s.MINIMUM_VALID_PIXEL_VALUE);
  c.i32(s.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT).i32(s.MINIMUM_NUMBER_OF_SPOTS);
  c.i32(s.MAXIMUM_NUMBER_OF_SPOTS).f32(s.STRONG_PIXEL);
  c.i32(s.NBX).i32(s.NBY).i32(s.NX).i32(s.NY);
  c.text(p.IMGFORMAT, kFormatWidth);
  trimmed_text(c, p.IMAGE_DIRECTORY, kPathWidth);
  trimmed_text(c, p.IMAGE_LIST, kPathWidth);
  c.i32(s.NAMLEN).i32(s.NIMG).i32(s.NSEG).i32(s.NTHREADS).i32(s.NJOBS);
  if (!c.complete()) return ParameterFileStatus::CannotRead;
  // The && keeps the file order, SEGMENT before QEDSL, and stops after a failure. A negative NSEG
  // is refused inside read_arrays, so it needs no test above.
  const bool ok = read_arrays(r, s.NSEG, p.SEGMENT) && read_arrays(r, s.NSEG, p.QEDSL);
  return finish(r, ok, p.library);
}

// SEGMENT and QEDSL refer to this object's storage, so the lifetime rule of
// FilterParameters::input() applies.
ColspotInput ColspotParameters::input() const {
  ColspotInput in = scalars;
  in.QEDSL = QEDSL;
  in.IMGFORMAT = IMGFORMAT;
  in.IMAGE_DIRECTORY = IMAGE_DIRECTORY;
  in.IMAGE_LIST = IMAGE_LIST;
  in.SEGMENT = SEGMENT;
  return in;
}

// --- zirplattice.tmp ---------------------------------------------------------

bool write_zoduva_parameters(const std::string& path, int unit, std::string_view version,
                             const ZoduvaInput& in, std::string_view library) {
  // The segment loop below indexes these four arrays side by side up to NSEG.
  if (!per_segment(in.ORGXS, in.NSEG) || !per_segment(in.ORGYS, in.NSEG) ||
      !per_segment(in.FS, in.NSEG) || !per_segment(in.EDS, in.NSEG)) {
    return false;
  }
  ParameterFileWriter f;
  if (!f.open(path, unit, version)) return false;
  RecordBuilder b;
  b.i32(in.NX).i32(in.NY).f32(in.QX).f32(in.QY).f32(in.ORGX).f32(in.ORGY);
  b.f32(in.DETECTOR_DISTANCE).f32s(in.ED).i32(in.NSEG).f32(in.X_RAY_WAVELENGTH);
  b.f32s(in.INCIDENT_BEAM_DIRECTION).f32s(in.rotation).i32(in.SPACE_GROUP_NUMBER);
  b.f32s(in.UNIT_CELL_CONSTANTS).text(in.REFINE_ZODUVA, kRefineWidth);
  b.f32(in.RGRID).f32(in.SEPMIN).f32(in.CLUSTER_RADIUS);
  b.i32(in.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS);
  b.i32(in.NUMBER_OF_TESTED_BASIS_ORIENTATIONS).f32(in.INTEGER_ERROR).f32(in.INDEX_ERROR);
  b.i32(in.INDEX_MAGNITUDE).f32(in.INDEX_QUALITY).f32(in.MERGE_TREE);
  b.f32(in.MAXIMUM_ERROR_OF_SPOT_POSITION).f32(in.MINIMUM_FRACTION_OF_INDEXED_SPOTS);
  b.f32(in.MAX_CELL_AXIS_ERROR).f32(in.MAX_CELL_ANGLE_ERROR);
  b.f32s(in.TRUSTED_REGION).f32s(in.INCLUDE_RESOLUTION_RANGE);
  // The ranges themselves come after the segment records. This count tells the reader where they
  // end and the library name begins.
  b.i32(static_cast<int32_t>(in.EXCLUDE_RESOLUTION_RANGE.size()));
  b.i32(in.NIMG).i32(in.NAMLEN).i32(in.NTHREADS).i32(in.NJOBS);
  bool ok = f.write(b);
  // The ok in the condition ends the loop at the first failed write. Each record holds 3 + 9
  // reals, 48 bytes.
  for (size_t i = 0; ok && i < static_cast<size_t>(in.NSEG); ++i) {
    RecordBuilder seg;
    seg.f32(in.ORGXS[i]).f32(in.ORGYS[i]).f32(in.FS[i]).f32s(in.EDS[i]);
    ok = f.write(seg);
  }
  for (const auto& range : in.EXCLUDE_RESOLUTION_RANGE) ok = ok && f.write(resolution_range(range));
  return f.finish(library) && ok;
}

ParameterFileStatus read_zoduva_parameters(const std::string& path, std::string_view version,
                                           ZoduvaParameters& p) {
  ParameterFileReader r;
  if (ParameterFileStatus st = r.open(path, version, p.version); st != ParameterFileStatus::Ok)
    return st;
  ZoduvaInput& s = p.scalars;
  if (!r.next(kZoduvaRecord2)) return ParameterFileStatus::CannotRead;
  RecordCursor c = r.cursor();
  // Needed only while reading; afterwards the size of EXCLUDE_RESOLUTION_RANGE gives the count.
  int32_t excluded = 0;
  c.i32(s.NX).i32(s.NY).f32(s.QX).f32(s.QY).f32(s.ORGX).f32(s.ORGY);
  c.f32(s.DETECTOR_DISTANCE).f32s(s.ED).i32(s.NSEG).f32(s.X_RAY_WAVELENGTH);
  c.f32s(s.INCIDENT_BEAM_DIRECTION).f32s(s.rotation).i32(s.SPACE_GROUP_NUMBER);
  c.f32s(s.UNIT_CELL_CONSTANTS);
  trimmed_text(c, p.REFINE_ZODUVA, kRefineWidth);
  c.f32(s.RGRID).f32(s.SEPMIN).f32(s.CLUSTER_RADIUS);
  c.i32(s.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS);
  c.i32(s.NUMBER_OF_TESTED_BASIS_ORIENTATIONS).f32(s.INTEGER_ERROR).f32(s.INDEX_ERROR);
  c.i32(s.INDEX_MAGNITUDE).f32(s.INDEX_QUALITY).f32(s.MERGE_TREE);
  c.f32(s.MAXIMUM_ERROR_OF_SPOT_POSITION).f32(s.MINIMUM_FRACTION_OF_INDEXED_SPOTS);
  c.f32(s.MAX_CELL_AXIS_ERROR).f32(s.MAX_CELL_ANGLE_ERROR);
  c.f32s(s.TRUSTED_REGION).f32s(s.INCLUDE_RESOLUTION_RANGE);
  c.i32(excluded).i32(s.NIMG).i32(s.NAMLEN).i32(s.NTHREADS).i32(s.NJOBS);
  // A negative NSEG would run the segment loop zero times and pass as a detector without segments.
  if (!c.complete() || s.NSEG < 0) return ParameterFileStatus::CannotRead;
  // The loop appends, so entries from an earlier read into the same p must go first.
  p.ORGXS.clear();
  p.ORGYS.clear();
  p.FS.clear();
  p.EDS.clear();
  for (int32_t i = 0; i < s.NSEG; ++i) {
    float orgxs = 0.0f, orgys = 0.0f, fs = 0.0f;
    std::array<float, 9> eds{};
    // A segment is read into locals and appended only when its record is complete, which keeps the
    // four arrays equally long.
    if (!r.next(12 * 4) || !r.cursor().f32(orgxs).f32(orgys).f32(fs).f32s(eds).complete()) {
      return ParameterFileStatus::CannotRead;
    }
    p.ORGXS.push_back(orgxs);
    p.ORGYS.push_back(orgys);
    p.FS.push_back(fs);
    p.EDS.push_back(eds);
  }
  return finish(r, read_resolution_ranges(r, excluded, p.EXCLUDE_RESOLUTION_RANGE), p.library);
}

// After an Ok read the four per-segment spans hold exactly NSEG entries each. They point into this
// object, which must outlive the result.
ZoduvaInput ZoduvaParameters::input() const {
  ZoduvaInput in = scalars;
  in.ORGXS = ORGXS;
  in.ORGYS = ORGYS;
  in.FS = FS;
  in.EDS = EDS;
  in.REFINE_ZODUVA = REFINE_ZODUVA;
  in.EXCLUDE_RESOLUTION_RANGE = EXCLUDE_RESOLUTION_RANGE;
  return in;
}

// --- zirpmeasure.tmp ---------------------------------------------------------

bool write_integrate_parameters(const std::string& path, int unit, std::string_view version,
                                const IntegrateInput& in, std::string_view library) {
  if (!per_segment(in.REFINE_SEGMENT, in.NSEG)) return false;
  ParameterFileWriter f;
  if (!f.open(path, unit, version)) return false;
  RecordBuilder b;
  b.i32(in.SECONDS).i32(in.MINIMUM_VALID_PIXEL_VALUE).i32(in.OVERLOAD);
  b.f32(in.BACKGROUND_PIXEL).f32(in.SIGNAL_PIXEL).f32(in.MAXIMUM_ERROR_OF_SPOT_POSITION);
  b.f32(in.MINIMUM_ZETA).f32s(in.INCLUDE_RESOLUTION_RANGE);
  // Unlike in zirplattice.tmp, the count stands in the middle of the record, right after the
  // included range; the reader takes it at the same place.
  b.i32(static_cast<int32_t>(in.EXCLUDE_RESOLUTION_RANGE.size()));
  b.text(in.IMGFORMAT, kFormatWidth).i32(in.NIMG).i32(in.NSEG).i32(in.NBX).i32(in.NBY);
  b.f32(in.CUT).f32(in.MINPK).i32(in.PROFILE_FITTING ? kTrue : 0);
  b.i32(in.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA);
  b.f32(in.BEAM_DIVERGENCE).f32(in.BEAM_DIVERGENCE_E_S_D).f32s(in.REFLECTING_RANGE_E_S_D);
  b.f32(in.AIR).f32(in.SILICON).f32(in.SENSOR_THICKNESS).f32(in.FRACTION_OF_POLARIZATION);
  b.f32s(in.POLARIZATION_PLANE_NORMAL).i32(in.NAMLEN).i32(in.NTHREADS).i32(in.NJOBS);
  b.text(in.REFINE_ZODUVA, kRefineWidth);
  bool ok = f.write(b);
  // One text record of 80 characters per segment; these come before the excluded ranges, as the
  // reader expects.
  for (size_t i = 0; ok && i < static_cast<size_t>(in.NSEG); ++i) {
    ok = f.write(RecordBuilder().text(in.REFINE_SEGMENT[i], kRefineWidth));
  }
  for (const auto& range : in.EXCLUDE_RESOLUTION_RANGE) ok = ok && f.write(resolution_range(range));
  return f.finish(library) && ok;
}

ParameterFileStatus read_integrate_parameters(const std::string& path, std::string_view version,
                                              IntegrateParameters& p) {
  ParameterFileReader r;
  if (ParameterFileStatus st = r.open(path, version, p.version); st != ParameterFileStatus::Ok)
    return st;
  IntegrateInput& s = p.scalars;
  if (!r.next(kIntegrateRecord2)) return ParameterFileStatus::CannotRead;
  RecordCursor c = r.cursor();
  int32_t excluded = 0;
  c.i32(s.SECONDS).i32(s.MINIMUM_VALID_PIXEL_VALUE).i32(s.OVERLOAD);
  c.f32(s.BACKGROUND_PIXEL).f32(s.SIGNAL_PIXEL).f32(s.MAXIMUM_ERROR_OF_SPOT_POSITION);
  c.f32(s.MINIMUM_ZETA).f32s(s.INCLUDE_RESOLUTION_RANGE).i32(excluded);
  c.text(p.IMGFORMAT, kFormatWidth).i32(s.NIMG).i32(s.NSEG).i32(s.NBX).i32(s.NBY);
  c.f32(s.CUT).f32(s.MINPK);
  // logical returns the cursor, so the chain goes on with the item after PROFILE_FITTING.
  logical(c, s.PROFILE_FITTING).i32(s.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA);
  c.f32(s.BEAM_DIVERGENCE).f32(s.BEAM_DIVERGENCE_E_S_D).f32s(s.REFLECTING_RANGE_E_S_D);
  c.f32(s.AIR).f32(s.SILICON).f32(s.SENSOR_THICKNESS).f32(s.FRACTION_OF_POLARIZATION);
  c.f32s(s.POLARIZATION_PLANE_NORMAL).i32(s.NAMLEN).i32(s.NTHREADS).i32(s.NJOBS);
  trimmed_text(c, p.REFINE_ZODUVA, kRefineWidth);
  // This must come before the loop below, which would take a negative NSEG as no segments.
  if (!c.complete() || s.NSEG < 0) return ParameterFileStatus::CannotRead;
  p.REFINE_SEGMENT.clear();
  for (int32_t i = 0; i < s.NSEG; ++i) {
    std::string words;
    if (!r.next(kRefineWidth)) return ParameterFileStatus::CannotRead;
    // trimmed_text takes the cursor by non-const reference, which cannot bind to a temporary, so
    // the cursor needs a name.
    RecordCursor seg = r.cursor();
    trimmed_text(seg, words, kRefineWidth);
    p.REFINE_SEGMENT.push_back(std::move(words));
  }
  return finish(r, read_resolution_ranges(r, excluded, p.EXCLUDE_RESOLUTION_RANGE), p.library);
}

// REFINE_SEGMENT becomes a span over the strings read, so this object must stay alive and
// unchanged while the result is in use.
IntegrateInput IntegrateParameters::input() const {
  IntegrateInput in = scalars;
  in.EXCLUDE_RESOLUTION_RANGE = EXCLUDE_RESOLUTION_RANGE;
  in.IMGFORMAT = IMGFORMAT;
  in.REFINE_ZODUVA = REFINE_ZODUVA;
  in.REFINE_SEGMENT = REFINE_SEGMENT;
  return in;
}

}  // namespace zirp
