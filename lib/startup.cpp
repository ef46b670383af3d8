// FTZ/DAZ set-up through the SSE control and status register.
#include "lib/startup.hpp"

#include <xmmintrin.h>

namespace zirp {
namespace {
constexpr unsigned kFtz = 0x8000;  // flush-to-zero
constexpr unsigned kDaz = 0x0040;  // denormals-are-zero
}  // namespace

void program_start() { _mm_setcsr(_mm_getcsr() | kFtz | kDaz); }

bool denormals_flushed() { return (_mm_getcsr() & (kFtz | kDaz)) == (kFtz | kDaz); }

}  // namespace zirp
