// Speed of the cell, symmetry and reduced-cell routines: nanoseconds per call
// of setmat, invcel, urcell, xsymy (operators of Fm-3m), burger (I-centred
// cell) and niggli, each over a fixed number of calls.
#include <chrono>
#include <cstdio>
#include <vector>

#include "lib/lattice_characters.hpp"
#include "lib/reduced_cell.hpp"
#include "lib/symmetry.hpp"
#include "lib/unit_cell.hpp"

namespace {

template <class F>
void measure(const char* name, int calls, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  float sink = 0;
  for (int i = 0; i < calls; ++i) sink += f(i);
  const auto t1 = std::chrono::steady_clock::now();
  const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
  std::printf("%-10s %10.1f ns/call   (%g)\n", name, ns, static_cast<double>(sink));
}

}  // namespace

int main() {
  using namespace zirp;
  const Cell cell = {61.2f, 72.5f, 83.1f, 88.0f, 97.5f, 101.3f};
  measure("setmat", 1'000'000, [&](int i) {
    return setmat({cell[0] + i * 1e-6f, cell[1], cell[2], cell[3], cell[4], cell[5]})[4];
  });
  measure("invcel", 1'000'000, [&](int i) {
    return invcel({cell[0] + i * 1e-6f, cell[1], cell[2], cell[3], cell[4], cell[5]}).volume;
  });
  const Mat3 rb = setmat(invcel(cell).rcell);
  measure("urcell", 1'000'000, [&](int) { return urcell(1, rb).volume; });
  std::vector<int32_t> rec(kMlLength * kMaxSymmetryOperators);
  measure("xsymy", 1'000'000, [&](int) {
    return static_cast<float>(xsymy(1, {50, 50, 50, 90, 90, 90}, 225, rec).nop);
  });
  const Mat3 cubic = {0.01f, 0, 0, 0, 0.01f, 0, 0, 0, 0.01f};
  Mat3 br;
  measure("burger", 20'000, [&](int) { return burger(4, cubic, br) + br[0]; });
  LatticeCharacterFits fits;
  measure("niggli", 20'000, [&](int) { return niggli(br, fits) + fits[3].quality; });
  return 0;
}
