// The worker parameter files: each written byte for byte as the golden
// file made from the record layouts (golden/worker_parameter_files.py),
// read back field by field by the shared reader, and refused by it when cut,
// garbled, missing or of another version.
#include "filter/filter_parameters.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "integration/integrate_parameters.hpp"
#include "spots/colspot_parameters.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using ScratchFolder = test::ScratchDir;

// The version given to the writer and expected by the reader. In the files it is the first record,
// padded with blanks to 40 characters.
constexpr std::string_view kVersion = "Mar 30, 2022";
// The unit matrix as nine consecutive numbers.
const std::array<float, 9> kUnit = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Reads in binary mode, so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path is built from the source folder, because the tests themselves work with relative names
// inside a scratch folder.
std::string golden(const char* name) {
  return bytes_of(std::string(ZIRP_SOURCE_DIR) + "/tests/worker/golden/" + name);
}

// The inputs that the golden files hold.
struct FilterCase {
  // One value for each of the 4 x 3 pixels set below, so the mask has 12 entries.
  std::vector<int8_t> mask{-1, -3, -1, -3, -1, -3, -1, -3, -1, -3, -1, -3};
  std::vector<std::array<int32_t, 4>> segments{{1, 2, 1, 3}, {3, 4, 1, 3}};
  // The arrays of the returned input are views of this object's vectors, so the case object must
  // outlive every input made from it. The other case types work the same way.
  FilterInput in() const {
    FilterInput f;
    f.NX = 4;
    f.NY = 3;
    f.NBX = 3;
    f.NBY = 5;
    f.NSEG = 2;
    // Two segments side by side, columns 1 to 2 and 3 to 4, both over all three rows; NSEG must
    // agree with their number.
    f.SEGMENT = segments;
    f.MINIMUM_VALID_PIXEL_VALUE = 1;
    f.I1BKG = mask;
    f.minimum_good_pixels = 37;
    f.SECONDS = 20;
    // Padded to the ten characters that the format takes up in the file.
    f.images.IMGFORMAT = "CBF       ";
    f.images.IMAGE_DIRECTORY = "/data/img_????.cbf";
    f.images.IMAGE_LIST = "SHOTNUMBERS";
    f.images.NAMLEN = 4;
    f.images.NIMG = 12;
    f.NTHREADS = 2;
    f.NJOBS = 3;
    return f;
  }
};

struct ColspotCase {
  // One matrix of nine different numbers, so a changed order of its elements would show; all are
  // multiples of 1/8 and exact as floats.
  std::vector<std::array<float, 9>> qedsl{{0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f,
                                           1.0f, 1.125f}};
  std::vector<std::array<int32_t, 4>> segments{{1, 4, 1, 3}};
  // The segment given here covers the whole 4 x 3 detector, in keeping with NX, NY and NSEG.
  ColspotInput in() const {
    ColspotInput c;
    c.QEDSL = qedsl;
    c.INCIDENT_BEAM_DIRECTION = {0, 0, 1};
    c.MINIMUM_VALID_PIXEL_VALUE = 0;
    c.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT = 6;
    c.MINIMUM_NUMBER_OF_SPOTS = 20;
    c.MAXIMUM_NUMBER_OF_SPOTS = 3000;
    c.STRONG_PIXEL = 3.5f;
    c.NBX = 3;
    c.NBY = 3;
    c.NX = 4;
    c.NY = 3;
    c.images.IMGFORMAT = "SMV       ";
    c.images.IMAGE_DIRECTORY = "frames/";
    c.images.IMAGE_LIST = "list.txt";
    c.images.NAMLEN = 9;
    c.images.NIMG = 5;
    c.NSEG = 1;
    c.SEGMENT = segments;
    c.NTHREADS = 4;
    c.NJOBS = 2;
    return c;
  }
};

struct ZoduvaCase {
  std::vector<std::array<int32_t, 4>> segments{{1, 2, 1, 3}, {3, 4, 1, 3}};
  // Parallel to the segments: entry k of each vector belongs to segment k, so all of them need
  // NSEG entries.
  std::vector<float> orgxs{1.0f, 3.0f}, orgys{2.0f, 4.0f}, fs{0.5f, -0.5f};
  // The second segment is turned by 90 degrees against the first, so the two matrices cannot be
  // mistaken for each other.
  std::vector<std::array<float, 9>> eds{kUnit, {0, 1, 0, -1, 0, 0, 0, 0, 1}};
  // A single pair, which makes the count of excluded ranges in the file 1.
  std::vector<std::array<float, 2>> excluded{{3.875f, 3.75f}};
  // The detector is filled as a nested record of its own, with single values first and then the
  // arrays that have one entry for each segment.
  ZoduvaInput in() const {
    ZoduvaInput z;
    z.detector.NX = 4;
    z.detector.NY = 3;
    z.detector.QX = 0.25f;
    z.detector.QY = 0.5f;
    z.detector.ORGX = 2.5f;
    z.detector.ORGY = 1.5f;
    z.detector.DETECTOR_DISTANCE = 100.0f;
    z.detector.ED = kUnit;
    z.detector.NSEG = 2;
    z.detector.SEGMENT = segments;
    z.detector.ORGXS = orgxs;
    z.detector.ORGYS = orgys;
    z.detector.FS = fs;
    z.detector.EDS = eds;
    z.X_RAY_WAVELENGTH = 1.25f;
    z.INCIDENT_BEAM_DIRECTION = {0, 0, 0.75f};
    z.rotation = {0.5f, 0, 0};
    z.SPACE_GROUP_NUMBER = 19;
    z.UNIT_CELL_CONSTANTS = {50, 60, 70, 90, 90, 90};
    z.REFINE_ZODUVA = "ORIENTATION CELL";
    z.RGRID = -1.0f;
    z.SEPMIN = 6.0f;
    z.CLUSTER_RADIUS = 3.5f;
    z.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS = 8;
    z.NUMBER_OF_TESTED_BASIS_ORIENTATIONS = 400;
    z.INTEGER_ERROR = 0.25f;
    z.INDEX_ERROR = 0.125f;
    z.INDEX_MAGNITUDE = 4;
    z.INDEX_QUALITY = 0.75f;
    z.MERGE_TREE = 0.5f;
    z.MAXIMUM_ERROR_OF_SPOT_POSITION = 3.0f;
    z.MINIMUM_FRACTION_OF_INDEXED_SPOTS = 0.5f;
    z.MAX_CELL_AXIS_ERROR = 0.03125f;
    z.MAX_CELL_ANGLE_ERROR = 2.0f;
    z.TRUSTED_REGION = {0.0f, 1.5f};
    z.INCLUDE_RESOLUTION_RANGE = {20.0f, 2.0f};
    z.EXCLUDE_RESOLUTION_RANGE = excluded;
    z.NIMG = 6;
    z.NAMLEN = 7;
    z.NTHREADS = 3;
    z.NJOBS = 2;
    return z;
  }
};

struct IntegrateCase {
  // One entry to go with NSEG = 1.
  std::vector<std::string> refine_segment{"POSITION ORIENTATION"};
  // No excluded ranges are set, so their count in the file is 0. Later tests overwrite that count
  // in the golden bytes.
  IntegrateInput in() const {
    IntegrateInput g;
    g.SECONDS = 0;
    g.MINIMUM_VALID_PIXEL_VALUE = 0;
    g.OVERLOAD = 65000;
    g.BACKGROUND_PIXEL = 6.0f;
    g.SIGNAL_PIXEL = 3.0f;
    g.MAXIMUM_ERROR_OF_SPOT_POSITION = 3.0f;
    g.MINIMUM_ZETA = 0.125f;
    g.INCLUDE_RESOLUTION_RANGE = {30.0f, 1.5f};
    g.IMGFORMAT = "CBF       ";
    g.NIMG = 8;
    g.NSEG = 1;
    g.NBX = 3;
    g.NBY = 4;
    g.CUT = 2.0f;
    g.MINPK = 1.0f;
    g.PROFILE_FITTING = true;
    g.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA = 4;
    g.BEAM_DIVERGENCE = 0.5f;
    g.BEAM_DIVERGENCE_E_S_D = 0.0625f;
    g.REFLECTING_RANGE_E_S_D = {0.25f, 0.015625f};
    g.AIR = 0.001f;
    g.SILICON = 3.5f;
    g.SENSOR_THICKNESS = 0.32f;
    g.FRACTION_OF_POLARIZATION = 0.99f;
    g.POLARIZATION_PLANE_NORMAL = {0, 1, 0};
    g.REFINE_ZODUVA = "BEAM ORIENTATION CELL";
    g.REFINE_SEGMENT = refine_segment;
    g.NAMLEN = 5;
    g.NTHREADS = 1;
    g.NJOBS = 4;
    return g;
  }
};

// Copies a view into a vector, since std::span has no comparison of its own and the expected
// values are kept in vectors.
template <class T>
std::vector<T> vec(std::span<const T> s) {
  return {s.begin(), s.end()};
}

// The written bytes are compared before the file is read back: a round trip alone would not notice
// a mistake that writer and reader share.
TEST(WorkerParameters, FilterFileIsTheGoldenFileAndReadsBack) {
  // Files are written and read below by bare names, so the scratch folder has to be the working
  // folder.
  ScratchFolder dir(true);
  const FilterCase c;
  ASSERT_TRUE(write_parameters("zirpsieve.tmp", 0, kVersion, c.in(), ""));
  EXPECT_EQ(bytes_of("zirpsieve.tmp"), golden("zirpsieve.bin"));

  WorkerParameters<FilterInput> p;
  ASSERT_EQ(read_parameters("zirpsieve.tmp", kVersion, p), ParameterFileStatus::Ok);
  // The arrays in r are views that own nothing, so p has to stay alive as long as r is used.
  const FilterInput r = p.input(), w = c.in();
  // Both tuples must list the members in the same order, as they are compared position by
  // position.
  EXPECT_EQ(std::tie(r.NX, r.NY, r.NBX, r.NBY, r.NSEG, r.MINIMUM_VALID_PIXEL_VALUE,
                     r.minimum_good_pixels, r.SECONDS, r.images.NAMLEN, r.images.NIMG,
                     r.NTHREADS, r.NJOBS),
            std::tie(w.NX, w.NY, w.NBX, w.NBY, w.NSEG, w.MINIMUM_VALID_PIXEL_VALUE,
                     w.minimum_good_pixels, w.SECONDS, w.images.NAMLEN, w.images.NIMG,
                     w.NTHREADS, w.NJOBS));
  // Compared with the padded text: the blanks belong to the value and are not cut off on reading.
  EXPECT_EQ(r.images.IMGFORMAT, "CBF       ");
  EXPECT_EQ(r.images.IMAGE_DIRECTORY, w.images.IMAGE_DIRECTORY);
  EXPECT_EQ(r.images.IMAGE_LIST, w.images.IMAGE_LIST);
  // Views are compared by content with the vectors of the case, not with the views in w.
  EXPECT_EQ(vec(r.I1BKG), c.mask);
  EXPECT_EQ(vec(r.SEGMENT), c.segments);
  EXPECT_EQ(p.library, "");
  EXPECT_TRUE(dir.exists("zirpsieve.tmp"));  // the other jobs read it too
}

// The same steps as for the filter file, here with a library path that is not empty.
TEST(WorkerParameters, ColspotFileIsTheGoldenFileAndReadsBack) {
  ScratchFolder dir(true);
  const ColspotCase c;
  ASSERT_TRUE(write_parameters("zirppeaks.tmp", 0, kVersion, c.in(), "/opt/lib/plugin.so"));
  EXPECT_EQ(bytes_of("zirppeaks.tmp"), golden("zirppeaks.bin"));

  WorkerParameters<ColspotInput> p;
  ASSERT_EQ(read_parameters("zirppeaks.tmp", kVersion, p), ParameterFileStatus::Ok);
  const ColspotInput r = p.input(), w = c.in();
  EXPECT_EQ(vec(r.QEDSL), c.qedsl);
  EXPECT_EQ(r.INCIDENT_BEAM_DIRECTION, w.INCIDENT_BEAM_DIRECTION);
  EXPECT_EQ(std::tie(r.MINIMUM_VALID_PIXEL_VALUE, r.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT,
                     r.MINIMUM_NUMBER_OF_SPOTS, r.MAXIMUM_NUMBER_OF_SPOTS, r.STRONG_PIXEL, r.NBX,
                     r.NBY, r.NX, r.NY, r.images.NAMLEN, r.images.NIMG, r.NSEG, r.NTHREADS,
                     r.NJOBS),
            std::tie(w.MINIMUM_VALID_PIXEL_VALUE, w.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT,
                     w.MINIMUM_NUMBER_OF_SPOTS, w.MAXIMUM_NUMBER_OF_SPOTS, w.STRONG_PIXEL, w.NBX,
                     w.NBY, w.NX, w.NY, w.images.NAMLEN, w.images.NIMG, w.NSEG, w.NTHREADS,
                     w.NJOBS));
  EXPECT_EQ(std::tie(r.images.IMGFORMAT, r.images.IMAGE_DIRECTORY, r.images.IMAGE_LIST),
            std::tie(w.images.IMGFORMAT, w.images.IMAGE_DIRECTORY, w.images.IMAGE_LIST));
  EXPECT_EQ(vec(r.SEGMENT), c.segments);
  // The library is not part of the input; it is passed to the writer separately and comes back as
  // a member of p.
  EXPECT_EQ(p.library, "/opt/lib/plugin.so");
}

// Covers the nested detector record, with its arrays of one entry for each segment, and the list
// of excluded ranges.
TEST(WorkerParameters, ZoduvaFileIsTheGoldenFileAndReadsBack) {
  ScratchFolder dir(true);
  const ZoduvaCase c;
  ASSERT_TRUE(write_parameters("zirplattice.tmp", 0, kVersion, c.in(), ""));
  EXPECT_EQ(bytes_of("zirplattice.tmp"), golden("zirplattice.bin"));

  WorkerParameters<ZoduvaInput> p;
  ASSERT_EQ(read_parameters("zirplattice.tmp", kVersion, p), ParameterFileStatus::Ok);
  const ZoduvaInput r = p.input(), w = c.in();
  const RunDetector& rd = r.detector;
  const RunDetector& wd = w.detector;
  // The single values of the detector and those of the run are compared in one tuple; the arrays
  // follow further down, because views need vec first.
  EXPECT_EQ(std::tie(rd.NX, rd.NY, rd.QX, rd.QY, rd.ORGX, rd.ORGY, rd.DETECTOR_DISTANCE, rd.ED,
                     rd.NSEG, r.X_RAY_WAVELENGTH, r.INCIDENT_BEAM_DIRECTION, r.rotation,
                     r.SPACE_GROUP_NUMBER, r.UNIT_CELL_CONSTANTS),
            std::tie(wd.NX, wd.NY, wd.QX, wd.QY, wd.ORGX, wd.ORGY, wd.DETECTOR_DISTANCE, wd.ED,
                     wd.NSEG, w.X_RAY_WAVELENGTH, w.INCIDENT_BEAM_DIRECTION, w.rotation,
                     w.SPACE_GROUP_NUMBER, w.UNIT_CELL_CONSTANTS));
  EXPECT_EQ(std::tie(r.RGRID, r.SEPMIN, r.CLUSTER_RADIUS,
                     r.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS,
                     r.NUMBER_OF_TESTED_BASIS_ORIENTATIONS, r.INTEGER_ERROR, r.INDEX_ERROR,
                     r.INDEX_MAGNITUDE, r.INDEX_QUALITY, r.MERGE_TREE,
                     r.MAXIMUM_ERROR_OF_SPOT_POSITION, r.MINIMUM_FRACTION_OF_INDEXED_SPOTS,
                     r.MAX_CELL_AXIS_ERROR, r.MAX_CELL_ANGLE_ERROR, r.TRUSTED_REGION,
                     r.INCLUDE_RESOLUTION_RANGE, r.NIMG, r.NAMLEN, r.NTHREADS, r.NJOBS),
            std::tie(w.RGRID, w.SEPMIN, w.CLUSTER_RADIUS,
                     w.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS,
                     w.NUMBER_OF_TESTED_BASIS_ORIENTATIONS, w.INTEGER_ERROR, w.INDEX_ERROR,
                     w.INDEX_MAGNITUDE, w.INDEX_QUALITY, w.MERGE_TREE,
                     w.MAXIMUM_ERROR_OF_SPOT_POSITION, w.MINIMUM_FRACTION_OF_INDEXED_SPOTS,
                     w.MAX_CELL_AXIS_ERROR, w.MAX_CELL_ANGLE_ERROR, w.TRUSTED_REGION,
                     w.INCLUDE_RESOLUTION_RANGE, w.NIMG, w.NAMLEN, w.NTHREADS, w.NJOBS));
  EXPECT_EQ(r.REFINE_ZODUVA, w.REFINE_ZODUVA);
  // Each of these arrays has a length that the reader must take from NSEG in the file.
  EXPECT_EQ(vec(rd.SEGMENT), c.segments);
  EXPECT_EQ(vec(rd.ORGXS), c.orgxs);
  EXPECT_EQ(vec(rd.ORGYS), c.orgys);
  EXPECT_EQ(vec(rd.FS), c.fs);
  EXPECT_EQ(vec(rd.EDS), c.eds);
  EXPECT_EQ(vec(r.EXCLUDE_RESOLUTION_RANGE), c.excluded);
}

// After the usual round trip, the file is written a second time with profile fitting switched off,
// to check how a logical value is stored.
TEST(WorkerParameters, IntegrateFileIsTheGoldenFileAndReadsBack) {
  ScratchFolder dir(true);
  const IntegrateCase c;
  ASSERT_TRUE(write_parameters("zirpmeasure.tmp", 0, kVersion, c.in(), ""));
  EXPECT_EQ(bytes_of("zirpmeasure.tmp"), golden("zirpmeasure.bin"));

  WorkerParameters<IntegrateInput> p;
  ASSERT_EQ(read_parameters("zirpmeasure.tmp", kVersion, p), ParameterFileStatus::Ok);
  const IntegrateInput r = p.input(), w = c.in();
  EXPECT_EQ(std::tie(r.SECONDS, r.MINIMUM_VALID_PIXEL_VALUE, r.OVERLOAD, r.BACKGROUND_PIXEL,
                     r.SIGNAL_PIXEL, r.MAXIMUM_ERROR_OF_SPOT_POSITION, r.MINIMUM_ZETA,
                     r.INCLUDE_RESOLUTION_RANGE, r.IMGFORMAT, r.NIMG, r.NSEG, r.NBX, r.NBY,
                     r.CUT, r.MINPK, r.PROFILE_FITTING,
                     r.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA),
            std::tie(w.SECONDS, w.MINIMUM_VALID_PIXEL_VALUE, w.OVERLOAD, w.BACKGROUND_PIXEL,
                     w.SIGNAL_PIXEL, w.MAXIMUM_ERROR_OF_SPOT_POSITION, w.MINIMUM_ZETA,
                     w.INCLUDE_RESOLUTION_RANGE, w.IMGFORMAT, w.NIMG, w.NSEG, w.NBX, w.NBY,
                     w.CUT, w.MINPK, w.PROFILE_FITTING,
                     w.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA));
  EXPECT_EQ(std::tie(r.BEAM_DIVERGENCE, r.BEAM_DIVERGENCE_E_S_D, r.REFLECTING_RANGE_E_S_D, r.AIR,
                     r.SILICON, r.SENSOR_THICKNESS, r.FRACTION_OF_POLARIZATION,
                     r.POLARIZATION_PLANE_NORMAL, r.NAMLEN, r.NTHREADS, r.NJOBS,
                     r.REFINE_ZODUVA),
            std::tie(w.BEAM_DIVERGENCE, w.BEAM_DIVERGENCE_E_S_D, w.REFLECTING_RANGE_E_S_D, w.AIR,
                     w.SILICON, w.SENSOR_THICKNESS, w.FRACTION_OF_POLARIZATION,
                     w.POLARIZATION_PLANE_NORMAL, w.NAMLEN, w.NTHREADS, w.NJOBS,
                     w.REFINE_ZODUVA));
  EXPECT_EQ(vec(r.REFINE_SEGMENT), c.refine_segment);
  // A count of 0 reads back as an empty view.
  EXPECT_TRUE(r.EXCLUDE_RESOLUTION_RANGE.empty());

  // PROFILE_FITTING= FALSE: logical 0 in place of -1, and read back false.
  IntegrateInput off = c.in();
  // Everything else stays as in the golden file, so the two files may differ only in the four
  // bytes of this logical.
  off.PROFILE_FITTING = false;
  ASSERT_TRUE(write_parameters("zirpmeasure.tmp", 0, kVersion, off, ""));
  std::string expected = golden("zirpmeasure.bin");
  // Offset of the logical, 126. The version record takes 4 + 40 + 4 = 48 bytes, and the next
  // record's length marker ends at 52. Three integers, four floats and the two resolution limits
  // lead to 88, the count of excluded ranges to 92, the format name to 102, four integers to 118,
  // and CUT and MINPK to 126.
  const size_t logical_at = 4 + 40 + 4 + 4 + 3 * 4 + 4 * 4 + 2 * 4 + 4 + 10 + 4 * 4 + 2 * 4;
  // Four bytes replace four bytes, so the record length and all later offsets stay valid.
  expected.replace(logical_at, 4, std::string(4, '\0'));
  EXPECT_EQ(bytes_of("zirpmeasure.tmp"), expected);
  // Reads into the p used before, so the true value left from the first reading must be
  // overwritten.
  ASSERT_EQ(read_parameters("zirpmeasure.tmp", kVersion, p), ParameterFileStatus::Ok);
  EXPECT_FALSE(p.input().PROFILE_FITTING);
}

// Every cut of a valid file, a wrong version, a missing file and a record
// whose counts call for more than the file holds: refused, never taken.
TEST(WorkerParameters, ReaderRefusesWhatIsNotAWholeFileOfItsVersion) {
  // The golden files serve as valid input here, and each part below spoils a copy of one of them.
  ScratchFolder dir(true);
  const std::string whole = golden("zirplattice.bin");
  WorkerParameters<ZoduvaInput> p;
  // From the empty file up to one byte short of the whole, so cuts within length markers and
  // between two records are covered too.
  for (size_t n = 0; n < whole.size(); ++n) {
    dir.write("cut.tmp", whole.substr(0, n));
    const ParameterFileStatus st = read_parameters("cut.tmp", kVersion, p);
    EXPECT_TRUE(st == ParameterFileStatus::CannotRead) << "cut at " << n;
  }
  // A file that is not there has a status of its own, apart from one that opens but is not whole.
  EXPECT_EQ(read_parameters("missing.tmp", kVersion, p), ParameterFileStatus::CannotOpen);
  dir.write("other.tmp", whole);
  // The other version has the same length as the right one, so it is the text that must be
  // compared.
  EXPECT_EQ(read_parameters("other.tmp", "Apr  1, 2022", p),
            ParameterFileStatus::WrongVersion);
  // The version found is kept in p even though the file is refused. The text has 12 characters,
  // and 28 blanks fill it up to 40.
  EXPECT_EQ(p.version, std::string(kVersion) + std::string(40 - kVersion.size(), ' '));

  // zirpsieve.tmp announcing 30000 x 30000 pixels: the mask record is
  // too short, nothing is allocated for it.
  std::string big = golden("zirpsieve.bin");
  // As a product this is 900000000 pixels, which still fits a 32-bit integer, while the mask
  // record in the file holds only 12 bytes.
  const int32_t n = 30000;
  // The version record ends at byte 48 and the next record's marker at 52, where NX stands; NY
  // follows at 56.
  std::memcpy(big.data() + 48 + 4, &n, 4);
  std::memcpy(big.data() + 48 + 8, &n, 4);
  dir.write("big.tmp", big);
  WorkerParameters<FilterInput> f;
  // CannotRead and not OutOfRange: 30000 is an allowed size by itself, and it is the record that
  // does not match it.
  EXPECT_EQ(read_parameters("big.tmp", kVersion, f), ParameterFileStatus::CannotRead);

  // zirplattice.tmp announcing 10000 segments, zirpmeasure.tmp as many
  // excluded ranges (the most they hold): more records than the file
  // holds, refused before anything is allocated for them.
  const int32_t huge = kMostRepeatedEntries;
  std::string many_segments = whole;
  // The detector record starts with NX, NY, QX, QY, ORGX, ORGY, the distance and the nine matrix
  // elements. That makes 16 items of four bytes, so NSEG stands at 48 + 4 + 64 = 116.
  std::memcpy(many_segments.data() + 48 + 4 + 16 * 4, &huge, 4);  // NSEG, the detector's item 17
  dir.write("segments.tmp", many_segments);
  EXPECT_EQ(read_parameters("segments.tmp", kVersion, p), ParameterFileStatus::CannotRead);
  std::string many_ranges = golden("zirpmeasure.bin");
  // Offset 88: after the version record and a length marker come three integers, four floats and
  // the two resolution limits, then this count.
  std::memcpy(many_ranges.data() + 48 + 4 + 3 * 4 + 4 * 4 + 2 * 4, &huge, 4);
  dir.write("ranges.tmp", many_ranges);
  WorkerParameters<IntegrateInput> ranges;
  // The count equals the allowed maximum and so passes the range check; the file is refused
  // because the records it calls for are not there.
  EXPECT_EQ(read_parameters("ranges.tmp", kVersion, ranges), ParameterFileStatus::CannotRead);

  // A negative count of excluded ranges in zirpmeasure.tmp.
  std::string neg = golden("zirpmeasure.bin");
  const int32_t minus = -1;
  // The same offset 88 as for the large count above.
  std::memcpy(neg.data() + 48 + 4 + 3 * 4 + 4 * 4 + 2 * 4, &minus, 4);
  dir.write("neg.tmp", neg);
  WorkerParameters<IntegrateInput> g;
  // A negative count is reported as CannotRead, whereas one above the maximum gives OutOfRange, as
  // a later test shows.
  EXPECT_EQ(read_parameters("neg.tmp", kVersion, g), ParameterFileStatus::CannotRead);
}

// A record file taken apart into its records and put together again.
std::vector<std::string> records_of(const std::string& file) {
  // Only for whole files such as the golden ones: the leading length of each record is taken as it
  // stands and is not compared with the closing one.
  std::vector<std::string> records;
  // A record is its length in four bytes, the data, and the length again. The step is therefore 8
  // + n: the version record with n = 40 puts the next one at 48.
  for (size_t at = 0; at + 4 <= file.size();) {
    int32_t n = 0;
    std::memcpy(&n, file.data() + at, 4);
    records.push_back(file.substr(at + 4, static_cast<size_t>(n)));
    at += 8 + static_cast<size_t>(n);
  }
  return records;
}

// The reverse of records_of. The markers are made from the present size of each record, so one
// that was lengthened gets two markers that agree.
std::string file_of(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& r : records) {
    const auto n = static_cast<int32_t>(r.size());
    // The four bytes of the length as they lie in memory, the same way records_of copies them out.
    const std::string marker(reinterpret_cast<const char*>(&n), 4);
    file += marker + r + marker;
  }
  return file;
}

// Reads the given bytes as a parameter file of one input type and returns only the status. Each
// instance has the same signature, so a table can hold them as plain function pointers; each call
// has its own scratch folder.
template <class Input>
ParameterFileStatus read_back(const std::string& bytes) {
  test::ScratchDir dir(true);
  dir.write("p.tmp", bytes);
  WorkerParameters<Input> p;
  return read_parameters("p.tmp", kVersion, p);
}

// Every record of every file one byte longer than its layout, whole
// otherwise (both length markers agree): refused, never copied past the
// entries it was read for.
TEST(WorkerParameters, ARecordOneByteLongerThanItsLayoutIsRefused) {
  using Read = ParameterFileStatus (*)(const std::string&);
  // Each golden file is paired with the reader of its own input type.
  const std::pair<const char*, Read> files[] = {
      {"zirpsieve.bin", read_back<FilterInput>},
      {"zirppeaks.bin", read_back<ColspotInput>},
      {"zirplattice.bin", read_back<ZoduvaInput>},
      {"zirpmeasure.bin", read_back<IntegrateInput>},
  };
  for (const auto& [name, read] : files) {
    const std::vector<std::string> whole = records_of(golden(name));
    // Taking apart and putting together must give back the same bytes, and the unchanged file must
    // be accepted. Otherwise a refusal below could come from the helpers and not from the extra
    // byte.
    ASSERT_EQ(file_of(whole), golden(name));
    ASSERT_EQ(read(file_of(whole)), ParameterFileStatus::Ok) << name;
    for (size_t i = 0; i < whole.size(); ++i) {
      // A fresh copy each time, so exactly one record is too long.
      std::vector<std::string> longer = whole;
      longer[i].push_back(' ');
      // Reported as CannotRead, since the values in the record are unchanged and only its length
      // is wrong. The message counts records from 1.
      EXPECT_EQ(read(file_of(longer)), ParameterFileStatus::CannotRead)
          << name << ", record " << i + 1;
    }
  }
}

// A value outside its range, as a damaged file holds it: refused with the
// line that names it, before anything is sized by it.
TEST(WorkerParameters, ValuesOutsideTheirRangesAreRefusedByName) {
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  // Static, so that the lambdas in the table can use it without a capture.
  static const float nan = std::numeric_limits<float>::quiet_NaN();
  // The four case objects own the arrays that the inputs in the table view, and so must live until
  // the last case has run. The same holds for the two vectors below.
  const FilterCase f;
  const ColspotCase c;
  const ZoduvaCase z;
  const IntegrateCase g;
  // The first column is 0, although pixels are counted from 1.
  const std::vector<std::array<int32_t, 4>> segment_at_0{{0, 4, 1, 3}};
  const std::vector<std::array<float, 9>> infinite_matrix{
      {1, 0, 0, 0, 1, 0, 0, 0, std::numeric_limits<float>::infinity()}};
  // The cases deal with four different input types; std::function hides the type, so that they fit
  // in one table.
  struct Case {
    std::function<bool()> write;
    std::function<ParameterFileStatus(std::string&)> read;
    std::string line;
  };
  // Spoils a copy of a valid input and returns a function that writes it. Writing is put off until
  // that function is called, because the scratch folder of the case does not exist yet when the
  // table is built.
  const auto with = [](auto in, auto spoil) {
    spoil(in);
    return [in] { return write_parameters("p.tmp", 0, kVersion, in, ""); };
  };
  // The argument serves only to name the input type; its value is not used. The returned function
  // passes on both the status and the line kept in p.outside.
  const auto reader = [](auto input) {
    return [](std::string& outside) {
      WorkerParameters<decltype(input)> p;
      const ParameterFileStatus st = read_parameters("p.tmp", kVersion, p);
      outside = p.outside;
      return st;
    };
  };
  // Each line gives the name, the value found and the range, where a square bracket includes the
  // limit and a round one excludes it. 1 << 30 is printed as 1073741824 and 1 << 20 as 1048576.
  // For arrays the line names the array and the offending element's value, as with SEGMENT= 0.
  const Case cases[] = {
      {with(c.in(), [](ColspotInput& in) { in.NBX = kLowest; }), reader(ColspotInput{}),
       "NBX= -2147483648 IS OUTSIDE THE RANGE [2, 100]"},
      {with(z.in(), [](ZoduvaInput& in) { in.NAMLEN = 1 << 30; }), reader(ZoduvaInput{}),
       "NAMLEN= 1073741824 IS OUTSIDE THE RANGE [1, 512]"},
      {with(f.in(), [](FilterInput& in) { in.SECONDS = -1; }), reader(FilterInput{}),
       "SECONDS= -1 IS OUTSIDE THE RANGE [0, INF)"},
      {with(z.in(), [](ZoduvaInput& in) { in.X_RAY_WAVELENGTH = nan; }), reader(ZoduvaInput{}),
       "X_RAY_WAVELENGTH= NAN IS OUTSIDE THE RANGE (0, 6]"},
      {with(z.in(), [](ZoduvaInput& in) { in.CLUSTER_RADIUS = 1000.0f; }), reader(ZoduvaInput{}),
       "CLUSTER_RADIUS= 1000 IS OUTSIDE THE RANGE (0, 20]"},
      {with(g.in(), [](IntegrateInput& in) { in.NTHREADS = 0; }), reader(IntegrateInput{}),
       "NTHREADS= 0 IS OUTSIDE THE RANGE [1, 99]"},
      {with(g.in(),
            [](IntegrateInput& in) { in.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA = 1 << 20; }),
       reader(IntegrateInput{}),
       "NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA= 1048576 IS OUTSIDE THE RANGE [0, 49]"},
      {with(c.in(), [&](ColspotInput& in) { in.SEGMENT = segment_at_0; }), reader(ColspotInput{}),
       "SEGMENT= 0 IS OUTSIDE THE RANGE [1, 32767]"},
      {with(c.in(), [&](ColspotInput& in) { in.QEDSL = infinite_matrix; }), reader(ColspotInput{}),
       "QEDSL= INF IS OUTSIDE THE RANGE (-INF, INF)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    // A new folder for each case, as all of them write to the name p.tmp.
    test::ScratchDir dir(true);
    // The writer must accept the bad value, or the reader would have nothing to refuse.
    ASSERT_TRUE(k.write());
    std::string outside;
    EXPECT_EQ(k.read(outside), ParameterFileStatus::OutOfRange);
    EXPECT_EQ(outside, k.line);
  }

  // A count of excluded ranges beyond the most held, in zirpmeasure.tmp.
  std::string many_ranges = golden("zirpmeasure.bin");
  // One more than the maximum, 10001. The maximum itself passes the range check, as the test
  // before showed with its CannotRead.
  const int32_t beyond = kMostRepeatedEntries + 1;
  // Written into the bytes at offset 88, so only the count changes and no range records are added.
  std::memcpy(many_ranges.data() + 48 + 4 + 3 * 4 + 4 * 4 + 2 * 4, &beyond, 4);
  test::ScratchDir dir(true);
  dir.write("p.tmp", many_ranges);
  WorkerParameters<IntegrateInput> p;
  // The range check comes before the search for the records: these are absent here too, yet the
  // status is OutOfRange.
  EXPECT_EQ(read_parameters("p.tmp", kVersion, p), ParameterFileStatus::OutOfRange);
  EXPECT_EQ(p.outside,
            "NUMBER OF EXCLUDE_RESOLUTION_RANGE= 10001 IS OUTSIDE THE RANGE [0, 10000]");
}

}  // namespace
}  // namespace zirp
