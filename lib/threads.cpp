// Thread run time wrapper; compiled once with and once without OpenMP.
#include "lib/threads.hpp"

#ifdef _OPENMP
#include <omp.h>
#include <pthread.h>
#endif

namespace zirp {

#ifdef _OPENMP
bool threads_available() { return true; }
int num_procs() { return omp_get_num_procs(); }
void set_num_threads(int n) { omp_set_num_threads(n < 1 ? 1 : n); }
int max_threads() { return omp_get_max_threads(); }
int thread_num() { return omp_get_thread_num(); }
// The OpenMP run time creates its worker threads with the process's default
// thread attributes unless a stack size was given in its environment, so
// the default stack size is the worker stack size. Threads that already
// exist keep theirs: call this before the first parallel loop.
std::size_t thread_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}
void raise_thread_stack_size(std::size_t bytes) {
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) != 0) return;
  std::size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  if (size < bytes && pthread_attr_setstacksize(&attr, bytes) == 0) pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
}
#else
bool threads_available() { return false; }
int num_procs() { return 1; }
void set_num_threads(int) {}
int max_threads() { return 1; }
int thread_num() { return 0; }
void raise_thread_stack_size(std::size_t) {}
std::size_t thread_stack_size() { return 0; }
#endif

void parallel_for(int threads, int32_t count, const std::function<void(int32_t)>& body) {
  set_num_threads(threads);
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
  for (int32_t k = 0; k < count; ++k) body(k);
  set_num_threads(1);
}

}  // namespace zirp
