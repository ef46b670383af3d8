// Everything one scaling job holds, owned by qolt for the duration of one
// call: the keyword values, the tables read from the integrated reflection
// files, the crystal of the data and the key table. Each table is sized
// once from counts known before it is filled. The later phases (reference,
// consistent indexing, scaling, post-refinement, merging) add their own
// tables here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/small_linalg.hpp"
#include "lib/replaced_file.hpp"
#include "lib/symmetry.hpp"
#include "lib/text_file.hpp"
#include "lib/unit_cell.hpp"
#include "scaling/index_symmetry.hpp"
#include "scaling/indexing_state.hpp"
#include "scaling/integrate_reader.hpp"
#include "scaling/observation_keys.hpp"
#include "scaling/observation_table.hpp"
#include "scaling/reference_data.hpp"
#include "scaling/reflection_keys.hpp"
#include "scaling/scaling_parameters.hpp"

namespace zirp {

// First and last image (1-based, inclusive) of each block of the parallel
// loops over images.
using ImageBlocks = std::vector<std::array<int32_t, 2>>;

// NBLOCK = min(threads, NIMGTOT) blocks of consecutive images, the first
// ones one image longer, the last ending at image NIMGTOT.
ImageBlocks image_blocks(int32_t nimgtot, int32_t threads);

// The crystal of the data (phases 9 and 11).
struct DataCrystal {
  Cell median_cell{};
  float cell_sigma = 0.0f;       // robust r.m.s. error of the images' cells, Angstrom
  int32_t cell_images = 0;       // images tested against the median cell
  int32_t bad_cell_images = 0;   // of them, those left without an alternative
  float S2MIN = 0.0f, S2MAX = 0.0f;  // 1/d^2 range of the accepted observations
  float volume = -1.0f;          // of the median cell
  Mat3 rbasis{};                 // reciprocal basis of the median cell (columns a*, b*, c*)
  SpaceGroupSymmetry symmetry;   // ICS, ABSTYP and operator count of the median cell
  std::vector<int32_t> ML;       // the operators, 12 integers each
  UniqueReflections unique;      // NUNIQUE, NCENTRIC

  SymmetryOperators operators() const { return {symmetry.nop, ML}; }
};

struct ScalingJob {
  // The call: keyword file name (11 characters), mode and banner word.
  std::string keyword_file;
  bool program = false;
  std::string word;  // "CORRECT" or "PENWORT"
  std::vector<std::string> run_files;  // the caller's other files, which no output may name

  std::string version_line;  // trimmed version text, "  BUILT=" and the build date
  std::string ZEIT;          // start date, 11 characters
  float cpu_start = 0.0f;
  int32_t wall_start = 0;
  std::array<int32_t, 5> LUN{};  // keyword file, listing, input files, output files, spare
  TextWriter listing;

  ScalingParameters par;
  std::vector<HklHeader> headers;  // the input files' headers as the pre-scan read them
  int32_t threads = 1;
  ImageBlocks BLOCKS;

  std::vector<InputFileData> files;
  std::vector<ImageParameters> images;
  std::vector<AlternativeIndexings> alt;  // per image; NALT is the image state
  std::vector<Cell> image_cell;           // per image, after its first alternative
  ObservationTable obs;

  DataCrystal crystal;
  ReflectionKeyTable keys;

  // Consistent indexing (consistent_indexing.hpp): the reference data, the
  // observations' unique-reflection numbers, the per-image choice state.
  ReferenceTable reference;
  ObservationKeys okeys;
  IndexingState indexing;

  // The job's result files (the GKPARM files, OUTPUT_FILE and
  // LONG_OUTPUT_FILE), written complete under temporary names by their
  // phases and put in place together once all are written.
  ReplacedFileSet results;

  // Set by the unmerged-file phase when LONG_OUTPUT_FILE cannot be
  // written; no result file is then replaced, and the job ends with a
  // non-zero status after its closing lines.
  bool long_output_failed = false;
};

}  // namespace zirp
