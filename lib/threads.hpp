// The thread run time as the programs see it. The same calls exist in the
// single-threaded build (linked with zirp_threads_seq), where there is one
// processor, one thread and nothing to set; the multi-threaded build links
// zirp_threads_par, which asks OpenMP.
#pragma once

#include <cstddef>

namespace zirp {

bool threads_available();    // true in the multi-threaded build
int num_procs();             // processors of the thread run time (1 without)
void set_num_threads(int n); // threads of the next parallel loops
int max_threads();           // threads the next parallel loop would use
int thread_num();            // 0-based number of the calling thread

// Raises the stack size of the worker threads created later to `bytes`
// when it is smaller.
void raise_thread_stack_size(std::size_t bytes);
std::size_t thread_stack_size();  // 0 in the single-threaded build

}  // namespace zirp
