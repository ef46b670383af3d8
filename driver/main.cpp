// The driver program zirp (zirp_par in the multi-threaded build): no
// arguments; reads ZIRP.INP in the working directory and runs the steps it
// names. Ends with status 0 after a complete run; every error ends it
// earlier with a non-zero status.
#include "driver/kvo.hpp"
#include "driver/program_steps.hpp"
#include "lib/startup.hpp"

int main() {
  zirp::program_start();
  zirp::kvo(zirp::program_steps());
  return 0;
}
