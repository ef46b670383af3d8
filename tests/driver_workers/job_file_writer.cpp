// Per-job files of the worker steps for tests (see job_file_writer.hpp).
#include "job_file_writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "worker/job_files.hpp"
#include "lib/edit_format.hpp"
#include "lib/record_file.hpp"

namespace zirp::test {
namespace {

void must(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "job file writer: cannot write %s\n", what.c_str());
    std::exit(3);
  }
}

// Also cuts: at width 5, "ab" gains three blanks and "abcdefg" becomes "abcde". The width must not
// be negative.
std::string padded(std::string s, int32_t width) {
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// A record file that fails the test program when it cannot be written.
class Records {
 public:
  explicit Records(std::string name) : name_(std::move(name)) { must(w_.open(name_), name_); }
  // Closing is checked too, and happens on every return from the writing function, early ones
  // included.
  ~Records() { must(w_.close(), name_); }
  // Each use writes one whole record, so all fields of a record must be gathered in one builder
  // first.
  Records& operator<<(const RecordBuilder& b) {
    must(w_.write(b), name_);
    return *this;
  }
  // Without times no record is written at all, which is how a test gets a file that lacks it.
  void times(const std::optional<Times>& t) {
    if (t) *this << RecordBuilder().f32(t->cpu).f32(t->elapsed);
  }

 private:
  std::string name_;
  RecordWriter w_;
};

}  // namespace

void write_filter_job(int32_t job, int32_t NAMLEN, const FilterJobFile& f) {
  std::ofstream out(job_file_name("FILTER_", job));
  for (const std::string& e : f.entries) out << padded(e, NAMLEN) << '\n';
  if (f.blank_line) out << padded("", NAMLEN) << '\n';
  if (f.times) out << fmt::list(f.times->cpu, f.times->elapsed) << '\n';
}

void write_spot_job(int32_t job, const SpotJobFile& f) {
  Records out(job_file_name("SPOT_", job));
  for (const SpotImage& m : f.images) {
    // NSPOT and kept are taken from the image and not from the number of spots that follow, so the
    // two can be made to disagree.
    out << RecordBuilder().i32(m.position).i32(m.NBKG).i32(m.NSTRONG).i32(m.NSPOT).i32(m.kept);
    for (const JobSpot& s : m.spots) {
      out << RecordBuilder().i32(s.segment).f32(s.x).f32(s.y).f32(s.strength).f32(0.5f).f32(0.25f);
    }
  }
  // Leaving out the closing header leaves out the times as well, even when they are set.
  if (!f.end_header) return;
  // Image positions start at 1, so position 0 marks the end of the images.
  out << RecordBuilder().i32(0).i32(0).i32(0).i32(0).i32(0);
  out.times(f.times);
}

void write_indexing_job(int32_t job, int32_t NAMLEN, const IndexingJobFile& f) {
  Records out(job_file_name("bin1_", job));
  // A count set by the test replaces the true one: two images with image_count 3 give a file that
  // promises one image too many.
  out << RecordBuilder()
             .i32(f.image_count.value_or(static_cast<int32_t>(f.images.size())))
             .i32(f.spot_count.value_or(static_cast<int32_t>(f.spots.size())));
  for (const IndexedImage& m : f.images) {
    // The record's length grows with the segment arrays, whose sizes are written unchecked; they
    // must match the NSEG the reader expects.
    RecordBuilder r;
    r.text(m.name, static_cast<size_t>(NAMLEN));
    r.i32(m.spots_before).i32(m.NSPOT).i32(m.NBKG).i32(m.NSTRONG).i32(m.NIDX).i32(m.NTRUST);
    r.f32(m.wavelength).f32s(m.beam).f32s(m.cell_rows).f32(m.ORGX).f32(m.ORGY).f32(m.F);
    r.f32s(m.ED).f32s(m.ORGXS).f32s(m.ORGYS).f32s(m.FS);
    for (const Mat3& e : m.EDS) r.f32s(e);
    out << r;
  }
  for (const IndexedSpot& s : f.spots) {
    RecordBuilder b;
    b.f32(s.x).f32(s.y).f32(s.strength).i16(s.segment).i16(s.h).i16(s.k).i16(s.l);
    out << b;
  }
  out.times(f.times);
}

void write_integration_job(int32_t job, int32_t NAMLEN, const IntegrationJobFile& f) {
  Records bin1(job_file_name("bin1_", job));
  // bin2 has neither a count nor times; its records follow the order of the images in bin1, and
  // control[0] there says how many belong to each.
  Records bin2(job_file_name("bin2_", job));
  bin1 << RecordBuilder().i32(f.image_count.value_or(static_cast<int32_t>(f.images.size())));
  for (const IntegratedImage& m : f.images) {
    RecordBuilder r;
    r.text(m.name, static_cast<size_t>(NAMLEN));
    r.f32(m.wavelength).f32s(m.beam).f32s(m.basis).f32(m.ORGX).f32(m.ORGY).f32(m.F);
    r.f32s(m.frame).f32s(m.ORGXS).f32s(m.ORGYS).f32s(m.FS);
    for (const Mat3& e : m.frames) r.f32s(e);
    r.i32s(m.control).f32s(m.profile);
    bin1 << r;
    for (const Reflection& x : m.reflections) {
      RecordBuilder b;
      // Five integers and eight floats of 4 bytes each make up the 52 bytes.
      b.i32(x.H).i32(x.K).i32(x.L).i32(x.ISEG).i32(x.MAXC);
      b.f32(x.IOBS).f32(x.SIGMA).f32(x.POBS).f32(x.XOBS).f32(x.YOBS).f32(x.XCAL).f32(x.YCAL);
      b.f32(x.Q);
      bin2 << b;
    }
  }
  bin1.times(f.times);
}

// An empty list still creates the file, with nothing in it.
void write_listing_piece(int32_t job, const std::vector<std::string>& lines) {
  std::ofstream out(job_file_name("LP_", job));
  for (const std::string& l : lines) out << l << '\n';
}

}  // namespace zirp::test
