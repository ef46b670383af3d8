// Merging a COLSPOT job's task files (see spot_job_file.hpp).
#include "spots/spot_job_file.hpp"

#include <vector>

#include "lib/fatal.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "worker/job_files.hpp"

namespace zirp {

// Packs and unpacks the fixed-layout records of a spot job and merges its task files into one job
// file. Fields go through the builder and cursor in the same order on both sides, so a put
// function and its get counterpart must change together. The merge decodes only the image headers,
// to check them and add the kept count; spot records pass through as raw bytes.
void put_image_header(RecordBuilder& b, const SpotImageHeader& h) {
  b.i32(h.position).i32(h.NBKG).i32(h.NSTRONG).i32(h.NSPOT).i32(h.kept);
}

void put_task_image_header(RecordBuilder& b, const SpotImageHeader& h) {
  b.i32(h.position).i32(h.NBKG).i32(h.NSTRONG).i32(h.NSPOT);
}

void put_spot_record(RecordBuilder& b, const SpotRecord& s) {
  b.i32(s.segment).f32(s.x).f32(s.y).f32(s.strength).f32(s.spread1).f32(s.spread2);
}

bool get_image_header(std::span<const std::byte> record, SpotImageHeader& h) {
  RecordCursor c(record);
  return c.i32(h.position).i32(h.NBKG).i32(h.NSTRONG).i32(h.NSPOT).i32(h.kept).complete();
}

// Leaves h.kept untouched, since a task header has no such field; the merge sets it afterwards.
bool get_task_image_header(std::span<const std::byte> record, SpotImageHeader& h) {
  RecordCursor c(record);
  return c.i32(h.position).i32(h.NBKG).i32(h.NSTRONG).i32(h.NSPOT).complete();
}

bool get_spot_record(std::span<const std::byte> record, SpotRecord& s) {
  RecordCursor c(record);
  return c.i32(s.segment).f32(s.x).f32(s.y).f32(s.strength).f32(s.spread1).f32(s.spread2).complete();
}

void remove_files(std::span<const std::string> names) {
  for (const std::string& name : names) remove_job_file(name);
}

void merge_task_files(int32_t job, int unit, int32_t offset, int32_t MINIMUM_NUMBER_OF_SPOTS,
                      std::span<const TaskFile> files, std::span<const std::string> scratch,
                      float cpu_start, int32_t wall_start) {
  const std::string job_name = job_file_name(kSpotJobPrefix, job);
  std::vector<std::string> left;
  for (const TaskFile& f : files) left.push_back(f.name);
  RecordWriter out;
  // Callers carry on as if this never returns, so it relies on fatal_error ending the process. The
  // cleanup must come before that call.
  const auto fail = [&](const std::string& line) {
    out.close();
    remove_files(left);
    remove_files(scratch);
    remove_job_file(job_name);
    fatal_error(line);
  };
  const std::string cannot_write = "CANNOT OPEN OR WRITE \"" + job_name + "\"";
  if (!out.open(job_name, unit)) fail(cannot_write);
  RecordBuilder b;
  std::vector<std::byte> rec;
  for (const TaskFile& f : files) {
    const std::string cannot_read = "CANNOT OPEN OR READ \"" + f.name + "\"";
    RecordReader task;
    if (!task.open(f.name, f.unit)) fail(cannot_read);
    for (int32_t p = f.images.first; p <= f.images.last; ++p) {
      SpotImageHeader h;
      if (task.next(rec) != RecordReader::Status::Ok || !get_task_image_header(rec, h)) {
        fail(cannot_read);
      }
      // With offset 20, block position 1 must carry list position 21.
      if (h.position != offset + p || h.NSPOT < 0) fail(cannot_read);
      // With a minimum of 5, NSPOT 4 gives kept 0 and NSPOT 7 gives kept 7; NSPOT itself is
      // written unchanged.
      h.kept = h.NSPOT >= MINIMUM_NUMBER_OF_SPOTS ? h.NSPOT : 0;
      b.clear();
      put_image_header(b, h);
      out.write(b);
      // Dropped spots must still be read, or the next header read would land on a spot record.
      for (int32_t s = 0; s < h.NSPOT; ++s) {
        if (task.next(rec) != RecordReader::Status::Ok || rec.size() != kSpotRecordBytes) {
          fail(cannot_read);
        }
        if (h.kept >= 1) out.write(rec);
      }
    }
    if (task.next(rec) != RecordReader::Status::End) fail(cannot_read);
    task.close();
    remove_files(std::span(&f.name, 1));
  }
  // Every task file is already deleted here, so a failing close has only the scratch and job files
  // to remove.
  left.clear();
  b.clear();
  // Position 0 marks the end, as list positions start at 1.
  put_image_header(b, SpotImageHeader{});
  out.write(b);
  b.clear();
  out.write(b.f32(cpu_seconds() - cpu_start).f32(elapsed_seconds(wall_start, wctime())));
  if (!out.close()) fail(cannot_write);
}

}  // namespace zirp
