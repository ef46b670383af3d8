// The scaling program penwort (penwort_par in the multi-threaded build): no
// arguments; runs one scaling job from PENWORT.INP in the working
// directory. Ends with status 0 after a complete job; every error ends it
// earlier with a non-zero status.
#include "lib/startup.hpp"
#include "scaling/qolt.hpp"

int main() {
  zirp::program_start();
  zirp::qolt("PENWORT.INP");
  return 0;
}
