// The driver's hand-over of its run parameter set to the steps' inputs: the
// keyword members taken from the same-named fields, the per-segment arrays
// cut to NSEG, the members the driver derives itself left untouched; and
// every keyword of a worker step's parameter file reaching the worker with
// the value ZIRP.INP gave it.
#include "driver/keyword_copy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/init.hpp"
#include "driver/keyword_table.hpp"
#include "filter/filter_parameters.hpp"
#include "indexing/zoduva_parameters.hpp"
#include "integration/integrate_parameters.hpp"
#include "spots/colspot_parameters.hpp"
#include "keyword_lines.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

// One segment in use, with a second entry left in every per-segment array
// (as a smaller NSEG from KPARM.ZIRP leaves them), and two excluded ranges.
InputParameters two_entries_one_segment() {
  InputParameters p;
  p.NX = 300;
  p.NY = 200;
  p.NSEG = 1;
  p.SEGMENT = {{1, 300, 1, 200}, {301, 600, 1, 200}};
  p.ORGXS = {150.5f, 450.5f};
  p.ORGYS = {100.5f, 100.5f};
  p.FS = {0.0f, 1.0f};
  p.EDS = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 0, -1, 0, 0, 0, 0, 1}};
  p.REFINE_SEGMENT = {"POSITION", "ORIENTATION"};
  p.EXCLUDE_RESOLUTION_RANGE = {{3.9f, 3.8f}, {2.3f, 2.2f}};
  p.ORGX = 151.0f;
  p.ORGY = 99.0f;
  p.ROTATION_AXIS = {1, 0, 0};
  p.OSCILLATION_RANGE = 0.5f;
  p.IMGFORMAT = "CBF       ";
  p.IMAGE_DIRECTORY = "/data/img_????.cbf";
  p.REFINE_ZODUVA = "ORIENTATION CELL";
  p.PROFILE_FITTING = false;
  p.MINIMUM_VALID_PIXEL_VALUE = 7;
  p.TRUSTED_REGION = {0.0f, 1.2f};
  p.UNTRUSTED_RECTANGLE = {{10, 20, 30, 40}};
  p.GAIN = 1.5f;
  return p;
}

TEST(KeywordCopy, PerSegmentArraysAreCutToNsegOtherArraysKeptWhole) {
  const InputParameters p = two_entries_one_segment();

  const auto filter = input_from_keywords<FilterInput>(p);
  ASSERT_EQ(filter.SEGMENT.size(), 1u);
  EXPECT_EQ(filter.SEGMENT[0], (std::array<int32_t, 4>{1, 300, 1, 200}));

  const auto colspot = input_from_keywords<ColspotInput>(p);
  EXPECT_EQ(colspot.SEGMENT.size(), 1u);

  const auto zoduva = input_from_keywords<ZoduvaInput>(p);
  const RunDetector& d = zoduva.detector;
  EXPECT_EQ(d.NSEG, 1);
  EXPECT_EQ(std::vector<float>(d.ORGXS.begin(), d.ORGXS.end()), std::vector<float>{150.5f});
  EXPECT_EQ(d.SEGMENT.size(), 1u);
  EXPECT_EQ(d.ORGYS.size(), 1u);
  EXPECT_EQ(d.FS.size(), 1u);
  EXPECT_EQ(d.EDS.size(), 1u);
  EXPECT_EQ(zoduva.EXCLUDE_RESOLUTION_RANGE.size(), 2u);

  const auto integrate = input_from_keywords<IntegrateInput>(p);
  ASSERT_EQ(integrate.REFINE_SEGMENT.size(), 1u);
  EXPECT_EQ(integrate.REFINE_SEGMENT[0], "POSITION");
  EXPECT_EQ(integrate.EXCLUDE_RESOLUTION_RANGE.size(), 2u);

  // The in-driver steps take the arrays as they are.
  const auto init = input_from_keywords<InitInput>(p);
  EXPECT_EQ(init.mask.SEGMENT.size(), 2u);
}

TEST(KeywordCopy, KeywordsAreCopiedAndDerivedMembersLeftAlone) {
  const InputParameters p = two_entries_one_segment();

  const auto zoduva = input_from_keywords<ZoduvaInput>(p);
  EXPECT_EQ(zoduva.detector.NX, 300);
  EXPECT_EQ(zoduva.REFINE_ZODUVA, "ORIENTATION CELL");
  // The detector as the keywords give it (the driver corrects its origin
  // afterwards); the rotation vector is the driver's own.
  EXPECT_EQ(zoduva.detector.ORGX, 151.0f);
  EXPECT_EQ(zoduva.detector.ORGY, 99.0f);
  EXPECT_EQ(zoduva.rotation, (std::array<float, 3>{}));
  EXPECT_EQ(zoduva.NTHREADS, 1);
  EXPECT_EQ(zoduva.NJOBS, 1);

  const auto filter = input_from_keywords<FilterInput>(p);
  EXPECT_EQ(filter.images.IMGFORMAT, "CBF       ");
  EXPECT_EQ(filter.images.IMAGE_DIRECTORY, "/data/img_????.cbf");
  EXPECT_EQ(filter.MINIMUM_VALID_PIXEL_VALUE, 7);
  EXPECT_TRUE(filter.I1BKG.empty());
  EXPECT_EQ(filter.minimum_good_pixels, 0);

  EXPECT_FALSE(input_from_keywords<IntegrateInput>(p).PROFILE_FITTING);
  EXPECT_TRUE(input_from_keywords<ColspotInput>(p).QEDSL.empty());

  // INIT: its own keywords and, nested, those of the trusted-pixel mask.
  const auto init = input_from_keywords<InitInput>(p);
  EXPECT_EQ(init.GAIN, 1.5f);
  EXPECT_TRUE(init.version.empty());
  EXPECT_EQ(init.mask.NX, 300);
  EXPECT_EQ(init.mask.TRUSTED_REGION, (std::array<float, 2>{0.0f, 1.2f}));
  ASSERT_EQ(init.mask.UNTRUSTED_RECTANGLE.size(), 1u);
  EXPECT_EQ(init.mask.UNTRUSTED_RECTANGLE[0], (std::array<float, 4>{10, 20, 30, 40}));
}

// The numbers or texts of a member, one word each.
void words(std::ostringstream& out, bool v) { out << (v ? "T " : "F "); }
void words(std::ostringstream& out, int32_t v) { out << v << ' '; }
void words(std::ostringstream& out, float v) { out << v << ' '; }
void words(std::ostringstream& out, std::string_view v) { out << '"' << v << "\" "; }
template <class T, size_t N>
void words(std::ostringstream& out, const std::array<T, N>& v) {
  for (const T& x : v) words(out, x);
}
template <class T>
void words(std::ostringstream& out, std::span<T> v) {
  out << "| ";
  for (const auto& x : v) words(out, x);
}

template <class T>
constexpr bool is_span = false;
template <class E>
constexpr bool is_span<std::span<E>> = true;

// Walks a field list and writes down, per keyword member (derived ones are
// passed over), the member as `in` holds it (from == nullptr) or the field
// of the run parameter set it is taken from.
class KeywordValues {
 public:
  explicit KeywordValues(const InputParameters* from) : from_(from) {}

  template <class T, class F>
  void field(Field<T, F> f) { note(f); }
  template <class T, class F>
  void value(Field<T, F> f) { note(f); }
  template <class T, class F>
  void text(Field<T, F> f, size_t, Blanks = Blanks::Trimmed) { note(f); }
  template <class T, class F>
  void count(Field<T, F> f) { note(f); }
  void end_record() {}
  template <class T, class F>
  void array_record(int64_t, Field<T, F> f) { note(f); }
  template <class... T, class... F>
  void rows(int64_t, Field<T, F>... columns) { (note(columns), ...); }
  template <class T, class F>
  void text_rows(int64_t, Field<T, F> f, size_t) { note(f); }
  template <class T, class F>
  void counted_rows(Field<T, F> f) { note(f); }

  std::map<std::string, std::string> values;

 private:
  template <class T>
  void note(Field<T, Derived>) {}
  template <class T, class F>
  void note(Field<T, F> f) {
    std::ostringstream out;
    if (from_ == nullptr) {
      words(out, f.member);
    } else {
      words(out, as_member<T>(f.from(*from_)));
    }
    values[std::string(f.name)] = out.str();
  }
  // A field of the run parameter set as the member's type holds it: an
  // array member as a view of its entries, a text as a view.
  template <class T, class V>
  static auto as_member(const V& v) {
    if constexpr (is_span<T>) {
      return std::span<const typename T::element_type>(v);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      return std::string_view(v);
    } else {
      return v;
    }
  }
  const InputParameters* from_;
};

// Every keyword and run value of each worker parameter file, as its
// record layout names it.
const std::map<std::string, std::set<std::string>> kCarried = {
    {"zirpsieve.tmp",
     {"NX", "NY", "NBX", "NBY", "NSEG", "MINIMUM_VALID_PIXEL_VALUE", "SECONDS", "IMGFORMAT",
      "IMAGE_DIRECTORY", "IMAGE_LIST", "NAMLEN", "NIMG", "SEGMENT"}},
    {"zirppeaks.tmp",
     {"INCIDENT_BEAM_DIRECTION", "MINIMUM_VALID_PIXEL_VALUE", "MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT",
      "MINIMUM_NUMBER_OF_SPOTS", "MAXIMUM_NUMBER_OF_SPOTS", "STRONG_PIXEL", "NBX", "NBY", "NX",
      "NY", "IMGFORMAT", "IMAGE_DIRECTORY", "IMAGE_LIST", "NAMLEN", "NIMG", "NSEG", "SEGMENT"}},
    {"zirplattice.tmp",
     {"NX", "NY", "QX", "QY", "ORGX", "ORGY", "DETECTOR_DISTANCE", "ED", "NSEG", "SEGMENT",
      "ORGXS", "ORGYS", "FS", "EDS", "X_RAY_WAVELENGTH", "INCIDENT_BEAM_DIRECTION",
      "SPACE_GROUP_NUMBER", "UNIT_CELL_CONSTANTS", "REFINE_ZODUVA", "RGRID", "SEPMIN",
      "CLUSTER_RADIUS", "MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS",
      "NUMBER_OF_TESTED_BASIS_ORIENTATIONS", "INTEGER_ERROR", "INDEX_ERROR", "INDEX_MAGNITUDE",
      "INDEX_QUALITY", "MERGE_TREE", "MAXIMUM_ERROR_OF_SPOT_POSITION",
      "MINIMUM_FRACTION_OF_INDEXED_SPOTS", "MAX_CELL_AXIS_ERROR", "MAX_CELL_ANGLE_ERROR",
      "TRUSTED_REGION", "INCLUDE_RESOLUTION_RANGE", "EXCLUDE_RESOLUTION_RANGE", "NIMG",
      "NAMLEN"}},
    {"zirpmeasure.tmp",
     {"SECONDS", "MINIMUM_VALID_PIXEL_VALUE", "OVERLOAD", "BACKGROUND_PIXEL", "SIGNAL_PIXEL",
      "MAXIMUM_ERROR_OF_SPOT_POSITION", "MINIMUM_ZETA", "INCLUDE_RESOLUTION_RANGE",
      "EXCLUDE_RESOLUTION_RANGE", "IMGFORMAT", "NIMG", "NSEG", "NBX", "NBY", "CUT", "MINPK",
      "PROFILE_FITTING", "NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA", "BEAM_DIVERGENCE",
      "BEAM_DIVERGENCE_E_S_D", "REFLECTING_RANGE_E_S_D", "AIR", "SILICON", "SENSOR_THICKNESS",
      "FRACTION_OF_POLARIZATION", "POLARIZATION_PLANE_NORMAL", "NAMLEN", "REFINE_ZODUVA",
      "REFINE_SEGMENT"}},
};

// A ZIRP.INP that gives each of those keywords a value of its own, none its
// initial value.
const char* const kEveryKeyword[] = {
    "IMAGE_DIRECTORY= frames CBF",
    "IMAGE_LIST= list.txt",
    "NX= 40 NY= 30 QX= 0.125 QY= 0.25",
    "NBX= 4 NBY= 5 MINIMUM_VALID_PIXEL_VALUE= 7 SECONDS= 11",
    "INCIDENT_BEAM_DIRECTION= 0.01 0.02 1.03",
    "MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT= 3 MINIMUM_NUMBER_OF_SPOTS= 17",
    "MAXIMUM_NUMBER_OF_SPOTS= 1234 STRONG_PIXEL= 4.5",
    "DETECTOR_DISTANCE= 123.5 ORGX= 20.5 ORGY= 15.25",
    "DIRECTION_OF_DETECTOR_X-AXIS= 0.9986 0 0.0523",
    "DIRECTION_OF_DETECTOR_Y-AXIS= 0.0037 -0.9976 -0.0697",
    "X-RAY_WAVELENGTH= 0.979 SPACE_GROUP_NUMBER= 19",
    "UNIT_CELL_CONSTANTS= 51 62 73 90 90 90",
    "REFINE(ZODUVA)= CELL BEAM",
    "RGRID= 0.002 SEPMIN= 6.5 CLUSTER_RADIUS= 2.5 MERGE_TREE= 0.3",
    "MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS= 25",
    "NUMBER_OF_TESTED_BASIS_ORIENTATIONS= 5000",
    "INTEGER_ERROR= 0.15 INDEX_ERROR= 0.06 INDEX_MAGNITUDE= 5 INDEX_QUALITY= 0.65",
    "MAXIMUM_ERROR_OF_SPOT_POSITION= 2.5 MINIMUM_FRACTION_OF_INDEXED_SPOTS= 0.35",
    "MAX_CELL_AXIS_ERROR= 0.04 MAX_CELL_ANGLE_ERROR= 2.5",
    "TRUSTED_REGION= 0.05 1.1 INCLUDE_RESOLUTION_RANGE= 40 2.1",
    "EXCLUDE_RESOLUTION_RANGE= 3.9 3.8 EXCLUDE_RESOLUTION_RANGE= 2.3 2.2",
    "OVERLOAD= 60000 BACKGROUND_PIXEL= 5.5 SIGNAL_PIXEL= 2.5 MINIMUM_ZETA= 0.2",
    "CUT= 3.5 MINPK= 70 PROFILE_FITTING= FALSE",
    "NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA= 11",
    "BEAM_DIVERGENCE= 0.35 BEAM_DIVERGENCE_E.S.D.= 0.04 REFLECTING_RANGE_E.S.D.= 0.2 0.1",
    "AIR= 0.002 SILICON= 3.3 SENSOR_THICKNESS= 0.32",
    "FRACTION_OF_POLARIZATION= 0.95 POLARIZATION_PLANE_NORMAL= 0 1 0",
    "SEGMENT= 1 20 1 30 SEGMENT_ORGX= 1.5 SEGMENT_ORGY= 2.5 SEGMENT_DISTANCE= 0.5",
    "DIRECTION_OF_SEGMENT_X-AXIS= 1 0 0 DIRECTION_OF_SEGMENT_Y-AXIS= 0 1 0",
    "REFINE_SEGMENT= POSITION",
    "SEGMENT= 21 40 1 30 SEGMENT_ORGX= -1.5 SEGMENT_ORGY= -2.5 SEGMENT_DISTANCE= -0.5",
    "DIRECTION_OF_SEGMENT_X-AXIS= 0 1 0 DIRECTION_OF_SEGMENT_Y-AXIS= -1 0 0",
    "REFINE_SEGMENT= ORIENTATION",
};

// The values of the run that the image set gives, none the initial one.
void set_run_counts(InputParameters& p) {
  p.NIMG = 9;
  p.NAMLEN = 6;
  p.IMGFORMAT = "SMV       ";
}

// The worker's input for `run`: the driver's copy, the derived members the
// parameter file needs, written and read back.
template <class Input>
Input through_the_file(const InputParameters& run, const std::string& file,
                       WorkerParameters<Input>& read) {
  Input in = input_from_keywords<Input>(run);
  const std::vector<int8_t> mask(static_cast<size_t>(run.NX * run.NY), -1);
  const std::vector<std::array<float, 9>> qedsl(static_cast<size_t>(run.NSEG),
                                                {1, 0, 0, 0, 1, 0, 0, 0, 1});
  if constexpr (std::is_same_v<Input, FilterInput>) in.I1BKG = mask;
  if constexpr (std::is_same_v<Input, ColspotInput>) in.QEDSL = qedsl;
  EXPECT_TRUE(write_parameters(file, 0, "Mar 30, 2022", in, ""));
  EXPECT_EQ(read_parameters(file, "Mar 30, 2022", read), ParameterFileStatus::Ok) << read.outside;
  return read.values;
}

template <class Input>
void expect_carried(const InputParameters& run, const InputParameters& initial,
                    const std::string& file) {
  SCOPED_TRACE(file);
  WorkerParameters<Input> read;
  Input worker = through_the_file(run, file, read);
  KeywordValues got(nullptr), typed(&run), untyped(&initial);
  Input a = worker, b = worker;
  fields(got, worker);
  fields(typed, a);
  fields(untyped, b);
  for (const std::string& name : kCarried.at(file)) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.values.contains(name)) << "not a keyword of the file";
    EXPECT_EQ(got.values.at(name), typed.values.at(name));
    EXPECT_NE(typed.values.at(name), untyped.values.at(name)) << "ZIRP.INP did not set it";
  }
}

// Each worker step's parameter file carries every keyword of its layout
// from ZIRP.INP, through the reader, the driver's copy, the writer and the
// worker's reader, with the value that ZIRP.INP gave it.
TEST(KeywordCopy, EveryKeywordOfAWorkerFileReachesTheWorkerWithItsValue) {
  test::ScratchDir dir(true);
  InputParameters run = initial_parameters();
  run.capacity.fill(2);
  std::string error;
  ASSERT_TRUE(test::read_keyword_lines(kEveryKeyword, run, error)) << error;
  set_run_counts(run);
  InputParameters initial = initial_parameters();

  expect_carried<FilterInput>(run, initial, "zirpsieve.tmp");
  expect_carried<ColspotInput>(run, initial, "zirppeaks.tmp");
  expect_carried<ZoduvaInput>(run, initial, "zirplattice.tmp");
  expect_carried<IntegrateInput>(run, initial, "zirpmeasure.tmp");
}

}  // namespace
}  // namespace zirp
