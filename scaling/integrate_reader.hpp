// Reading of integrated reflection files (INTEGRATE.HKL and the other
// input files of a scaling job; their lines are read by the layout's
// readers, worker/integrate_hkl.hpp).
//
// rdinthdr reads a file's header up to "!END_OF_HEADER" and returns the
// counts and detector values that size the job. rdintone reads a whole
// file: the per-image header blocks (names, diffraction parameters, image
// control), the detector frame and segments, and every reflection record;
// it recomputes each record's predicted position (XCAL, YCAL, pixels) and
// correction factor Q from the image's own parameters with the still model
// (lib/still_model.hpp), filters the records (overload, sigma, resolution,
// prediction, Ewald offset, geometric factor) and appends the survivors to
// the ObservationTable.
//
// Every error ends the process with its message: those of rdinthdr on
// standard output, those of rdintone on the listing and standard output.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/small_linalg.hpp"
#include "scaling/observation_table.hpp"
#include "worker/integrate_hkl.hpp"

namespace zirp {

class TextWriter;

// What the pre-scan of a header gives: the run's values (those the header
// does not give stay as initialised: QX, QY, OSCILLATION_RANGE and
// SPACE_GROUP_NUMBER at -1, the rest 0) and the longest image name.
struct HklHeader {
  HklRun run;
  int32_t longest_name = 0;
};

// Reads the header of `name` on file handle `unit` (opened and closed here).
HklHeader rdinthdr(int unit, const std::string& name);

// The job's values the reader applies.
struct ReaderSettings {
  float AIR = -1.0f, SILICON = -1.0f, SENSOR_THICKNESS = 0.0f;
  std::array<float, 2> error_model{1.0f, 1.0e-4f};  // SIGMA := sqrt(e1 (SIGMA^2 + e2 IOBS^2))
  std::array<float, 2> resolution{50.0f, 0.0f};      // low, high limit (Angstrom)
  float min_geometric_factor = 0.05f;
  float MINIMUM_EWALD_OFFSET_CORRECTION = 0.4f;
  int32_t OVERLOAD = 0;
  int32_t NSEG = 1;
  float QX = 0.0f, QY = 0.0f;
  int32_t MAXNAMLEN = 0;
  std::span<const std::array<int32_t, 4>> SEGMENT;  // the job's segment rectangles
};

// Reads file `file.name` on handle `unit`. On entry `file` holds the image
// offset, the image and record counts of the pre-scan, the observation
// offset (observations already stored) and the polarisation values given
// for it (fraction below 0.01: take the header's); on return everything
// the file gives. `images` and `obs` are the job's tables (global numbering);
// a file whose counts differ from the pre-scan's ends the process before
// anything is stored.
void rdintone(TextWriter& listing, int unit, const ReaderSettings& set, InputFileData& file,
              std::span<ImageParameters> images, ObservationTable& obs);

}  // namespace zirp
