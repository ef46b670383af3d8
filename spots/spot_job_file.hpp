// The record files of a COLSPOT job, which the spot join reads: its tasks'
// files SPOT_nnkk.tmp merged, in task order, into the job's SPOT_nn.tmp.
// Framed records (lib/record_file.hpp):
//
//   SPOT_nnkk.tmp  per image of the task in list order its first four
//                  header values, then its NSPOT spot records;
//   SPOT_nn.tmp    per image of the job block in list order its image
//                  header, then its NSPOT spot records only when the kept
//                  count is at least 1; an image header of five zeros; the
//                  job's CPU and elapsed seconds (two float32).
//
// Image header (SpotImageHeader, 20 bytes): int32 list position (1-based
// over the whole image list), NBKG, NSTRONG, NSPOT, kept count (NSPOT when
// NSPOT is at least MINIMUM_NUMBER_OF_SPOTS, else 0). Spot record
// (SpotRecord, 24 bytes): int32 segment (1-based); float32 x, y (pixels,
// spatially corrected), summed strength, two spreads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/record_file.hpp"
#include "worker/job_split.hpp"

namespace zirp {

inline constexpr std::string_view kSpotJobPrefix = "SPOT_";

struct SpotImageHeader {
  int32_t position = 0;  // in the image list, 1-based; 0 ends the job file
  int32_t NBKG = 0;
  int32_t NSTRONG = 0;
  int32_t NSPOT = 0;
  int32_t kept = 0;
};

struct SpotRecord {
  int32_t segment = 0;  // 1-based
  float x = 0.0f, y = 0.0f;
  float strength = 0.0f;
  float spread1 = 0.0f, spread2 = 0.0f;
};
inline constexpr size_t kSpotRecordBytes = 4 + 5 * 4;

void put_image_header(RecordBuilder& b, const SpotImageHeader& h);
void put_task_image_header(RecordBuilder& b, const SpotImageHeader& h);
void put_spot_record(RecordBuilder& b, const SpotRecord& s);
// False unless `record` is exactly one such record.
bool get_image_header(std::span<const std::byte> record, SpotImageHeader& h);
bool get_task_image_header(std::span<const std::byte> record, SpotImageHeader& h);
bool get_spot_record(std::span<const std::byte> record, SpotRecord& s);

struct TaskFile {
  std::string name;       // SPOT_nnkk.tmp
  int unit = 0;           // file handle to read it through
  PositionRange images;   // its images' block positions
};

// Removes each file that exists.
void remove_files(std::span<const std::string> names);

// Writes SPOT_nn.tmp for job `job` on handle `unit` from the task files
// (each deleted once copied), the end record and the job's CPU and elapsed
// seconds since (cpu_start, wall_start). A task file that cannot be read,
// is short, holds another list position than its image's (offset + block
// position) or more than its images, or a job file that cannot be written,
// ends the process after removing the job file, every task file and the
// `scratch` files: " !!! ERROR !!! CANNOT OPEN OR READ "<task file>"" or
// " !!! ERROR !!! CANNOT OPEN OR WRITE "SPOT_nn.tmp"".
void merge_task_files(int32_t job, int unit, int32_t offset, int32_t MINIMUM_NUMBER_OF_SPOTS,
                      std::span<const TaskFile> files, std::span<const std::string> scratch,
                      float cpu_start, int32_t wall_start);

}  // namespace zirp
