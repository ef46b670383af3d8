// The reference data set reader on small handwritten files in its three
// forms, against a P4_2 key table: records mapped onto unique reflections
// (positions found by a plain scan for the generator's representative),
// symmetry and Friedel mates merged with weights 1/sigma^2, the records
// skipped, the ends of the records, and the files that cannot be read.
#include "scaling/reference_data.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "indexing_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

const Cell kCell{30.0f, 30.0f, 20.0f, 90.0f, 90.0f, 90.0f};

struct Reader {
  test::SmallTable f = test::small_table(77, kCell, 2.5f, 30.0f);
  ReferenceTable read(const std::string& name) const {
    return read_reference(0, name, f.ops(), f.rbasis, f.s2min, f.s2max, f.t);
  }
  // Intensity and sigma of the unique reflection of h.
  std::pair<float, float> at(const ReferenceTable& r, const std::array<int32_t, 3>& h) const {
    const int32_t n = test::number_of(f, h);
    EXPECT_GT(n, 0);
    return {r.intensity[static_cast<size_t>(n - 1)], r.sigma[static_cast<size_t>(n - 1)]};
  }
};

TEST(ReferenceData, FileNames) {
  ScratchDir dir(true);
  const Reader r;
  EXPECT_EQ(r.read("").NREF, 0);
  EXPECT_EQ(r.read("   ").NREF, 0);
  EXPECT_EQ(r.read("missing.hkl").NREF, -1);
  dir.write("empty.hkl", "");
  EXPECT_EQ(r.read("empty.hkl").NREF, 0);
  dir.write("ref.hkl", "3 1 2 100 10\n");
  const ReferenceTable t = r.read("  ref.hkl second word");
  EXPECT_EQ(t.NREF, 1);
  EXPECT_EQ(t.intensity.size(), static_cast<size_t>(r.f.t.NSLOT));
  // A directory opens but cannot be read.
  EXPECT_EQ(r.read(".").NREF, -1);
}

TEST(ReferenceData, FiveNumbersMergedAndSkipped) {
  ScratchDir dir(true);
  const Reader r;
  dir.write("ref.hkl",
            "3 1 2 100 10\n"
            "-1 3 2 200 20\n"      // a fourfold mate
            "-3 -1 -2 130 5\n"     // the Friedel mate
            "5 2 1 -5 2\n"         // a negative mean
            "4 1 1 50 0\n"         // no sigma
            "4 1 2 50 -1\n"
            "40 0 0 50 1\n"        // beyond the resolution range
            "0 0 3 50 1\n"         // systematically absent
            "\n"                   // too few numbers: skipped
            "6 1 1\n"
            "2 2 1 70.0 7.0 extra 9\n"
            "10000 0 0 0 0\n"      // the end
            "6 2 1 10 1\n");
  const ReferenceTable t = r.read("ref.hkl");
  EXPECT_EQ(t.NREF, 3);
  const double w = 1 / 100.0 + 1 / 400.0 + 1 / 25.0;
  const auto [i, s] = r.at(t, {3, 1, 2});
  EXPECT_NEAR(i, (100 / 100.0 + 200 / 400.0 + 130 / 25.0) / w, 1e-3);
  EXPECT_NEAR(s, 1 / std::sqrt(w), 1e-5);
  EXPECT_EQ(r.at(t, {5, 2, 1}), std::make_pair(0.0f, 2.0f));
  EXPECT_EQ(r.at(t, {2, 2, 1}), std::make_pair(70.0f, 7.0f));
  for (const auto& h : {std::array<int32_t, 3>{4, 1, 1}, {4, 1, 2}, {6, 1, 1}, {6, 2, 1}})
    EXPECT_EQ(r.at(t, h), std::make_pair(0.0f, 0.0f));
}

TEST(ReferenceData, SevenNumbers) {
  ScratchDir dir(true);
  const Reader r;
  dir.write("ref.hkl",
            "     3     1     2   1.00000E+02   1.00000E+01   1.30000E+02   5.00000E+00   \n"
            "4 2 1 100 10 0 0\n"    // sigma- 0: I+ alone
            "5 1 1 100 0 0 0\n"     // no sigma at all
            "5 2 2 0 0 -20 4\n"     // I- alone, negative
            "6 1 1 44 4\n"          // too few numbers: skipped
            "10000 0 0\n");         // the end, however short
  const ReferenceTable t = r.read("ref.hkl");
  EXPECT_EQ(t.NREF, 3);
  const auto [i, s] = r.at(t, {3, 1, 2});
  EXPECT_NEAR(i, (1.0 + 5.2) / 0.05, 1e-3);
  EXPECT_NEAR(s, 1 / std::sqrt(0.05), 1e-5);
  EXPECT_EQ(r.at(t, {4, 2, 1}), std::make_pair(100.0f, 10.0f));
  EXPECT_EQ(r.at(t, {5, 1, 1}), std::make_pair(0.0f, 0.0f));
  EXPECT_EQ(r.at(t, {5, 2, 2}), std::make_pair(0.0f, 4.0f));
  EXPECT_EQ(r.at(t, {6, 1, 1}), std::make_pair(0.0f, 0.0f));
  // The same lines without text in columns 70 to 80 of the first line are
  // read as five numbers.
  dir.write("five.hkl", "4 2 1 100 10 0 0\n3 1 2 100 10 130 5\n");
  const ReferenceTable five = r.read("five.hkl");
  EXPECT_EQ(five.NREF, 2);
  EXPECT_EQ(r.at(five, {3, 1, 2}), std::make_pair(100.0f, 10.0f));
}

TEST(ReferenceData, KvoAsciiFiles) {
  ScratchDir dir(true);
  const Reader r;
  const std::string header =
      "!FORMAT=KVO_ASCII    MERGE=FALSE    FRIEDEL'S_LAW=FALSE\n"
      "!SPACE_GROUP_NUMBER=  195\n"
      "!NUMBER_OF_ITEMS_IN_EACH_DATA_RECORD=5\n"
      "!END_OF_HEADER\n";
  dir.write("ref.hkl", header +
                           "     3     1     2  1.000E+02  1.000E+01     1   4.5\n"
                           " 10000     0     0  1.000E+02  1.000E+01\n"  // an ordinary record here
                           "     4     2     1  8.000E+01 -2.000E+00\n"  // rejected
                           "     5     2     1  6.000E+01  3.000E+00\n"
                           "!END_OF_DATA  \n"
                           "     6     2     1  6.000E+01  3.000E+00\n");
  const ReferenceTable t = r.read("ref.hkl");
  EXPECT_EQ(t.NREF, 2);
  EXPECT_EQ(r.at(t, {3, 1, 2}), std::make_pair(100.0f, 10.0f));
  EXPECT_EQ(r.at(t, {5, 2, 1}), std::make_pair(60.0f, 3.0f));
  EXPECT_EQ(r.at(t, {6, 2, 1}), std::make_pair(0.0f, 0.0f));
  // A header that never ends: the file is unavailable.
  dir.write("cut.hkl", "!FORMAT=KVO_ASCII    MERGE=FALSE\n!SPACE_GROUP_NUMBER=  195\n     3     1     2  1.0  1.0\n");
  const ReferenceTable cut = r.read("cut.hkl");
  EXPECT_EQ(cut.NREF, -1);
  EXPECT_EQ(cut.sigma[static_cast<size_t>(test::number_of(r.f, {3, 1, 2}) - 1)], 0.0f);
}

TEST(ReferenceData, UnreadableNumberEndsTheRecords) {
  ScratchDir dir(true);
  const Reader r;
  dir.write("ref.hkl", "3 1 2 100 10\n5 2 1 1.5e x\n4 2 1 100 10\n");
  const ReferenceTable t = r.read("ref.hkl");
  EXPECT_EQ(t.NREF, 1);
  EXPECT_EQ(r.at(t, {4, 2, 1}), std::make_pair(0.0f, 0.0f));
}

}  // namespace
}  // namespace zirp
