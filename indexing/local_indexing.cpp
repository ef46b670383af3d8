// Local indexing of one image (see local_indexing.hpp).
#include "indexing/local_indexing.hpp"

#include <algorithm>
#include <vector>

#include "indexing/index_origin.hpp"
#include "indexing/spanning_tree.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/superposition.hpp"

namespace zirp {
namespace {

const fmt::Format& header_format() {
  static const fmt::Format f(
      "(/,' ***** RESULTS FROM LOCAL INDEXING OF ',I6,' OBSERVED SPOTS *****',/,"
      "' MAXIMUM MAGNITUDE OF INDEX DIFFERENCES ALLOWED',I5,/,"
      "' MAXIMUM ALLOWED DEVIATION FROM INTEGRAL INDICES',F10.3,/,"
      "' MIMINUM QUALITY OF INDICES FOR EACH SPOT IN A SUBTREE',F8.2,/,"
      "' NUMBER OF SUBTREES ',I6,/,/,' SUBTREE    POPULATION')");
  return f;
}

const fmt::Format& subtree_format() {
  static const fmt::Format f("(I6,I13)");
  return f;
}

// B turned by the rotation that best carries the predicted vectors onto the
// observed ones (about their centroids); B unchanged when it is not unique.
void fit_rotation(std::span<const Vec3> pred, std::span<const Vec3> obs, Mat3& b) {
  const std::vector<float> ones(pred.size(), 1.0f);
  const Superposition s = u3best(ones, pred, obs, 1);
  if (s.ier == 0) b = matmul(s.u, b);
}

// B mapped by the least-squares linear map of the centred predicted vectors
// onto the centred observed ones; B unchanged when that map is undetermined.
void fit_linear(std::span<const Vec3> pred, std::span<const Vec3> obs, Mat3& b) {
  const float m = static_cast<float>(pred.size());
  Vec3 pc{}, oc{};
  for (size_t i = 0; i < pred.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      pc[c] += pred[i][c];
      oc[c] += obs[i][c];
    }
  for (int c = 0; c < 3; ++c) {
    pc[c] /= m;
    oc[c] /= m;
  }
  Mat3 xx{}, yx{};
  for (size_t i = 0; i < pred.size(); ++i) {
    const Vec3 p{pred[i][0] - pc[0], pred[i][1] - pc[1], pred[i][2] - pc[2]};
    const Vec3 o{obs[i][0] - oc[0], obs[i][1] - oc[1], obs[i][2] - oc[2]};
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        xx[k + 3 * j] += p[k] * p[j];
        yx[k + 3 * j] += o[k] * p[j];
      }
  }
  const Inverse3 xi = invers(xx);
  if (!(xi.det > 0.0f)) return;
  b = matmul(matmul(yx, xi.b), b);
}

}  // namespace

LocalIndexing idxtree(std::string& listing, bool known_cell, float e, int32_t imax, float q,
                      std::span<const Vec3> v, const Vec3& s0, Mat3& b, std::span<Hkl> hkl) {
  LocalIndexing out{0, s0};
  const size_t n = v.size();
  if (hkl.size() < n) internal_error(" ARRAY SIZES DO NOT MATCH IN \"IDXTREE\"");
  std::fill(hkl.begin(), hkl.begin() + static_cast<std::ptrdiff_t>(n), Hkl{0, 0, 0});

  // The spots and the origin as the root.
  std::vector<Vec3> nodes(v.begin(), v.end());
  nodes.push_back(Vec3{0.0f, 0.0f, 0.0f});
  const SpanningForest f = stree(e, imax, q, b, nodes);

  listing += header_format()(static_cast<int32_t>(n), imax, e, q, f.nsub);
  listing += '\n';
  for (int32_t r = 0; r < std::min<int32_t>(f.nsub, 5); ++r) {
    listing += subtree_format()(r + 1, f.population[f.order[r] - 1]);
    listing += '\n';
  }
  if (f.nsub < 1) return out;

  std::vector<Vec3> pred, obs;
  const int16_t first = f.order[0];
  for (size_t i = 0; i < n; ++i) {
    if (f.subtree[i] != first || !f.indexed[i]) continue;
    hkl[i] = f.hkl[i];
    const Vec3 h{static_cast<float>(hkl[i][0]), static_cast<float>(hkl[i][1]),
                 static_cast<float>(hkl[i][2])};
    pred.push_back(matvec(b, h));
    obs.push_back(v[i]);
  }
  out.m = static_cast<int32_t>(pred.size());
  if (out.m < 3) return out;
  if (known_cell) {
    fit_rotation(pred, obs, b);
  } else {
    fit_linear(pred, obs, b);
  }
  out.s0b = orghkl(listing, b, s0, v, hkl);
  return out;
}

}  // namespace zirp
