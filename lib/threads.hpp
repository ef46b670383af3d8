// The thread run time as the programs see it. The same calls exist in the
// single-threaded build (linked with zirp_threads_seq), where there is one
// processor, one thread and nothing to set; the multi-threaded build links
// zirp_threads_par, which asks OpenMP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zirp {

bool threads_available();    // true in the multi-threaded build
int num_procs();             // processors of the thread run time (1 without)
void set_num_threads(int n); // threads of the next parallel loops
int max_threads();           // threads the next parallel loop would use
int thread_num();            // 0-based number of the calling thread

// Calls body(k) for k = 0..count-1 on `threads` threads with a static
// schedule (each thread one fixed, contiguous share of k), then sets the
// thread count back to 1. In the single-threaded build the calls run in
// order on the calling thread.
void parallel_for(int threads, int32_t count, const std::function<void(int32_t)>& body);

// Raises the stack size of the worker threads created later to `bytes`
// when it is smaller.
void raise_thread_stack_size(std::size_t bytes);
std::size_t thread_stack_size();  // 0 in the single-threaded build

}  // namespace zirp
