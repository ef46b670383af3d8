// Groups of strong pixels and the spots made of them: contact by edge and
// by corner, the size and number filters, labels against a breadth-first
// flood fill done here (one segment, and two overlapping segments taken in
// order), a ring, and the NSTRONG count of a spot dropped for its centroid.
#include "spots/strong_spots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "spot_fixtures.hpp"

namespace zirp {
namespace {

using Rect = std::array<int32_t, 4>;

// Strength values of an nx x ny image: 0 everywhere, strong pixels set.
struct Strengths {
  int32_t nx, ny;
  std::vector<int8_t> v;
  Strengths(int32_t w, int32_t h) : nx(w), ny(h), v(static_cast<size_t>(w * h), 0) {}
  void set(int32_t x, int32_t y, int s) { v[static_cast<size_t>((y - 1) * nx + x - 1)] = static_cast<int8_t>(s); }
};

StrongSpotResult find_spots(const Strengths& s, int32_t min_pixels, int32_t max_spots,
                            const CorrectionTables* tables = nullptr,
                            std::vector<Rect> segments = {}) {
  if (segments.empty()) segments = {{1, s.nx, 1, s.ny}};
  const std::vector<std::array<float, 9>> q(segments.size(),
                                            test::flat_detector(s.nx / 2.0f, s.ny / 2.0f));
  const CorrectionTables zero = CorrectionTables::zero(s.nx, s.ny);
  StrongSpotScratch scratch;
  StrongSpotResult r;
  strongspot(segments, s.nx, s.ny, tables != nullptr ? *tables : zero, q,
             {5.0f, min_pixels, max_spots, {0.0f, 0.0f, 1.0f}}, s.v, scratch, r);
  return r;
}

TEST(StrongSpots, EdgeContactJoinsCornerContactDoesNot) {
  Strengths corner(12, 10), edge(12, 10);
  corner.set(4, 4, 60);
  corner.set(5, 5, 60);
  edge.set(4, 4, 60);
  edge.set(4, 5, 60);
  const StrongSpotResult a = find_spots(corner, 1, 100), b = find_spots(edge, 1, 100);
  EXPECT_EQ(a.spots.size(), 2u);
  EXPECT_EQ(a.NSTRONG, 2);
  ASSERT_EQ(b.spots.size(), 1u);
  EXPECT_EQ(b.spots[0].centroid.strength, 120.0f);
  // With at least two pixels per spot the corner pair has none.
  EXPECT_TRUE(find_spots(corner, 2, 100).spots.empty());
  EXPECT_EQ(find_spots(corner, 2, 100).NSTRONG, 0);
  EXPECT_EQ(find_spots(edge, 2, 100).spots.size(), 1u);
}

TEST(StrongSpots, SinglePixelIsASpotAndBelowThresholdIsNothing) {
  Strengths s(12, 10);
  s.set(7, 3, 50);  // exactly the threshold
  s.set(2, 8, 49);
  const StrongSpotResult r = find_spots(s, 1, 100);
  ASSERT_EQ(r.spots.size(), 1u);
  EXPECT_EQ(r.NSTRONG, 1);
  EXPECT_EQ(r.spots[0].segment, 1);
  EXPECT_EQ(r.spots[0].centroid.x, 7.0f);
  EXPECT_EQ(r.spots[0].centroid.y, 3.0f);
  EXPECT_EQ(r.spots[0].centroid.strength, 50.0f);
}

// Twelve single-pixel groups, at most ten spots.
TEST(StrongSpots, WeakestGroupsGoWhenThereAreTooMany) {
  struct Case {
    std::vector<int> sums;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {{72, 61, 70, 69, 68, 62, 67, 66, 65, 64, 63, 71}, {63, 64, 65, 66, 67, 68, 69, 70, 71, 72}},
      // The second and third weakest tie: both go with the weakest.
      {{72, 61, 70, 69, 68, 62, 67, 66, 65, 64, 62, 71}, {64, 65, 66, 67, 68, 69, 70, 71, 72}},
      {{61, 61, 61, 61, 61, 61, 61, 61, 61, 61, 61, 61}, {}},
  };
  for (const Case& c : cases) {
    Strengths s(40, 30);
    for (size_t g = 0; g < c.sums.size(); ++g) s.set(3 + 3 * static_cast<int32_t>(g), 5, c.sums[g]);
    StrongSpotResult r = find_spots(s, 1, 10);
    std::vector<int> kept;
    for (const FoundSpot& f : r.spots) kept.push_back(static_cast<int>(f.centroid.strength));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(r.NSTRONG, static_cast<int32_t>(c.kept.size()));
  }
}

// Reference labels: each segment in order, each 4-connected set of
// labelled pixels inside its rectangle takes its smallest label.
std::vector<int32_t> flood_fill_labels(const Strengths& s, const std::vector<Rect>& segments) {
  std::vector<int32_t> label(s.v.size(), 0);
  for (size_t i = 0; i < s.v.size(); ++i) label[i] = s.v[i] >= 50 ? static_cast<int32_t>(i) + 1 : 0;
  for (const Rect& r : segments) {
    std::vector<char> seen(s.v.size(), 0);
    const auto inside = [&](int32_t x, int32_t y) { return x >= r[0] && x <= r[1] && y >= r[2] && y <= r[3]; };
    for (int32_t y = r[2]; y <= r[3]; ++y) {
      for (int32_t x = r[0]; x <= r[1]; ++x) {
        const size_t i = static_cast<size_t>((y - 1) * s.nx + x - 1);
        if (label[i] == 0 || seen[i]) continue;
        std::vector<size_t> members;
        std::deque<std::pair<int32_t, int32_t>> todo{{x, y}};
        seen[i] = 1;
        int32_t low = label[i];
        while (!todo.empty()) {
          const auto [px, py] = todo.front();
          todo.pop_front();
          const size_t pi = static_cast<size_t>((py - 1) * s.nx + px - 1);
          members.push_back(pi);
          low = std::min(low, label[pi]);
          const int32_t dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
          for (int d = 0; d < 4; ++d) {
            const int32_t qx = px + dx[d], qy = py + dy[d];
            if (!inside(qx, qy)) continue;
            const size_t qi = static_cast<size_t>((qy - 1) * s.nx + qx - 1);
            if (label[qi] == 0 || seen[qi]) continue;
            seen[qi] = 1;
            todo.emplace_back(qx, qy);
          }
        }
        for (size_t m : members) label[m] = low;
      }
    }
  }
  return label;
}

TEST(StrongSpots, LabelsEqualAFloodFill) {
  const std::vector<std::vector<Rect>> layouts = {
      {{1, 45, 1, 33}},
      {{1, 30, 1, 33}, {18, 45, 6, 33}},   // overlapping, the second starting lower
      {{14, 45, 1, 20}, {1, 26, 9, 33}},   // the second reaching left of the first
  };
  std::mt19937 rng(11);
  for (size_t l = 0; l < layouts.size(); ++l) {
    for (const double density : {0.3, 0.5, 0.6}) {
      SCOPED_TRACE(testing::Message() << "layout " << l << " density " << density);
      Strengths s(45, 33);
      std::bernoulli_distribution strong(density);
      for (int8_t& v : s.v) v = strong(rng) ? 60 : 0;
      // Pixels outside every segment have no strength.
      for (int32_t y = 1; y <= s.ny; ++y)
        for (int32_t x = 1; x <= s.nx; ++x) {
          bool in = false;
          for (const Rect& r : layouts[l]) in |= x >= r[0] && x <= r[1] && y >= r[2] && y <= r[3];
          if (!in) s.set(x, y, -3);
        }
      StrongSpotScratch scratch;
      label_strong_pixels(layouts[l], s.nx, s.ny, 50, s.v, scratch);
      const std::vector<int32_t> expected = flood_fill_labels(s, layouts[l]);
      std::vector<int32_t> got(s.v.size(), 0);
      for (size_t k = 0; k < scratch.strong.size(); ++k) {
        got[static_cast<size_t>(scratch.strong[k])] = scratch.strong[static_cast<size_t>(scratch.label[k])] + 1;
      }
      EXPECT_EQ(got, expected);
    }
  }
}

// A thin ring of 10 pixels radius is one spot, centred on the ring.
TEST(StrongSpots, RingIsOneSpot) {
  Strengths s(40, 40);
  int32_t pixels = 0;
  for (int32_t y = 1; y <= 40; ++y)
    for (int32_t x = 1; x <= 40; ++x) {
      const double r = std::hypot(x - 20.0, y - 21.0);
      if (std::abs(r - 10.0) < 0.75) {
        s.set(x, y, 60);
        ++pixels;
      }
    }
  const StrongSpotResult r = find_spots(s, 1, 100);
  ASSERT_EQ(r.spots.size(), 1u);
  EXPECT_EQ(r.NSTRONG, pixels);
  EXPECT_NEAR(r.spots[0].centroid.x, 20.0f, 1e-4);
  EXPECT_NEAR(r.spots[0].centroid.y, 21.0f, 1e-4);
}

// Spots are taken segment by segment; a centroid moved off the detector by
// the corrections drops the spot but not its pixels from NSTRONG.
TEST(StrongSpots, CentroidOffTheDetectorDropsTheSpotOnly) {
  Strengths s(20, 12);
  s.set(1, 4, 60);    // node 0: moved 2 pixels left, off the detector
  s.set(10, 4, 70);   // second segment
  s.set(3, 10, 80);   // node 0 as well
  CorrectionTables t = CorrectionTables::zero(20, 12);
  t.X[static_cast<size_t>(t.pixel_node(1, 4))] = -20;
  t.X[static_cast<size_t>(t.pixel_node(3, 10))] = -20;
  const StrongSpotResult r = find_spots(s, 1, 100, &t, {{1, 8, 1, 12}, {9, 20, 1, 12}});
  EXPECT_EQ(r.NSTRONG, 3);
  ASSERT_EQ(r.spots.size(), 2u);
  // 3 - 2 = 1 lies on the detector.
  EXPECT_EQ(r.spots[0].segment, 1);
  EXPECT_EQ(r.spots[0].centroid.x, 1.0f);
  EXPECT_EQ(r.spots[1].segment, 2);
  EXPECT_EQ(r.spots[1].centroid.x, 10.0f);
}

}  // namespace
}  // namespace zirp
