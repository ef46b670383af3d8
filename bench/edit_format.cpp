// Speed of fixed-width line layout: one INTEGRATE.HKL-like line of five
// integers and nine reals per iteration, through a parsed format and
// through the field routines directly.
#include <chrono>
#include <cstdio>
#include <string>

#include "lib/edit_format.hpp"

int main() {
  using clock = std::chrono::steady_clock;
  const zirp::fmt::Format f("(3I6,E12.4,E10.3,F8.4,2F8.1,F8.3,F8.1,F8.1,I6,I8,F8.4)");
  const int n = 200000;
  std::size_t total = 0;
  auto t0 = clock::now();
  for (int i = 0; i < n; ++i) {
    std::string s = f(i % 50, -(i % 31), i % 17, 1234.5f + static_cast<float>(i), 56.7f, 0.98f,
                      1234.5f, 2345.6f, 0.123f, 1230.1f, 2340.2f, 1, 65000 + i % 100, 0.9876f);
    total += s.size();
  }
  auto t1 = clock::now();
  std::string line;
  for (int i = 0; i < n; ++i) {
    line.clear();
    zirp::fmt::put_I(line, i % 50, 6);
    zirp::fmt::put_E(line, 1234.5 + i, 12, 4);
    zirp::fmt::put_F(line, 0.98, 8, 4);
    zirp::fmt::put_F(line, 1234.5, 8, 1);
    zirp::fmt::put_ES(line, 56.7, 10, 3);
    total += line.size();
  }
  auto t2 = clock::now();
  double a = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
  double b = std::chrono::duration<double, std::micro>(t2 - t1).count() / n;
  std::printf("formatted line of 14 items: %.3f us/line\n", a);
  std::printf("five field routines:        %.3f us/line\n", b);
  return total == 0;
}
