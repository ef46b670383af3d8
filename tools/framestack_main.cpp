// The program framestack: sums runs of images into CBF images; reads FRAMESTACK.INP.
// Ends with status 0 after a normal end, non-zero after every error.
#include "lib/startup.hpp"
#include "tools/frame_stack.hpp"

int main() {
  zirp::program_start();
  zirp::framestack();
  return 0;
}
