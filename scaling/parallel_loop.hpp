// The engine's parallel loops over images: static schedule, each iteration
// writing only its own images' fields. In the single-threaded build the
// pragma is left out and the loop runs on the calling thread.
#pragma once

#if defined(_OPENMP)
#define ZIRP_PARALLEL_FOR_STATIC _Pragma("omp parallel for schedule(static)")
#else
#define ZIRP_PARALLEL_FOR_STATIC
#endif
