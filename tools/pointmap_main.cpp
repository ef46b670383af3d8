// The program pointmap: turns pixel positions into laboratory vectors; reads KVO.INP or ZIRP.INP,
// then questions from standard input. Ends with status 0 after a normal end, non-zero after every
// error.
#include "lib/startup.hpp"
#include "tools/point_map.hpp"

int main() {
  zirp::program_start();
  zirp::pointmap();
  return 0;
}
