// The keyword table of ZIRP.INP (see keyword_table.hpp).
//
// Each entry: name, kind and count of values, field, initial value, range
// (worker/parameter_ranges.hpp), check. The checks are the reader's own,
// with their messages; the range then refuses what the programs cannot
// hold or what cannot work, with a line that names it.
#include "driver/keyword_table.hpp"

#include <type_traits>
#include <utility>
#include <vector>

namespace zirp {
namespace {

using P = InputParameters;
using Ints = std::span<const int32_t>;
using Reals = std::span<const float>;

// ---- field access -------------------------------------------------------

float* slot(float& x) { return &x; }
// The four scalar overloads give bind one uniform form: the type of a field alone decides which
// pointer comes back, and with it which accessor is filled. A field of a type without an overload
// here does not compile in field() or per_segment().
int32_t* slot(int32_t& x) { return &x; }
bool* slot(bool& x) { return &x; }
std::string* slot(std::string& x) { return &x; }
// An array field is handed out as a pointer to its first element, so its length N is lost here.
// The count in the keyword's table entry must therefore not exceed N, because set_initial writes
// that many numbers through the pointer.
template <class T, size_t N>
T* slot(std::array<T, N>& a) {
  return a.data();
}

// Puts `fn` into the member of `f` that matches what it returns.
template <class F>
void bind(FieldAccess& f, F fn) {
  using R = decltype(fn(std::declval<P&>(), size_t{}));
  // The branches not chosen are discarded at compile time, which is needed because the accessor
  // could not be converted to the other members' pointer types. Exactly one of the four value
  // accessors ends up non-null, and set_initial finds the kind of storage by testing for it.
  if constexpr (std::is_same_v<R, float*>) {
    f.reals = fn;
  } else if constexpr (std::is_same_v<R, int32_t*>) {
    f.ints = fn;
  } else if constexpr (std::is_same_v<R, bool*>) {
    f.flag = fn;
  } else {
    // A new storage type has to be given its own branch above; until then this stops the build
    // instead of letting the accessor fall into the text member.
    static_assert(std::is_same_v<R, std::string*>);
    f.text = fn;
  }
}

// A field of its own.
template <auto M>
FieldAccess field() {
  // The entry number is ignored, so such a field has a single place and a later write replaces the
  // earlier one. The lambda captures nothing because FieldAccess holds plain function pointers;
  // the member reaches it as a template argument.
  FieldAccess f;
  bind(f, [](P& p, size_t) { return slot(p.*M); });
  return f;
}

// Column `Col` of a 3x3 frame.
template <auto M, size_t Col>
FieldAccess column() {
  // The frame is stored column after column: column 0 is at elements 0 to 2, column 1 at 3 to 5.
  // DIRECTION_OF_DETECTOR_Y-AXIS= thus starts at element 3 of ED and leaves the X axis as it is.
  // No keyword of the table writes elements 6 to 8.
  FieldAccess f;
  bind(f, [](P& p, size_t) { return (p.*M).data() + 3 * Col; });
  return f;
}

// Entry `entry` of a per-segment array.
template <auto M>
FieldAccess per_segment() {
  // Entry k must already exist, since the accessor indexes without a test and does not grow the
  // array. For segments add_segment creates it. Ask for the pointer again after the array has
  // grown, as growth can move the elements.
  FieldAccess f;
  bind(f, [](P& p, size_t k) { return slot((p.*M)[k]); });
  return f;
}

// Column `Col` of the frame of segment `entry`.
template <auto M, size_t Col>
FieldAccess segment_column() {
  // Two steps of indexing: k picks the segment's frame, then 3 * Col the column inside it. For k =
  // 2 and Col = 1 the three numbers go to elements 3 to 5 of the third frame.
  FieldAccess f;
  bind(f, [](P& p, size_t k) { return (p.*M)[k].data() + 3 * Col; });
  return f;
}

// Entries of a repeated keyword.
template <auto M>
FieldAccess entries() {
  // Starts from the indexed accessor and adds what a growing list needs: its size and a way to
  // lengthen it. The entry must be appended before its numbers are stored; with two entries
  // present, append makes the size 3 and the new numbers belong at entry 2.
  FieldAccess f = per_segment<M>();
  f.entries = [](const P& p) { return (p.*M).size(); };
  f.append = [](P& p) { (p.*M).emplace_back(); };
  return f;
}

// ---- entry builders -----------------------------------------------------

Keyword numbers(std::string_view name, ValueKind kind, int n, FieldAccess f,
                std::array<double, 8> initial) {
  // Shared start of integers() and reals(), also used directly for the STOE words. n may be at
  // most 8, the size of the initial array that set_initial reads up to count. Numbers left out of
  // the braces are 0, so {} means all zero.
  Keyword k;
  k.name = name;
  k.kind = kind;
  k.count = n;
  k.field = f;
  k.initial = initial;
  return k;
}

// The entry keeps the address of range, not a copy, so the argument must live as long as the
// table; a temporary would leave a dangling pointer. A null check means that the range alone
// limits the value.
Keyword integers(std::string_view name, int n, FieldAccess f, std::array<double, 8> initial,
                 const ValueRange& range, IntCheck check = nullptr) {
  Keyword k = numbers(name, ValueKind::Integers, n, f, initial);
  k.range = &range;
  k.int_check = check;
  return k;
}

// As for integers(), the range is kept by address. The check receives the values as float, so its
// limits are written as float constants too.
Keyword reals(std::string_view name, int n, FieldAccess f, std::array<double, 8> initial,
              const ValueRange& range, RealCheck check = nullptr) {
  Keyword k = numbers(name, ValueKind::Reals, n, f, initial);
  k.range = &range;
  k.real_check = check;
  return k;
}

// The initial text is kept as a view, so it has to point to storage that lasts, such as a string
// literal. The count stays 0 because no numbers are read for these kinds, flags included.
Keyword text(std::string_view name, ValueKind kind, FieldAccess f, std::string_view initial = {}) {
  Keyword k;
  k.name = name;
  k.kind = kind;
  k.field = f;
  k.initial_text = initial;
  return k;
}

// All field accessors stay null, so set_initial finds nothing to write for such an entry. The
// entry is still needed: it makes the name known, so that its "=" can be accounted for and the
// line accepted.
Keyword no_value(std::string_view name) {
  Keyword k;
  k.name = name;
  k.kind = ValueKind::NoValue;
  return k;
}

// This and the following wrappers take a finished entry by value, change a few settings and return
// it, so they can be nested around any builder in the table.
Keyword fails_at_once(Keyword k) {
  k.empty_fails_at_once = true;
  return k;
}

// The field is still a single one, so initial_parameters gives it its initial value just as it
// does for the default occurrence.
Keyword first_only(Keyword k) {
  k.occurs = Occurrence::FirstOnly;
  return k;
}

// Moves the initialisation of the entry from initial_parameters, which runs while no segment
// exists, to add_segment, which writes the initial value once for each new segment.
Keyword segment_part(Keyword k) {
  k.occurs = Occurrence::SegmentPart;
  return k;
}

// The array named here selects the pre-scan count that limits the entries, so it must belong to
// the same keyword as the field. The message is kept as a view and needs lasting storage.
Keyword repeated(Keyword k, ArrayKeyword array, std::string_view too_many, bool show_max = false) {
  k.occurs = Occurrence::Repeated;
  k.array = array;
  k.too_many = too_many;
  k.too_many_max = show_max;
  return k;
}

// The allowed words are kept as a span, so the array passed in must outlive the table; the two
// arrays used are constants at namespace scope.
Keyword refine(std::string_view name, FieldAccess f, std::span<const std::string_view> allowed,
               std::string_view initial) {
  Keyword k = text(name, ValueKind::RefineWords, f, initial);
  k.allowed = allowed;
  return k;
}

// The hook works on values that have been read. set_initial does not call it, so an initial value
// has to be given in the form the hook would leave behind.
Keyword with_after(Keyword k, void (*after)(P&, int32_t)) {
  k.after = after;
  return k;
}

// ---- checks -------------------------------------------------------------

const KeywordMessage* accept_if(bool good) { return good ? nullptr : &kIllegalValue; }
// Differs from accept_if only in the message: a refused value is dropped and the reading goes on.
// SEPMIN=0, for example, leaves the 7.0 it started with, or whatever an earlier line had set.
const KeywordMessage* keep_unless(bool good) { return good ? nullptr : &kKeepOldValue; }

// Written as "good if greater than zero", so a NaN, for which the comparison is false, is refused
// as well. The same holds for positive_or_keep.
const KeywordMessage* positive_real(Reals v) { return accept_if(v[0] > 0.0f); }
const KeywordMessage* positive_or_keep(Reals v) { return keep_unless(v[0] > 0.0f); }
// Both limits are included. The initial 0 of the two keywords that use this check lies outside it,
// so 0 cannot come from an accepted value and remains distinguishable as "not given".
const KeywordMessage* from_1_to_99(Ints v) { return accept_if(v[0] >= 1 && v[0] <= 99); }

// The test for values below 1 also covers negative odd numbers, for which the remainder is -1 and
// not 0. 9 passes; 8, 0 and -3 are refused. The hook that halves the number relies on this.
const KeywordMessage* odd_grid(Ints v) {
  return v[0] < 1 || v[0] % 2 == 0 ? &kOddNumberRequired : nullptr;
}

// Each word carries its leading blank, the same form as in the initial text " BEAM ORIENTATION
// CELL POSITION". Keep the blank when adding a word, and keep the order, since the words are taken
// in the order of the array.
constexpr std::string_view kRefineZoduvaWords[] = {" BEAM", " ORIENTATION", " CELL", " POSITION"};
constexpr std::string_view kRefineSegmentWords[] = {" POSITION", " ORIENTATION"};

// build_table picks these by position: 0 for the rectangle, 1 for the ellipse, 2 for the
// quadrilateral. Reordering the list would put the wrong keyword name into the message.
constexpr std::string_view kTooManyUntrusted[] = {
    " !!! ERROR !!! TOO MANY \"UNTRUSTED_RECTANGLE=\" PARAMETERS",
    " !!! ERROR !!! TOO MANY \"UNTRUSTED_ELLIPSE=\" PARAMETERS",
    " !!! ERROR !!! TOO MANY \"UNTRUSTED_QUADRILATERAL=\" PARAMETERS",
};

// Runs once, for keyword_table. The entries hold only function pointers, views and addresses of
// constants, so copying them from the initialiser list into the vector is harmless.
std::vector<Keyword> build_table() {
  using A = ArrayKeyword;
  using K = ValueKind;
  // Initial values do not pass through the checks, and several are deliberately outside them:
  // DATA_RANGE= starts as 0, -1, an empty range its own check would refuse, so a missing keyword
  // can be told from a given one. Pairs are compared within one check: TRUSTED_REGION= needs the
  // second number larger, INCLUDE_RESOLUTION_RANGE= the first. IMAGE_DIRECTORY= and
  // NAME_TEMPLATE_OF_DATA_FRAMES= fill the same field, so writing one replaces the other.
  std::vector<Keyword> t = {
      // Run control.
      text("CLUSTER_NODES=", K::NodeWords, field<&P::CLUSTER_NODES>()),
      text("JOB=", K::JobWords, field<&P::JOB>()),
      with_after(integers("MAXIMUM_NUMBER_OF_PROCESSORS=", 1,
                          field<&P::MAXIMUM_NUMBER_OF_PROCESSORS>(), {0},
                          ranges::MAXIMUM_NUMBER_OF_PROCESSORS, from_1_to_99),
                 [](P& p, int32_t nproc) {
                   // Asking for more processors than the machine has is cut down without an error:
                   // 16 with nproc = 4 is stored as 4, while 2 stays 2. The limit of 99 has been
                   // tested before, on the number as written.
                   if (p.MAXIMUM_NUMBER_OF_PROCESSORS > nproc)
                     p.MAXIMUM_NUMBER_OF_PROCESSORS = nproc;
                 }),
      integers("MAXIMUM_NUMBER_OF_JOBS=", 1, field<&P::MAXIMUM_NUMBER_OF_JOBS>(), {0},
               ranges::MAXIMUM_NUMBER_OF_JOBS, from_1_to_99),
      integers("SECONDS=", 1, field<&P::SECONDS>(), {0}, ranges::SECONDS,
               [](Ints v) { return accept_if(v[0] >= 0); }),
      // Images.
      fails_at_once(text("IMAGE_DIRECTORY=", K::Directory, field<&P::IMAGE_DIRECTORY>(), "./")),
      fails_at_once(
          text("NAME_TEMPLATE_OF_DATA_FRAMES=", K::Template, field<&P::IMAGE_DIRECTORY>())),
      text("LIB=", K::Library, {}),
      fails_at_once(text("IMAGE_LIST=", K::Word, field<&P::IMAGE_LIST>())),
      integers("DATA_RANGE=", 2, field<&P::DATA_RANGE>(), {0, -1}, ranges::DATA_RANGE,
               [](Ints v) { return v[0] >= 0 && v[1] >= v[0] ? nullptr : &kUnspecifiedImages; }),
      repeated(integers("EXCLUDE_DATA_RANGE=", 2, entries<&P::EXCLUDE_DATA_RANGE>(), {},
                        ranges::EXCLUDE_DATA_RANGE),
               A::ExcludeDataRange, " !!! ERROR !!! TOO MANY PARAMETERS EXCLUDE_DATA_RANGE="),
      integers("TEST=", 1, field<&P::TEST>(), {0}, ranges::TEST),
      integers("VERBOSE=", 1, field<&P::VERBOSE>(), {0}, ranges::VERBOSE),
      // Calibration, trusted region and background.
      text("X-GEO_CORR=", K::RestOfLine, field<&P::X_GEO_CORR>()),
      text("Y-GEO_CORR=", K::RestOfLine, field<&P::Y_GEO_CORR>()),
      text("BRASS_PLATE_IMAGE=", K::RestOfLine, field<&P::BRASS_PLATE_IMAGE>()),
      reals("HOLE_DISTANCE=", 1, field<&P::HOLE_DISTANCE>(), {0.0}, ranges::HOLE_DISTANCE),
      integers("MXHOLE=", 1, field<&P::MXHOLE>(), {0}, ranges::MXHOLE),
      integers("MNHOLE=", 1, field<&P::MNHOLE>(), {0}, ranges::MNHOLE),
      reals("ROFF=", 1, field<&P::ROFF>(), {0.0}, ranges::ROFF),
      reals("TOFF=", 1, field<&P::TOFF>(), {0.0}, ranges::TOFF),
      [] {
        // Built from numbers() because the kind is neither Integers nor Reals: the eight values
        // are separate words, though they are stored as reals. Only the range has to be added by
        // hand; there is no check function.
        Keyword k = numbers("STOE_CALIBRATION_PARAMETERS=", K::StoeWords, 8,
                            field<&P::STOE_CALIBRATION_PARAMETERS>(), {});
        k.range = &ranges::STOE_CALIBRATION_PARAMETERS;
        return k;
      }(),
      reals("GFRACT=", 1, field<&P::GFRACT>(), {0.1}, ranges::GFRACT, positive_real),
      integers("BACKGROUND_RANGE=", 2, field<&P::BACKGROUND_RANGE>(), {0, 0},
               ranges::BACKGROUND_RANGE,
               [](Ints v) { return accept_if(v[0] >= 0 && v[1] >= v[0]); }),
      text("DARK_CURRENT_IMAGE=", K::RestOfLine, field<&P::DARK_CURRENT_IMAGE>()),
      reals("GAIN=", 1, field<&P::GAIN>(), {-1.0}, ranges::GAIN),
      reals("OFFSET=", 1, field<&P::OFFSET>(), {0.0}, ranges::OFFSET),
      reals("TRUSTED_REGION=", 2, field<&P::TRUSTED_REGION>(), {0.0, 1.05}, ranges::TRUSTED_REGION,
            [](Reals v) { return accept_if(v[0] >= 0.0f && v[1] > v[0]); }),
      repeated(reals("UNTRUSTED_RECTANGLE=", 4, entries<&P::UNTRUSTED_RECTANGLE>(), {},
                     ranges::UNTRUSTED_RECTANGLE),
               A::UntrustedRectangle, kTooManyUntrusted[0]),
      repeated(reals("UNTRUSTED_ELLIPSE=", 4, entries<&P::UNTRUSTED_ELLIPSE>(), {},
                     ranges::UNTRUSTED_ELLIPSE,
                     [](Reals v) { return accept_if(v[1] >= v[0] + 0.1f && v[3] >= v[2] + 0.1f); }),
               A::UntrustedEllipse, kTooManyUntrusted[1]),
      repeated(reals("UNTRUSTED_QUADRILATERAL=", 8, entries<&P::UNTRUSTED_QUADRILATERAL>(), {},
                     ranges::UNTRUSTED_QUADRILATERAL),
               A::UntrustedQuadrilateral, kTooManyUntrusted[2]),
      reals("MINIMUM_FRACTION_OF_BACKGROUND_REGION=", 1,
            field<&P::MINIMUM_FRACTION_OF_BACKGROUND_REGION>(), {0.01},
            ranges::MINIMUM_FRACTION_OF_BACKGROUND_REGION),
      integers("NBX=", 1, field<&P::NBX>(), {3}, ranges::NBX),
      integers("NBY=", 1, field<&P::NBY>(), {3}, ranges::NBY),
      // Spots and powder.
      reals("STRONG_PIXEL=", 1, field<&P::STRONG_PIXEL>(), {5.0}, ranges::STRONG_PIXEL),
      integers("MINIMUM_NUMBER_OF_SPOTS=", 1, field<&P::MINIMUM_NUMBER_OF_SPOTS>(), {30},
               ranges::MINIMUM_NUMBER_OF_SPOTS),
      integers("MAXIMUM_NUMBER_OF_SPOTS=", 1, field<&P::MAXIMUM_NUMBER_OF_SPOTS>(), {1000},
               ranges::MAXIMUM_NUMBER_OF_SPOTS),
      integers("MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT=", 1,
               field<&P::MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT>(), {1},
               ranges::MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT),
      reals("SPOT_MAXIMUM-CENTROID=", 1, field<&P::SPOT_MAXIMUM_CENTROID>(), {2.0},
            ranges::SPOT_MAXIMUM_CENTROID, positive_real),
      reals("POWDER_CENTER_CORRECTION=", 3, field<&P::POWDER_CENTER_CORRECTION>(),
            {0.0, 0.0, 0.001}, ranges::POWDER_CENTER_CORRECTION),
      // Beam, crystal and indexing.
      refine("REFINE(ZODUVA)=", field<&P::REFINE_ZODUVA>(), kRefineZoduvaWords,
             " BEAM ORIENTATION CELL POSITION"),
      reals("RGRID=", 1, field<&P::RGRID>(), {-1.0}, ranges::RGRID),
      reals("SEPMIN=", 1, field<&P::SEPMIN>(), {7.0}, ranges::SEPMIN, positive_or_keep),
      reals("CLUSTER_RADIUS=", 1, field<&P::CLUSTER_RADIUS>(), {3.0}, ranges::CLUSTER_RADIUS,
            positive_or_keep),
      reals("MERGE_TREE=", 1, field<&P::MERGE_TREE>(), {0.2}, ranges::MERGE_TREE,
            positive_or_keep),
      integers("MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS=", 1,
               field<&P::MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS>(), {30},
               ranges::MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS),
      reals("INTEGER_ERROR=", 1, field<&P::INTEGER_ERROR>(), {0.1}, ranges::INTEGER_ERROR),
      integers("NUMBER_OF_TESTED_BASIS_ORIENTATIONS=", 1,
               field<&P::NUMBER_OF_TESTED_BASIS_ORIENTATIONS>(), {1000000},
               ranges::NUMBER_OF_TESTED_BASIS_ORIENTATIONS,
               [](Ints v) { return accept_if(v[0] >= 1); }),
      reals("INDEX_ERROR=", 1, field<&P::INDEX_ERROR>(), {0.05}, ranges::INDEX_ERROR),
      integers("INDEX_MAGNITUDE=", 1, field<&P::INDEX_MAGNITUDE>(), {4}, ranges::INDEX_MAGNITUDE),
      reals("INDEX_QUALITY=", 1, field<&P::INDEX_QUALITY>(), {0.7}, ranges::INDEX_QUALITY),
      reals("MAX_CELL_AXIS_ERROR=", 1, field<&P::MAX_CELL_AXIS_ERROR>(), {0.03},
            ranges::MAX_CELL_AXIS_ERROR),
      reals("MAX_CELL_ANGLE_ERROR=", 1, field<&P::MAX_CELL_ANGLE_ERROR>(), {2.0},
            ranges::MAX_CELL_ANGLE_ERROR),
      reals("MINIMUM_FRACTION_OF_INDEXED_SPOTS=", 1, field<&P::MINIMUM_FRACTION_OF_INDEXED_SPOTS>(),
            {0.4}, ranges::MINIMUM_FRACTION_OF_INDEXED_SPOTS, positive_real),
      reals("INCLUDE_RESOLUTION_RANGE=", 2, field<&P::INCLUDE_RESOLUTION_RANGE>(), {20.0, 0.0},
            ranges::INCLUDE_RESOLUTION_RANGE,
            [](Reals v) { return accept_if(v[0] > 0.0f && v[0] > v[1]); }),
      repeated(reals("EXCLUDE_RESOLUTION_RANGE=", 2, entries<&P::EXCLUDE_RESOLUTION_RANGE>(), {},
                     ranges::EXCLUDE_RESOLUTION_RANGE,
                     [](Reals v) { return accept_if(v[1] >= 0.0f && v[0] >= v[1]); }),
               A::ExcludeResolutionRange,
               " !!! ERROR !!! TOO MANY \"EXCLUDE_RESOLUTION_RANGE=\" PARAMETERS", true),
      // Integration.
      reals("BEAM_DIVERGENCE=", 1, field<&P::BEAM_DIVERGENCE>(), {-1.0}, ranges::BEAM_DIVERGENCE),
      reals("BEAM_DIVERGENCE_E.S.D.=", 1, field<&P::BEAM_DIVERGENCE_E_S_D>(), {-1.0},
            ranges::BEAM_DIVERGENCE_E_S_D),
      reals("REFLECTING_RANGE_E.S.D.=", 2, field<&P::REFLECTING_RANGE_E_S_D>(), {-1.0, -1.0},
            ranges::REFLECTING_RANGE_E_S_D),
      with_after(
          integers("NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA=", 1,
                   field<&P::NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA>(), {4},
                   ranges::PROFILE_GRID_POINTS, odd_grid),
          [](P& p, int32_t) {
            // From here on the field holds the number of grid points on each side of the centre,
            // not the number written in the file: 9 becomes 4, which is also the initial value,
            // and 1 becomes 0. Since odd_grid has let only odd numbers through, the division
            // leaves no remainder.
            int32_t& n = p.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA;
            // Must be applied exactly once to each value read; a second pass would turn the 4 made
            // from 9 into 1.
            n = (n - 1) / 2;
          }),
      reals("MINPK=", 1, field<&P::MINPK>(), {75.0}, ranges::MINPK),
      reals("CUT=", 1, field<&P::CUT>(), {2.0}, ranges::CUT),
      text("PROFILE_FITTING=", K::Flag, field<&P::PROFILE_FITTING>()),
      reals("SIGNAL_PIXEL=", 1, field<&P::SIGNAL_PIXEL>(), {3.0}, ranges::SIGNAL_PIXEL),
      reals("BACKGROUND_PIXEL=", 1, field<&P::BACKGROUND_PIXEL>(), {6.0}, ranges::BACKGROUND_PIXEL),
      reals("MINIMUM_ZETA=", 1, field<&P::MINIMUM_ZETA>(), {0.15}, ranges::MINIMUM_ZETA,
            [](Reals v) { return accept_if(v[0] > 0.0001f); }),
      reals("MAXIMUM_ERROR_OF_SPOT_POSITION=", 1, field<&P::MAXIMUM_ERROR_OF_SPOT_POSITION>(),
            {3.0}, ranges::MAXIMUM_ERROR_OF_SPOT_POSITION, positive_real),
      // Read by the scaling engine in the CORRECT step.
      no_value("MINIMUM_EWALD_OFFSET_CORRECTION="),
      no_value("REFERENCE_DATA_SET="),
      no_value("LONG_OUTPUT_FILE="),
      no_value("USE_REFERENCE_IN_POSTREFINEMENT="),
      no_value("POSTREFINE="),
      no_value("FRIEDEL'S_LAW="),
      no_value("MERGE="),
      no_value("REJECT_ALIEN="),
      // Crystal and beam.
      integers("SPACE_GROUP_NUMBER=", 1, field<&P::SPACE_GROUP_NUMBER>(), {0},
               ranges::SPACE_GROUP_NUMBER),
      reals("UNIT_CELL_CONSTANTS=", 6, field<&P::UNIT_CELL_CONSTANTS>(), {},
            ranges::UNIT_CELL_CONSTANTS),
      reals("ROTATION_AXIS=", 3, field<&P::ROTATION_AXIS>(), {}, ranges::ROTATION_AXIS),
      reals("OSCILLATION_RANGE=", 1, field<&P::OSCILLATION_RANGE>(), {0.0},
            ranges::OSCILLATION_RANGE),
      reals("X-RAY_WAVELENGTH=", 1, field<&P::X_RAY_WAVELENGTH>(), {-1.0},
            ranges::X_RAY_WAVELENGTH),
      reals("INCIDENT_BEAM_DIRECTION=", 3, field<&P::INCIDENT_BEAM_DIRECTION>(), {},
            ranges::INCIDENT_BEAM_DIRECTION),
      first_only(reals(
          "FRACTION_OF_POLARIZATION=", 1, field<&P::FRACTION_OF_POLARIZATION>(), {0.0},
          ranges::FRACTION_OF_POLARIZATION,
          [](Reals v) { return v[0] >= 0.0f && v[0] <= 1.0f ? nullptr : &kBadPolarization; })),
      first_only(
          reals("POLARIZATION_PLANE_NORMAL=", 3, field<&P::POLARIZATION_PLANE_NORMAL>(), {},
                ranges::POLARIZATION_PLANE_NORMAL)),
      reals("AIR=", 1, field<&P::AIR>(), {-1.0}, ranges::AIR),
      // Detector.
      text("DETECTOR=", K::Word, field<&P::DETECTOR>(), "UNKNOWN"),
      integers("NX=", 1, field<&P::NX>(), {0}, ranges::NX),
      integers("NY=", 1, field<&P::NY>(), {0}, ranges::NY),
      reals("QX=", 1, field<&P::QX>(), {0.0}, ranges::QX),
      reals("QY=", 1, field<&P::QY>(), {0.0}, ranges::QY),
      integers("MINIMUM_VALID_PIXEL_VALUE=", 1, field<&P::MINIMUM_VALID_PIXEL_VALUE>(), {0},
               ranges::MINIMUM_VALID_PIXEL_VALUE,
               [](Ints v) { return v[0] >= 0 ? nullptr : &kNegativePixelValue; }),
      integers("OVERLOAD=", 1, field<&P::OVERLOAD>(), {0}, ranges::OVERLOAD),
      reals("SILICON=", 1, field<&P::SILICON>(), {-1.0}, ranges::SILICON),
      reals("SENSOR_THICKNESS=", 1, field<&P::SENSOR_THICKNESS>(), {0.0},
            ranges::SENSOR_THICKNESS),
      reals("DIRECTION_OF_DETECTOR_X-AXIS=", 3, column<&P::ED, 0>(), {}, ranges::ED),
      reals("DIRECTION_OF_DETECTOR_Y-AXIS=", 3, column<&P::ED, 1>(), {}, ranges::ED),
      reals("ORGX=", 1, field<&P::ORGX>(), {-9999.9}, ranges::ORGX),
      reals("ORGY=", 1, field<&P::ORGY>(), {-9999.9}, ranges::ORGY),
      reals("DETECTOR_DISTANCE=", 1, field<&P::DETECTOR_DISTANCE>(), {0.0},
            ranges::DETECTOR_DISTANCE),
      // Detector segments.
      refine("DEFAULT_REFINE_SEGMENT=", field<&P::DEFAULT_REFINE_SEGMENT>(), kRefineSegmentWords,
             {}),
      integers("MINIMUM_NUMBER_OF_REFLECTIONS/SEGMENT=", 1,
               field<&P::MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT>(), {50},
               ranges::MINIMUM_NUMBER_OF_REFLECTIONS_SEGMENT,
               [](Ints v) { return accept_if(v[0] >= 10); }),
      [] {
        // The accessor comes from per_segment and not from entries, so there is no append
        // function: a segment must be added through add_segment, which lengthens all per-segment
        // arrays together. The four integers can be stored only once that entry exists.
        Keyword k = integers("SEGMENT=", 4, per_segment<&P::SEGMENT>(), {}, ranges::SEGMENT);
        // Neither initial_parameters nor add_segment writes an initial value for this kind; the
        // four numbers of a new segment begin as the zeros of the fresh array entry.
        k.occurs = Occurrence::NewSegment;
        k.array = A::Segment;
        k.too_many = " !!! ERROR !!! TOO MANY \"SEGMENT\" PARAMETERS";
        k.too_many_max = true;
        return k;
      }(),
      segment_part(refine("REFINE_SEGMENT=", per_segment<&P::REFINE_SEGMENT>(), kRefineSegmentWords,
                          " DEFAULT")),
      segment_part(reals("DIRECTION_OF_SEGMENT_X-AXIS=", 3, segment_column<&P::EDS, 0>(), {},
                         ranges::EDS)),
      segment_part(reals("DIRECTION_OF_SEGMENT_Y-AXIS=", 3, segment_column<&P::EDS, 1>(), {},
                         ranges::EDS)),
      segment_part(reals("SEGMENT_ORGX=", 1, per_segment<&P::ORGXS>(), {0.0}, ranges::ORGXS)),
      segment_part(reals("SEGMENT_ORGY=", 1, per_segment<&P::ORGYS>(), {0.0}, ranges::ORGYS)),
      segment_part(reals("SEGMENT_DISTANCE=", 1, per_segment<&P::FS>(), {0.0}, ranges::FS)),
  };
  // The flag's initial value: profile fitting on.
  for (Keyword& k : t)
    if (k.kind == K::Flag) k.initial[0] = 1.0;
  return t;
}

// Writes the initial value of `k` into entry `entry` of its field.
void set_initial(const Keyword& k, P& p, size_t entry) {
  // Dispatches on the accessor that is set, not on the kind, so a new kind that stores into one of
  // the four known types needs no change here. An entry without accessors, such as LIB= or a
  // NoValue keyword, passes through untouched.
  const FieldAccess& f = k.field;
  if (f.ints != nullptr) {
    int32_t* v = f.ints(p, entry);
    // The double holds every int32_t exactly, so large initial values such as 1000000 arrive
    // unchanged.
    for (int i = 0; i < k.count; ++i) v[i] = static_cast<int32_t>(k.initial[i]);
  } else if (f.reals != nullptr) {
    float* v = f.reals(p, entry);
    // The value is rounded to float here. Code that looks for an untouched ORGX must compare with
    // the float form of -9999.9, because the double of the same decimal differs from it.
    for (int i = 0; i < k.count; ++i) v[i] = static_cast<float>(k.initial[i]);
  } else if (f.text != nullptr) {
    // Replaces the whole text, so an entry with no initial text clears its field. This is why the
    // shared field of the name template needs care in initial_parameters.
    f.text(p, entry)->assign(k.initial_text);
  } else if (f.flag != nullptr) {
    *f.flag(p, entry) = k.initial[0] != 0.0;
  }
}

}  // namespace

std::span<const Keyword> keyword_table() {
  // Built on the first call, which the language makes safe with several threads, and never changed
  // afterwards. The span, pointers to its entries and positions in it therefore stay valid until
  // the process ends.
  static const std::vector<Keyword> table = build_table();
  return table;
}

// Exact comparison, including the "=" and the case of the letters: "JOB=" is found at position 1,
// "JOB" gives -1. Test for -1 before using the result as an index, since converted to size_t it
// becomes a huge number.
int keyword_index(std::string_view name) {
  auto t = keyword_table();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].name == name) return static_cast<int>(i);
  return -1;
}

// Starts from a default-constructed set and lets the table overwrite the fields it knows. Fields
// without a keyword keep what the default construction gave them.
InputParameters initial_parameters() {
  InputParameters p;
  for (const Keyword& k : keyword_table()) {
    // The name template shares the field of IMAGE_DIRECTORY=, whose
    // initial value stands.
    if (k.kind == ValueKind::Template) continue;
    // The kinds left out store into arrays that have no entries yet; their accessors would index
    // entry 0 of an empty array. Repeated keywords get zero entries on append, and segment fields
    // are filled by add_segment.
    if (k.occurs == Occurrence::OncePerLine || k.occurs == Occurrence::FirstOnly)
      set_initial(k, p, 0);
  }
  return p;
}

// All per-segment arrays must have NSEG entries on entry and have NSEG entries again on return. A
// new per-segment field needs a line here as well as its table entry, or the loop below would
// write past the end of its array.
void add_segment(InputParameters& p) {
  p.SEGMENT.emplace_back();
  p.REFINE_SEGMENT.emplace_back();
  p.EDS.emplace_back();
  // These zeros only create the entries; the loop below then writes the initial values of the
  // table over them, so a different starting value is to be set in the table.
  p.ORGXS.push_back(0.0f);
  p.ORGYS.push_back(0.0f);
  p.FS.push_back(0.0f);
  ++p.NSEG;
  // Index of the segment just added: with NSEG going from 0 to 1 it is 0. It depends on the
  // increment above having been done.
  const size_t k = static_cast<size_t>(p.NSEG - 1);
  // Gives the new segment alone its initial values, leaving earlier segments as read.
  // REFINE_SEGMENT starts as " DEFAULT", which is not among the allowed words, so it marks a
  // segment for which the keyword has not been given.
  for (const Keyword& kw : keyword_table())
    if (kw.occurs == Occurrence::SegmentPart) set_initial(kw, p, k);
}

}  // namespace zirp
