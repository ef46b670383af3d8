// The program frameconv: converts one image into a CBF image; reads one line from standard input.
// Ends with status 0 after a normal end, non-zero after every error.
#include "lib/startup.hpp"
#include "tools/frame_convert.hpp"

int main() {
  zirp::program_start();
  zirp::frameconv();
  return 0;
}
