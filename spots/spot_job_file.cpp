// Merging a COLSPOT job's task files (see spot_job_file.hpp).
#include "spots/spot_job_file.hpp"

#include <array>
#include <vector>

#include "lib/fatal.hpp"
#include "lib/record_file.hpp"
#include "lib/runtime.hpp"
#include "worker/job_files.hpp"

namespace zirp {
namespace {

constexpr size_t kTaskHeaderBytes = 4 * 4;
constexpr size_t kSpotBytes = 6 * 4;

}  // namespace

void remove_files(std::span<const std::string> names) {
  for (const std::string& name : names) remove_job_file(name);
}

void merge_task_files(int32_t job, int unit, int32_t offset, int32_t MINIMUM_NUMBER_OF_SPOTS,
                      std::span<const TaskFile> files, std::span<const std::string> scratch,
                      float cpu_start, int32_t wall_start) {
  const std::string job_name = job_file_name("SPOT_", job);
  std::vector<std::string> left;
  for (const TaskFile& f : files) left.push_back(f.name);
  RecordWriter out;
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
      std::array<int32_t, 4> head{};
      if (task.next(rec) != RecordReader::Status::Ok || rec.size() != kTaskHeaderBytes) {
        fail(cannot_read);
      }
      RecordCursor(rec).i32s(head);
      const auto [L, NBKG, NSTRONG, NSPOT] = head;
      if (L != offset + p || NSPOT < 0) fail(cannot_read);
      const int32_t kept = NSPOT >= MINIMUM_NUMBER_OF_SPOTS ? NSPOT : 0;
      b.clear();
      out.write(b.i32(L).i32(NBKG).i32(NSTRONG).i32(NSPOT).i32(kept));
      for (int32_t s = 0; s < NSPOT; ++s) {
        if (task.next(rec) != RecordReader::Status::Ok || rec.size() != kSpotBytes) {
          fail(cannot_read);
        }
        if (kept >= 1) out.write(rec);
      }
    }
    if (task.next(rec) != RecordReader::Status::End) fail(cannot_read);
    task.close();
    remove_files(std::span(&f.name, 1));
  }
  left.clear();
  b.clear();
  out.write(b.i32(0).i32(0).i32(0).i32(0).i32(0));
  b.clear();
  out.write(b.f32(cpu_seconds() - cpu_start).f32(elapsed_seconds(wall_start, wctime())));
  if (!out.close()) fail(cannot_write);
}

}  // namespace zirp
