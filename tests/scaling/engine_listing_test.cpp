// Listing blocks of the engine with given values: the crystal summary, the
// key table by resolution shell (30 rows that join, a total row), the
// scaling summary (at most five subset rows), the refined parameters
// (excluded images marked) and the unmerged-file summary, against lines
// written out by hand from their layouts.
#include "scaling/engine_listing.hpp"

#include <gtest/gtest.h>

namespace zirp {
namespace {

// The last two arguments are limits in 1/d squared: 0.25 prints as 1/sqrt(0.25) = 2.00 Angstrom. A
// lower limit of 0 has no finite d and is listed as 1000.00.
TEST(EngineListing, CrystalSummaryOfAnUnboundedLowResolution) {
  const Lines l = crystal_summary(19, {50, 60, 70, 90, 90, 90}, 210000.0f, 0.0f, 0.25f);
  const Lines expected{"",
                       rule_line(),
                       " SPACE_GROUP_NUMBER=   19",
                       " MEDIAN CELL CONSTANTS     50.00    60.00    70.00  90.000  90.000  90.000",
                       " UNIT CELL VOLUME      2.1000E+05",
                       " resolution range (Angstrom)    1000.00      2.00",
                       ""};
  EXPECT_EQ(l, expected);
  EXPECT_EQ(rule_line(), " " + std::string(72, '-'));
}

TEST(EngineListing, KeyTableShellsJoinAndTotal) {
  ReflectionKeyTable t;
  t.NKEY = 7;
  t.NSLOT = 17;
  t.IPOP[0][0] = 2;  // shell 1: two acentric pairs, one centric, one absent
  // IPOP[2] counts one key per acentric pair plus the centric ones, IPOP[0] the other key of each
  // pair, and IPOP[1] the absent ones. Shell 1 therefore lists 3 - 2 = 1 centric and 2 + 1 + 3 = 6
  // keys.
  t.IPOP[2][0] = 3;
  t.IPOP[1][0] = 1;
  t.IPOP[2][29] = 1;  // shell 30: one centric
  // Shells are equal steps in 1/d squared, here (0.25 - 0.01) / 30 = 0.008. Shell 1 ends at
  // 1/sqrt(0.018) = 7.454, and shell 9 runs from 0.074 to 0.082, that is 3.676 to 3.492.
  const float q1 = 0.01f, q2 = 0.25f;
  const Lines l = key_table_summary(t, q1, q2);
  // Seven heading lines come first, so shell n is at l[6 + n] and the total at l[37]. A wrong size
  // must stop the test before those lines are read.
  ASSERT_EQ(l.size(), 7u + 30u + 1u);
  EXPECT_EQ(l[1], " NUMBER OF POSSIBLE REFLECTION KEYS IN HASH TABLE           7");
  EXPECT_EQ(l[2], " SIZE OF HASH TABLE (increased for quadratic probing)      17");
  EXPECT_EQ(l[6], "      RESOLUTION_SHELL      KEYS  ACENTRIC   CENTRIC    ABSENT");
  EXPECT_EQ(l[7], "     10.000      7.454         6         2         1         1");
  EXPECT_EQ(l[8].substr(0, 11), l[7].substr(11, 11));  // edges join
  EXPECT_EQ(l[15], "      3.676      3.492         0         0         0         0");
  EXPECT_EQ(l[36], "      2.033      2.000         1         0         1         0");
  // The total spans the whole range, and its 6 + 1 = 7 keys agree with NKEY.
  EXPECT_EQ(l[37], "     10.000      2.000         7         2         2         1");
}

TEST(EngineListing, ScalingSummaryShowsFiveSubsets) {
  // The sizes add up to the 55 images passed below. The count line still says 7 although the rows
  // stop after the fifth subset.
  const std::vector<int32_t> subsets{40, 7, 3, 2, 1, 1, 1};
  const Lines l = scaling_summary(55, 12345, 67, 4.2e-4f, subsets);
  const Lines expected{"",
                       rule_line(),
                       " NUMBER OF IMAGES INCLUDED IN SCALING                   55",
                       " NUMBER OF OBSERVATIONS CONSIDERED FOR SCALING       12345",
                       " NUMBER OF OUTLIER REFLECTIONS OMITTED                  67",
                       " MAXIMUM SCALING FACTOR SHIFT IN LAST CYCLE        4.2E-04",
                       "    (expected <1.0E-3)",
                       " NUMBER OF DISJUNCT SUBSETS OF IMAGES                    7",
                       "  SUBSET         NUMBER OF CONNECTED IMAGES IN EACH SUBSET",
                       "     1                                   40",
                       "     2                                    7",
                       "     3                                    3",
                       "     4                                    2",
                       "     5                                    1"};
  EXPECT_EQ(l, expected);
}

TEST(EngineListing, RefinedParametersMarkExcludedImages) {
  std::vector<ImageParameters> images(2);
  // Twelve values: the wave vector, then a, b and c, three components each.
  images[0].DIFPARM = {0.0f, 0.0f, 1.0f, 50.0f, 0.0f, 0.5f, 0.0f, 60.0f, 0.0f, 0.0f, 0.0f, 70.0f};
  images[1].DIFPARM = images[0].DIFPARM;
  std::vector<AlternativeIndexings> alt(2);
  // Image 2 keeps the default CHOICE. As both images share the same DIFPARM, its mark can come
  // only from CHOICE.
  alt[0].CHOICE = 1;
  const Lines l = refined_parameters(images, alt);
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[2], " REFINED DIFFRACTION_PARAMETERS");
  EXPECT_EQ(l[3], " IMAGE      incident beam wave vector            unit cell basis vectors a, b, c");
  EXPECT_EQ(l[4],
            "     1   0.0000E+00 0.0000E+00 1.0000E+00    5.00E+01  0.00E+00  5.00E-01   0.00E+00  "
            "6.00E+01  0.00E+00   0.00E+00  0.00E+00  7.00E+01 ");
  // The mark takes the column right after the image number, which is blank for image 1.
  EXPECT_EQ(l[5].substr(0, 8), "     2- ");
}

TEST(EngineListing, UnmergedFileSummary) {
  // Both counts are right-aligned in eight columns, and the wording stays singular even for 5.
  EXPECT_EQ(unmerged_summary(1234, 5, "long.hkl"),
            (Lines{"", "    1234 REFLECTION RECORDS ON LONG_OUTPUT_FILE=long.hkl", "       5 REFLECTION REJECTED"}));
}

}  // namespace
}  // namespace zirp
