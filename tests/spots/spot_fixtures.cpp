// Reading a COLSPOT job file in the tests (see spot_fixtures.hpp).
#include "spot_fixtures.hpp"

#include "lib/record_file.hpp"

namespace zirp::test {

// Takes records in file order until a header whose first value is 0, then the record of times, and
// sets complete only when the file ends right after it. A failed read or a record of the wrong
// size returns early with the images finished so far.
JobFile read_job_file(const std::string& path) {
  JobFile f;
  RecordReader in;
  if (!in.open(path)) return f;
  std::vector<std::byte> rec;
  for (;;) {
    if (in.next(rec) != RecordReader::Status::Ok || rec.size() != 20) return f;
    JobImage m;
    RecordCursor(rec).i32s(m.header);
    if (m.header[0] == 0) break;
    // Spot records follow only if the fifth value is at least 1; the fourth value gives their
    // number.
    if (m.header[4] >= 1) {
      for (int32_t k = 0; k < m.header[3]; ++k) {
        if (in.next(rec) != RecordReader::Status::Ok || rec.size() != 24) return f;
        int32_t seg = 0;
        std::array<float, 5> v{};
        RecordCursor(rec).i32(seg).f32s(v);
        m.segment.push_back(seg);
        m.spot.push_back(v);
      }
    }
    f.images.push_back(std::move(m));
  }
  if (in.next(rec) != RecordReader::Status::Ok || rec.size() != 8) return f;
  RecordCursor(rec).f32(f.cpu).f32(f.elapsed);
  f.complete = in.next(rec) == RecordReader::Status::End;
  return f;
}

}  // namespace zirp::test
