// The accepted range of every numeric run parameter: the values the
// programs can hold and that make physical sense. One constant per
// parameter, named after its member; the driver's keyword table checks each
// value typed in ZIRP.INP against it, and the worker programs check every
// value they read from their parameter file against the same constant, so
// a mistyped or damaged value is refused with a line that names it, never
// met as an overflow, a runaway allocation or a search that cannot end.
//
// Units: pixels, mm, Angstrom, 1/Angstrom, degrees and counts as the
// keywords themselves. A bound given as the lowest or highest value of the
// type stands for no bound; non-finite reals are outside every range.
#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "image/cbf_format.hpp"

namespace zirp {

// What the reader of ZIRP.INP does with a typed value outside the range.
enum class OutsideRange {
  Refused,   // the range line stops the run
  LowTaken,  // a value below the range is taken: the reader replaces it (a
             // default, the image header) or refuses it with its own line
  Taken,     // taken: the reader checks it later with its own line
};

struct ValueRange {
  double lo = 0.0;
  double hi = 0.0;
  bool lo_open = false;  // lo itself is outside
  OutsideRange typed = OutsideRange::Refused;

  // True when v lies inside; never for NaN, nor (the bounds being finite)
  // for an infinity.
  constexpr bool holds(double v) const { return (lo_open ? v > lo : v >= lo) && v <= hi; }
  // True when the reader of ZIRP.INP takes the typed value v.
  constexpr bool takes_typed(double v) const {
    if (holds(v)) return true;
    const bool finite = v >= -DBL_MAX && v <= DBL_MAX;
    switch (typed) {
      case OutsideRange::Taken:
        return finite;
      case OutsideRange::LowTaken:
        return finite && (lo_open ? v <= lo : v < lo);
      case OutsideRange::Refused:
        break;
    }
    return false;
  }
};

// A text member: nothing to check.
struct NoRange {};

constexpr const ValueRange* range_of(const ValueRange& r) { return &r; }
constexpr const ValueRange* range_of(NoRange) { return nullptr; }

// "[2, 100]", "(0, 6]", "(-INF, 90]", "[0, INF)".
std::string range_text(const ValueRange& r);
// "NBX= 1073741824 IS OUTSIDE THE RANGE [2, 100]" for the keyword (or
// member) name `name` with its "=".
std::string outside_range_line(std::string_view name, const ValueRange& r, int32_t value);
std::string outside_range_line(std::string_view name, const ValueRange& r, float value);

// Entries of a repeated keyword held at most (detector segments, excluded
// resolution ranges).
inline constexpr int32_t kMostRepeatedEntries = 10000;

namespace ranges {

inline constexpr double kNoLowInt = std::numeric_limits<int32_t>::min();
inline constexpr double kNoHighInt = std::numeric_limits<int32_t>::max();
inline constexpr double kNoLowReal = -FLT_MAX;
inline constexpr double kNoHighReal = FLT_MAX;

// Bounds shared by several parameters.
inline constexpr double kMostPixels = cbf::kMaxDimension;  // per detector side (the tables are CBF)
inline constexpr double kMostPixelDistance = 46341;        // the diagonal of the largest detector
inline constexpr double kMostImages = 99'999'999;          // the widest SHOTNUMBERS entry
inline constexpr double kMostSpots = 1'000'000;            // per image
inline constexpr double kMostOffset = 1'000'000;           // pixels: segment origins, shapes
inline constexpr double kMostDistance = 100'000;           // mm, either sign
inline constexpr double kMostComponent = 1'000'000;        // of a direction given as a vector
inline constexpr double kMostAngle = 90;                   // degrees: divergence, reflecting range
inline constexpr double kMostResolution = 10'000;          // Angstrom: limits, cell axes
// Angstrom: the fitted attenuation of air and silicon holds up to here.
inline constexpr double kMostWavelength = 6;
inline constexpr double kMostProfileGridPoints = 99;

// Run control.
inline constexpr ValueRange MAXIMUM_NUMBER_OF_PROCESSORS{1, 99};
inline constexpr ValueRange MAXIMUM_NUMBER_OF_JOBS{1, 99};
inline constexpr ValueRange SECONDS{0, kNoHighInt};
inline constexpr ValueRange TEST{kNoLowInt, kNoHighInt};
inline constexpr ValueRange VERBOSE{kNoLowInt, kNoHighInt};
inline constexpr ValueRange NTHREADS{1, 99};
inline constexpr ValueRange NJOBS{1, 99};

// Images. A job with no image stops with its own line.
inline constexpr ValueRange DATA_RANGE{0, kMostImages};
inline constexpr ValueRange EXCLUDE_DATA_RANGE{kNoLowInt, kNoHighInt};
inline constexpr ValueRange NIMG{kNoLowInt, kMostImages};
inline constexpr ValueRange NAMLEN{1, 512};  // an entry of a 512-character list line
inline constexpr NoRange IMGFORMAT{};
inline constexpr NoRange IMAGE_DIRECTORY{};
inline constexpr NoRange IMAGE_LIST{};

// Detector. Below 1 (NX, NY) or 0 (QX, QY) the image header gives them;
// OVERLOAD= below 1 is refused with its own line.
inline constexpr NoRange DETECTOR{};
inline constexpr ValueRange NX{1, kMostPixels, false, OutsideRange::LowTaken};
inline constexpr ValueRange NY{1, kMostPixels, false, OutsideRange::LowTaken};
inline constexpr ValueRange QX{0, 10, true, OutsideRange::LowTaken};
inline constexpr ValueRange QY{0, 10, true, OutsideRange::LowTaken};
inline constexpr ValueRange MINIMUM_VALID_PIXEL_VALUE{0, kNoHighInt};
inline constexpr ValueRange OVERLOAD{1, kNoHighInt, false, OutsideRange::LowTaken};
// Attenuation (1/mm); below 0 computed from the wavelength.
inline constexpr ValueRange SILICON{kNoLowReal, 10'000};
inline constexpr ValueRange AIR{kNoLowReal, 1};
inline constexpr ValueRange SENSOR_THICKNESS{0, 100};
inline constexpr ValueRange ED{-kMostComponent, kMostComponent};
inline constexpr ValueRange ORGX{kNoLowReal, kNoHighReal};  // far off the detector too
inline constexpr ValueRange ORGY{kNoLowReal, kNoHighReal};
// Signed; 0 only where the segments' distances place them.
inline constexpr ValueRange DETECTOR_DISTANCE{-kMostDistance, kMostDistance};

// Detector segments. The pixel ranges are checked against the detector
// after reading, with their own line.
inline constexpr NoRange DEFAULT_REFINE_SEGMENT{};
inline constexpr ValueRange MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT{10, kNoHighInt};
inline constexpr ValueRange NSEG{1, kMostRepeatedEntries};
inline constexpr ValueRange SEGMENT{1, kMostPixels, false, OutsideRange::Taken};
inline constexpr NoRange REFINE_SEGMENT{};
inline constexpr ValueRange EDS{-kMostComponent, kMostComponent};
inline constexpr ValueRange ORGXS{-kMostOffset, kMostOffset};
inline constexpr ValueRange ORGYS{-kMostOffset, kMostOffset};
inline constexpr ValueRange FS{-kMostDistance, kMostDistance};

// Calibration, trusted region and background.
inline constexpr NoRange X_GEO_CORR{};
inline constexpr NoRange Y_GEO_CORR{};
inline constexpr NoRange BRASS_PLATE_IMAGE{};
inline constexpr ValueRange HOLE_DISTANCE{0, 1000};
inline constexpr ValueRange MXHOLE{kNoLowInt, 1'000'000};  // sizes the candidate list
inline constexpr ValueRange MNHOLE{kNoLowInt, kNoHighInt};
inline constexpr ValueRange ROFF{-1000, 1000};
inline constexpr ValueRange TOFF{-1000, 1000};
inline constexpr ValueRange STOE_CALIBRATION_PARAMETERS{-1e6, 1e6};
inline constexpr ValueRange GFRACT{0, 1, true};
inline constexpr ValueRange BACKGROUND_RANGE{0, kNoHighInt};
inline constexpr NoRange DARK_CURRENT_IMAGE{};
// Gain (ADU per photon; 0 or below: estimated), stored as 1000 times it.
inline constexpr ValueRange GAIN{kNoLowReal, 1e6};
inline constexpr ValueRange OFFSET{-1e9, 1e9};  // the dark table holds 32-bit values
inline constexpr ValueRange TRUSTED_REGION{0, 100};
inline constexpr ValueRange UNTRUSTED_RECTANGLE{-kMostOffset, kMostOffset};
inline constexpr ValueRange UNTRUSTED_ELLIPSE{-kMostOffset, kMostOffset};
inline constexpr ValueRange UNTRUSTED_QUADRILATERAL{-kMostOffset, kMostOffset};
inline constexpr ValueRange MINIMUM_FRACTION_OF_BACKGROUND_REGION{0, 1};
// Box half-widths; below 2: 3. The background medians of COLSPOT take
// time in proportion to the box: 201 x 201 pixels already take seconds for
// each image of a large detector.
inline constexpr ValueRange NBX{2, 100, false, OutsideRange::LowTaken};
inline constexpr ValueRange NBY{2, 100, false, OutsideRange::LowTaken};

// Spots and powder. A strength value is at most 127 tenths of a standard
// deviation, so a pixel above 12.7 never becomes strong; not above 0, the
// COLSPOT job stops with its own line.
inline constexpr ValueRange STRONG_PIXEL{kNoLowReal, 12.7};
inline constexpr ValueRange MINIMUM_NUMBER_OF_SPOTS{kNoLowInt, kMostSpots};
inline constexpr ValueRange MAXIMUM_NUMBER_OF_SPOTS{1, kMostSpots};
inline constexpr ValueRange MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT{kNoLowInt, kMostSpots};
inline constexpr ValueRange SPOT_MAXIMUM_CENTROID{0, kNoHighReal, true};
// Control-image pixels; the third value, the pixel size, 0.001 when not positive.
inline constexpr ValueRange POWDER_CENTER_CORRECTION{-10'000, 10'000};

// Beam, crystal and indexing. SEPMIN=, CLUSTER_RADIUS= and MERGE_TREE= not
// positive keep the old value; a cluster radius of more than 20 pixels makes
// the neighbourhood scans of every image take minutes and merges the
// clusters of neighbouring lattice points.
inline constexpr NoRange REFINE_ZODUVA{};
inline constexpr ValueRange RGRID{kNoLowReal, 1};  // 0 or below: chosen per image
inline constexpr ValueRange SEPMIN{0, kMostPixelDistance, true};
inline constexpr ValueRange CLUSTER_RADIUS{0, 20, true};
inline constexpr ValueRange MERGE_TREE{0, 1, true};
inline constexpr ValueRange MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS{1, 1000};
inline constexpr ValueRange INTEGER_ERROR{0, 0.5, true};
inline constexpr ValueRange NUMBER_OF_TESTED_BASIS_ORIENTATIONS{1, 10'000'000};
inline constexpr ValueRange INDEX_ERROR{0, 0.5, true};
inline constexpr ValueRange INDEX_MAGNITUDE{1, 1000};
inline constexpr ValueRange INDEX_QUALITY{0, 1};
inline constexpr ValueRange MAX_CELL_AXIS_ERROR{0, 1};
inline constexpr ValueRange MAX_CELL_ANGLE_ERROR{0, 180};
inline constexpr ValueRange MINIMUM_FRACTION_OF_INDEXED_SPOTS{0, 1, true};
inline constexpr ValueRange INCLUDE_RESOLUTION_RANGE{0, kMostResolution};
inline constexpr ValueRange EXCLUDE_RESOLUTION_RANGE{0, kMostResolution};
// Below 1: no space group, the cell cleared.
inline constexpr ValueRange SPACE_GROUP_NUMBER{kNoLowInt, 230};
inline constexpr ValueRange UNIT_CELL_CONSTANTS{0, kMostResolution};
inline constexpr ValueRange ROTATION_AXIS{-kMostComponent, kMostComponent};
inline constexpr ValueRange OSCILLATION_RANGE{kNoLowReal, 360};
// Not positive: refused with its own line.
inline constexpr ValueRange X_RAY_WAVELENGTH{0, kMostWavelength, true, OutsideRange::LowTaken};
inline constexpr ValueRange INCIDENT_BEAM_DIRECTION{-kMostComponent, kMostComponent};
inline constexpr ValueRange FRACTION_OF_POLARIZATION{0, 1};
inline constexpr ValueRange POLARIZATION_PLANE_NORMAL{-kMostComponent, kMostComponent};
// The step's own rotation vector, ROTATION_AXIS= times OSCILLATION_RANGE=.
inline constexpr ValueRange ROTATION_VECTOR{-360, 360};

// Integration. Divergence and reflecting range 0 or below: estimated.
inline constexpr ValueRange BEAM_DIVERGENCE{kNoLowReal, kMostAngle};
inline constexpr ValueRange BEAM_DIVERGENCE_E_S_D{kNoLowReal, kMostAngle};
inline constexpr ValueRange REFLECTING_RANGE_E_S_D{kNoLowReal, kMostAngle};
// The number of grid points n as typed (positive and odd, its own line
// otherwise), and the half-width (n - 1) / 2 that the steps receive.
inline constexpr ValueRange PROFILE_GRID_POINTS{1, kMostProfileGridPoints};
inline constexpr ValueRange NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA{
    0, (kMostProfileGridPoints - 1) / 2};
inline constexpr ValueRange MINPK{1, 100, false, OutsideRange::LowTaken};  // below 1: 1
inline constexpr ValueRange CUT{0, 100};
inline constexpr NoRange PROFILE_FITTING{};
inline constexpr ValueRange SIGNAL_PIXEL{0, 1000};
inline constexpr ValueRange BACKGROUND_PIXEL{0, 1000};
inline constexpr ValueRange MINIMUM_ZETA{0.0001, 1, true};
inline constexpr ValueRange MAXIMUM_ERROR_OF_SPOT_POSITION{0, kMostPixelDistance, true};

// Derived by the driver: the FILTER acceptance threshold (any count) and
// the trusted-pixel mask (bytes) need none; the reals of the pixel matrices
// need only be finite.
inline constexpr ValueRange PIXEL_MATRIX{kNoLowReal, kNoHighReal};

}  // namespace ranges
}  // namespace zirp
