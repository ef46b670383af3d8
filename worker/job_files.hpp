// Names of the per-job files that worker jobs leave for the joins: a
// prefix, the job number in two digits (a blank digit written as "0") and
// ".tmp", as in FILTER_07.tmp; and of the per-task files of a job: the
// prefix, the job number and the task number, two digits each, and ".tmp",
// as in SCRATCH_0312.tmp. Also the removal of such files and the copy of a
// listing piece into the listing it belongs to.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/text_file.hpp"

namespace zirp {

// Prefixes shared by the per-job files of several steps: the result file
// of an indexing or integration job (bin1_nn.tmp; each step's layout is
// its own: indexing/job_tables.hpp, worker/integration_records.hpp), the
// listing pieces of jobs and tasks (LP_nn.tmp, LP_nnkk.tmp) and the
// tasks' scratch files for decompressed images (SCRATCH_nnkk.tmp).
inline constexpr std::string_view kStepResultPrefix = "bin1_";
inline constexpr std::string_view kListingPiecePrefix = "LP_";
inline constexpr std::string_view kScratchPrefix = "SCRATCH_";

std::string job_file_name(std::string_view prefix, int job);
std::string task_file_name(std::string_view prefix, int job, int task);

// Deletes every file prefix + nn + ".tmp", nn = 01..99, for each prefix:
// what an earlier or crashed run of a step may have left. A link is
// removed itself, never followed.
void remove_job_files(std::span<const std::string_view> prefixes);

// Deletes one job or task file once it has been read.
void remove_job_file(const std::string& name);

// Copies the text file `name` (a job's or a task's listing piece) line by
// line to `LP`, each line cut to `width` characters and without its
// trailing blanks, then deletes it. False when it cannot be opened or a
// line cannot be read; the file then stays.
bool copy_listing_piece(TextWriter& LP, const std::string& name, size_t width, int unit);

}  // namespace zirp
