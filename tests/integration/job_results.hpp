// Reading an INTEGRATE job's result files back in a test: bin1_nn.tmp
// (image results and times) and bin2_nn.tmp (each image's reflections).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/record_file.hpp"
#include "worker/integration_records.hpp"
#include "worker/job_files.hpp"

namespace zirp::test {

// Reads one job's two files back in step: the image results from bin1 say how many reflection
// records of bin2 belong to each image, so bin1 is read first. Any missing, malformed or surplus
// record throws.
struct JobResults {
  std::vector<ImageResult> images;
  std::vector<std::vector<IntegratedReflection>> reflections;  // per image
  float cpu = -1.0f, elapsed = -1.0f;
};

inline JobResults read_job_results(const std::filesystem::path& dir, int job, size_t NAMLEN,
                                   size_t NSEG) {
  JobResults out;
  std::vector<std::byte> rec;
  RecordReader bin1;
  const std::string name1 = (dir / job_file_name("bin1_", job)).string();
  if (!bin1.open(name1) || bin1.next(rec) != RecordReader::Status::Ok) {
    throw std::runtime_error("cannot read " + name1);
  }
  int32_t n = 0;
  RecordCursor(rec).i32(n);
  for (int32_t i = 0; i < n; ++i) {
    ImageResult r;
    // get_image_result is not given NSEG, so the segment list must have its size before the call.
    r.geometry.segments.resize(NSEG);
    if (bin1.next(rec) != RecordReader::Status::Ok || !get_image_result(rec, NAMLEN, r)) {
      throw std::runtime_error("bad image result in " + name1);
    }
    out.images.push_back(r);
  }
  // The times record must follow the n-th image result directly and be the last one.
  if (bin1.next(rec) != RecordReader::Status::Ok ||
      !RecordCursor(rec).f32(out.cpu).f32(out.elapsed).complete() ||
      bin1.next(rec) != RecordReader::Status::End) {
    throw std::runtime_error("bad times in " + name1);
  }
  RecordReader bin2;
  const std::string name2 = (dir / job_file_name("bin2_", job)).string();
  if (!bin2.open(name2)) throw std::runtime_error("cannot read " + name2);
  for (const ImageResult& r : out.images) {
    auto& list = out.reflections.emplace_back();
    // bin2 is split by count alone: with control[0] of 2, 0 and 3, records 1-2 go to the first
    // image, the second keeps an empty list, and records 3-5 go to the third.
    for (int32_t c = 0; c < r.control[0]; ++c) {
      IntegratedReflection x;
      if (bin2.next(rec) != RecordReader::Status::Ok || !get_reflection(rec, x)) {
        throw std::runtime_error("short " + name2);
      }
      list.push_back(x);
    }
  }
  if (bin2.next(rec) != RecordReader::Status::End) throw std::runtime_error("long " + name2);
  return out;
}

}  // namespace zirp::test
