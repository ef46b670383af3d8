// Reading of integrated reflection files (INTEGRATE.HKL and the other
// input files of a scaling job).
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

namespace zirp {

class TextWriter;

// What a header gives; values it does not give stay as initialised here.
struct HklHeader {
  std::string IMAGE_DIRECTORY;
  int32_t longest_name = 0;
  int32_t images = 0;   // NUMBER_OF_IMAGES
  int32_t records = 0;  // NUMBER_OF_REFLECTION_RECORDS
  int32_t nseg = 0, nx = 0, ny = 0;
  float qx = -1.0f, qy = -1.0f;
  int32_t space_group = -1;
  Vec3 rotation_axis{};
  float oscillation_range = -1.0f;
  float fraction_of_polarization = 0.0f;
  Vec3 polarization_plane_normal{};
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

// One reflection record as the file holds it.
struct IntegratedRecord {
  int32_t H = 0, K = 0, L = 0, ISEG = 0, MAXC = 0;
  float IOBS = 0.0f, SIGMA = 0.0f, POBS = 0.0f, XOBS = 0.0f, YOBS = 0.0f;
  float XCAL = 0.0f, YCAL = 0.0f, Q = 0.0f;
  int32_t image = 0;
};

// Reads the 14 items of a record line in free format (further items are
// ignored); false when an item is missing or cannot be read, including a
// real that is not finite.
bool parse_hkl_record(std::string_view line, IntegratedRecord& r);

}  // namespace zirp
