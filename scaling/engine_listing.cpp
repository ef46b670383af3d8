// Listing blocks of the scaling engine (see engine_listing.hpp).
#include "scaling/engine_listing.hpp"

#include <algorithm>
#include <cmath>

#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"

namespace zirp {

// Turns values the caller already has into the text blocks of the scaling engine's listing. Each
// block function returns its lines and writes nothing itself, so the caller settles where and when
// a block is printed. Numbers pass through Fortran-style edit formats whose field widths line the
// table rows up with fixed header texts. Values of 1/d^2 become Angstrom chiefly through
// resolution_of, and the blocks that open with a rule share the one string held by rule_line.
const std::string& rule_line() {
  static const std::string rule = " " + std::string(72, '-');
  return rule;
}

// The floor of 0.001 caps the result at 1000 Angstrom, so q = 0 prints a number instead of
// dividing by zero; q = 0.25 gives 2. A negative q is outside the valid range, as its root is NaN
// and passes through std::max.
float resolution_of(float q) { return 1.0f / std::max(std::sqrt(q), 0.001f); }

// POSTREFINE and INPUT_FILE give one line per entry and none when empty, so the length of the
// block varies with the job.
Lines parameter_echo(std::string_view keyword_file, const ScalingParameters& p) {
  Lines l;
  l.push_back("");
  l.push_back(" INPUT PARAMETER VALUES from file    " + fmt::A(keyword_file, 11));
  l.push_back(" " + std::string(47, '-'));
  l.push_back(fmt::format("(' MAXIMUM_NUMBER_OF_PROCESSORS=',I4)", p.MAXIMUM_NUMBER_OF_PROCESSORS));
  l.push_back(" REFERENCE_DATA_SET=" + p.REFERENCE_DATA_SET);
  l.push_back(" USE_REFERENCE_IN_POSTREFINEMENT=" + fmt::A(p.USE_REFERENCE_IN_POSTREFINEMENT, 6));
  for (const std::string& e : p.POSTREFINE) l.push_back(" POSTREFINE=" + std::string(trim_right(e)));
  l.push_back(fmt::format("(' SPACE_GROUP_NUMBER=',I5)", p.SPACE_GROUP_NUMBER));
  l.push_back(fmt::format("(' UNIT_CELL_CONSTANTS=',3F10.3,3F8.3)", p.UNIT_CELL_CONSTANTS));
  l.push_back(fmt::format("(' MAX_CELL_AXIS_ERROR=',F10.4)", p.MAX_CELL_AXIS_ERROR));
  l.push_back(fmt::format("(' MAX_CELL_ANGLE_ERROR=',F10.4)", p.MAX_CELL_ANGLE_ERROR));
  l.push_back(fmt::format("(' INCLUDE_RESOLUTION_RANGE=',2F10.3)", p.INCLUDE_RESOLUTION_RANGE));
  l.push_back(fmt::format("(' OVERLOAD=',I10)", p.OVERLOAD));
  l.push_back(fmt::format("(' AIR=',F10.6,'   SILICON=',F10.4,'   SENSOR_THICKNESS=',F10.4)",
                          p.AIR, p.SILICON, p.SENSOR_THICKNESS));
  l.push_back(fmt::format("(' MINIMUM_EWALD_OFFSET_CORRECTION=',F7.3)",
                          p.MINIMUM_EWALD_OFFSET_CORRECTION));
  l.push_back(fmt::format("(' REJECT_ALIEN=',F10.3)", p.REJECT_ALIEN));
  l.push_back(fmt::format("(' VERBOSE=',I3)", p.VERBOSE));
  l.push_back("");
  l.push_back(" OUTPUT_FILE=" + p.OUTPUT_FILE);
  l.push_back(" LONG_OUTPUT_FILE=" + p.LONG_OUTPUT_FILE);
  for (const std::string& f : p.INPUT_FILE) l.push_back("  INPUT_FILE=" + f);
  return l;
}

Lines undefined_crystal_block() {
  // Fourteen blanks plus the blank that opens each continuation text place it in column 16, right
  // under "UNDEFINED" in the error line.
  const std::string indent(14, ' ');
  return {"", " !!! ERROR !!! UNDEFINED SPACE GROUP AND UNIT CELL",
          indent + " Plausible space group candidates and their ",
          indent + " conventional cell parameters are reported in",
          indent + " ZODUVA.LP and can be tried in the CORRECT step."};
}

// The matrix is read as rows of four with the fourth element of each row left out, and the basis
// as vector after vector. Row (1,1,0) with divisor 2, a_x = 10 and b_x = 4 gives (10 + 4) / 2 = 7
// at v[0].
std::array<float, 9> reindexed_components(const Difparm& d, int32_t divisor, const ReindexMatrix& m) {
  std::array<float, 9> v{};
  // Catches images without a usable divisor before the division below; their components stay 0.
  if (divisor <= 0) return v;
  for (int g = 0; g < 3; ++g)
    for (int r = 0; r < 3; ++r) {
      float sum = 0.0f;
      for (int c = 0; c < 3; ++c)
        sum += static_cast<float>(m[static_cast<size_t>(4 * r + c)]) *
               d[static_cast<size_t>(DifparmLayout::basis + 3 * c + g)];
      v[static_cast<size_t>(3 * g + r)] = sum / static_cast<float>(divisor);
    }
  return v;
}

// Both spans are indexed by the same image, so `alt` needs at least as many entries as `images`.
Lines alternatives_listing(std::span<const ImageParameters> images,
                           std::span<const AlternativeIndexings> alt) {
  Lines l{"", " *** VERBOSE: SETTING AMBIGUITIES FOR EACH SNAPSHOT"};
  const fmt::Format head("(3I5)");
  const fmt::Format row("(1X,12I2,3(1X,3F6.0))");
  for (size_t i = 0; i < images.size(); ++i) {
    const AlternativeIndexings& a = alt[i];
    l.push_back(head(static_cast<int32_t>(i) + 1, a.NALT, a.divisor));
    // An image with NALT of 0 or below gets its head line only, which still shows the state code.
    for (int32_t j = 0; j < a.NALT; ++j) {
      const ReindexMatrix& m = a.matrix[static_cast<size_t>(j)];
      // The twelve matrix integers are followed by three groups of three numbers: the x components
      // of the three re-indexed vectors, then y, then z.
      l.push_back(row(m, reindexed_components(images[i].DIFPARM, a.divisor, m)));
    }
  }
  return l;
}

// The range prints in the order q1, q2: 0.0004 and 0.25 read as 50.00 and 2.00 Angstrom.
Lines crystal_summary(int32_t space_group, const Cell& median_cell, float volume, float q1, float q2) {
  return {"",
          rule_line(),
          fmt::format("(' SPACE_GROUP_NUMBER=',I5)", space_group),
          fmt::format("(' MEDIAN CELL CONSTANTS ',3F9.2,3F8.3)", median_cell),
          fmt::format("(' UNIT CELL VOLUME    ',ES12.4)", volume),
          fmt::format("(' resolution range (Angstrom) ',2F10.2)", resolution_of(q1), resolution_of(q2)),
          ""};
}

Lines key_table_summary(const ReflectionKeyTable& t, float q1, float q2) {
  Lines l{"",
          fmt::format("(' NUMBER OF POSSIBLE REFLECTION KEYS IN HASH TABLE',I12)", t.NKEY),
          fmt::format("(' SIZE OF HASH TABLE (increased for quadratic probing)',I8)", t.NSLOT),
          " Fiedel pairs have different KEY entries in the table so that",
          " Number of   KEYS = 2 * ACENTRIC + CENTRIC + ABSENT",
          "",
          "      RESOLUTION_SHELL      KEYS  ACENTRIC   CENTRIC    ABSENT"};
  const fmt::Format row("(2F11.3,4I10)");
  std::array<int32_t, 3> total{};
  float low = resolution_of(q1);
  for (size_t k = 0; k < static_cast<size_t>(kResolutionShells); ++k) {
    // The printed classes are derived from three counts: m is the acentric number, p - m the
    // centric and z the absent one. With m = 40, p = 50 and z = 3 the row shows 93 keys, 40, 10
    // and 3, which fits 2 x 40 + 10 + 3 = 93.
    const int32_t m = t.IPOP[0][k], z = t.IPOP[1][k], p = t.IPOP[2][k];
    total[0] += m;
    total[1] += z;
    total[2] += p;
    // Shell edges are equally spaced in 1/d^2, not in Angstrom. The absolute value keeps the root
    // real should the interpolated edge come out below zero.
    const float high = resolution_of(
        std::fabs(q1 + (q2 - q1) * static_cast<float>(k + 1) / static_cast<float>(kResolutionShells)));
    l.push_back(row(low, high, m + z + p, m, p - m, z));
    // The upper edge of this shell is the lower edge of the next, so the rows join without gaps.
    low = high;
  }
  // The totals row spans the whole range and splits the sums exactly as the shell rows do. Its q2
  // must be positive, because the floor of resolution_of is not applied here.
  l.push_back(row(resolution_of(q1), 1.0f / std::sqrt(q2), total[0] + total[1] + total[2], total[0],
                  total[2] - total[0], total[1]));
  return l;
}

Lines scaling_summary(int32_t ninc, int32_t considered, int32_t outliers, float max_shift,
                      std::span<const int32_t> subset_sizes) {
  Lines l{"",
          rule_line(),
          fmt::format("(' NUMBER OF IMAGES INCLUDED IN SCALING           ',I10)", ninc),
          fmt::format("(' NUMBER OF OBSERVATIONS CONSIDERED FOR SCALING  ',I10)", considered),
          fmt::format("(' NUMBER OF OUTLIER REFLECTIONS OMITTED          ',I10)", outliers),
          fmt::format("(' MAXIMUM SCALING FACTOR SHIFT IN LAST CYCLE     ',ES10.1)", max_shift),
          "    (expected <1.0E-3)",
          fmt::format("(' NUMBER OF DISJUNCT SUBSETS OF IMAGES           ',I10)",
                      static_cast<int32_t>(subset_sizes.size())),
          "  SUBSET         NUMBER OF CONNECTED IMAGES IN EACH SUBSET"};
  const fmt::Format row("(I6,30X,I7)");
  // Rows are limited to the first five subsets in the order given, while the count above covers
  // them all: with 8 subsets the block says 8 and lists 1 to 5.
  for (size_t k = 0; k < std::min<size_t>(subset_sizes.size(), 5); ++k)
    l.push_back(row(static_cast<int32_t>(k) + 1, subset_sizes[k]));
  return l;
}

Lines refined_parameters(std::span<const ImageParameters> images,
                         std::span<const AlternativeIndexings> alt) {
  Lines l{"", rule_line(), " REFINED DIFFRACTION_PARAMETERS",
          " IMAGE      incident beam wave vector            unit cell basis vectors a, b, c"};
  const fmt::Format row("(I6,A1,1X,3ES11.4,2X,3(3ES10.2,1X))");
  for (size_t i = 0; i < images.size(); ++i) {
    const Difparm& d = images[i].DIFPARM;
    // Images with CHOICE below 1 are marked but not skipped, so row numbers stay equal to image
    // numbers.
    l.push_back(row(static_cast<int32_t>(i) + 1, alt[i].CHOICE < 1 ? "-" : " ", d[0], d[1], d[2],
                    basis_vector(d, 0), basis_vector(d, 1), basis_vector(d, 2)));
  }
  return l;
}

Lines unmerged_summary(int32_t written, int32_t rejected, std::string_view file) {
  return {"", fmt::format("(I8,' REFLECTION RECORDS ON LONG_OUTPUT_FILE=',A)", written, file),
          fmt::format("(I8,' REFLECTION REJECTED')", rejected)};
}

}  // namespace zirp
