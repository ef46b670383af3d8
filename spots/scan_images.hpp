// One COLSPOT task (scanimg): for each image of the task's share of the job
// block, in list order, the image's file name from its list entry, the
// file looked up (no waiting; a compressed image decompressed into the
// task's scratch file) and read, its unusable pixels masked (untrusted in
// BKGINIT.cbf, or below MINIMUM_VALID_PIXEL_VALUE), the strength values
// (strong_pixels.hpp) and spots (strong_spots.hpp) found, and the task file
// SPOT_nnkk.tmp written (spot_job_file.hpp): per image its list position,
// NBKG, NSTRONG, NSPOT and its NSPOT spot records.
// NBKG is the number of valid pixels not in a kept spot's group. An image
// that cannot be read, whose name is blank or whose size is not NX x NY
// gives (L, 0, 0, 0) and no spots; the task goes on.
//
// The first task of job 1 prints, per image, the image line (and the error
// lines of an image that was not read) on standard output. The task that
// holds list position 1 writes the image read there, as read, to the
// control image TEST000001.cbf with the image name as its header line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/record_file.hpp"
#include "spots/colspot.hpp"
#include "spots/colspot_tables.hpp"
#include "worker/job_split.hpp"

namespace zirp {

// What every task of a job shares, read-only.
struct ColspotJob {
  const ColspotInput* in = nullptr;
  const ColspotTables* tables = nullptr;
  std::span<const std::string> names;  // the job block's list entries
  int32_t offset = 0;                  // list lines before the job block
  int32_t job = 1;
  int control_unit = 0;  // file handle for the control image
};

struct ColspotTask {
  int32_t number = 1;    // 1-based task number
  int image_unit = 0;    // file handle for reading the task's images
  std::string scratch;   // SCRATCH_nnkk.tmp
  PositionRange images;  // block positions
};

// The list position whose image becomes the control image, and its name.
inline constexpr int32_t kControlImagePosition = 1;
std::string control_image_name(int32_t position);

// The legend and table heading that job 1 prints before its images.
std::vector<std::string> colspot_legend(const ColspotInput& in);

// Runs the task, writing its records to `out` (open). False when a record
// could not be written.
bool scanimg(const ColspotJob& job, const ColspotTask& task, RecordWriter& out);

}  // namespace zirp
