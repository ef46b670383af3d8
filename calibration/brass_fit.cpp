// Least-squares grid fit of the indexed brass-plate spots (mvbrass, see
// brass_plate.hpp): a rotation, scale and shift of the index grid, as the
// four parameters (A, B, Tx, Ty) of the normal equations, which are scaled
// to unit diagonal and solved by symmetric elimination with diagonal
// pivoting (dgels).
#include <cmath>
#include <cstddef>

#include "calibration/brass_plate.hpp"
#include "lib/normal_equations.hpp"

namespace zirp {
namespace {

constexpr double kPivotFloor = 1e-7;
constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace

GridFit mvbrass(std::span<const AcceptedSpot> spots, float ORGX, float ORGY, float h) {
  GridFit fit;
  const size_t n = spots.size();
  fit.ideal.resize(n);
  fit.correction.assign(n, {0.0f, 0.0f});
  for (size_t k = 0; k < n; ++k)
    fit.ideal[k] = {spots[k].x10 / 10.0f, spots[k].y10 / 10.0f};
  if (n < 1) return fit;

  // Rows (ix, -iy, 1, 0) for x and (iy, ix, 0, 1) for y.
  std::array<double, 10> a{};  // packed upper triangle of the 4 x 4 matrix
  std::array<double, 4> b{};
  auto add_row = [&](const std::array<double, 4>& r, double obs) {
    for (int32_t j = 0; j < 4; ++j) {
      for (int32_t i = 0; i <= j; ++i) a[packed_index(i, j)] += r[i] * r[j];
      b[j] += r[j] * obs;
    }
  };
  for (const AcceptedSpot& s : spots) {
    const double ix = s.ix, iy = s.iy;
    add_row({ix, -iy, 1.0, 0.0}, s.x10 / 10.0 - ORGX);
    add_row({iy, ix, 0.0, 1.0}, s.y10 / 10.0 - ORGY);
  }
  std::array<double, 4> scale{};
  for (int32_t i = 0; i < 4; ++i) {
    const double d = a[packed_index(i, i)];
    scale[i] = d > 0.0 ? 1.0 / std::sqrt(d) : 1.0;
  }
  for (int32_t j = 0; j < 4; ++j) {
    for (int32_t i = 0; i <= j; ++i) a[packed_index(i, j)] *= scale[i] * scale[j];
    b[j] *= scale[j];
  }
  dgels(kPivotFloor, 4, 1, a, b);
  const double A = b[0] * scale[0], B = b[1] * scale[1];
  const double Tx = b[2] * scale[2], Ty = b[3] * scale[3];

  const double Lr = std::sqrt(A * A + B * B);
  fit.Lr = static_cast<float>(Lr);
  if (!(Lr > 0.0) || !std::isfinite(Lr)) return fit;
  fit.theta = static_cast<float>(std::atan2(B, A)) * kDegreesPerRadian;
  const double g = h / Lr;
  double sum = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const AcceptedSpot& s = spots[k];
    const double ix = s.ix, iy = s.iy;
    const double xi = ORGX + (A * ix - B * iy + Tx) * g;
    const double yi = ORGY + (B * ix + A * iy + Ty) * g;
    const double cx = xi - s.x10 / 10.0, cy = yi - s.y10 / 10.0;
    fit.ideal[k] = {static_cast<float>(xi), static_cast<float>(yi)};
    fit.correction[k] = {static_cast<float>(cx), static_cast<float>(cy)};
    sum += cx * cx + cy * cy;
  }
  fit.rms = static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
  return fit;
}

}  // namespace zirp
