// Fatal errors raised inside a parallel loop, and the start-up flags in
// worker threads, in the multi-threaded build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <omp.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

#include "lib/fatal.hpp"
#include "lib/startup.hpp"
#include "lib/text_file.hpp"
#include "lib/threads.hpp"

namespace zirp {
namespace {

// Death tests match standard error; the system writes its messages on
// standard output, so the dying child sends its output there.
void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

void loop_with_failures() {
  stdout_to_stderr();
  set_num_threads(4);
#pragma omp parallel for schedule(static)
  for (int i = 0; i < 64; ++i) {
    if (i % 16 == 3) fatal_error("IMAGE FAILED IN A THREAD");
  }
  std::fputs("LOOP ENDED NORMALLY\n", stdout);
}

TEST(FatalParallelDeathTest, ErrorInsideParallelLoopEndsProcessOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(loop_with_failures(),
      testing::ExitedWithCode(kFatalStatus), "^  !!! ERROR !!! IMAGE FAILED IN A THREAD\n$");
}

TEST(ThreadsPar, WorkerThreadsInheritFlagsAndStackSize) {
  program_start();
  EXPECT_TRUE(threads_available());
  EXPECT_GE(num_procs(), 1);
  raise_thread_stack_size(16'000'000);
  EXPECT_GE(thread_stack_size(), 16'000'000u);
  set_num_threads(4);
  std::atomic<int> flushed{0};
  std::atomic<int> ran{0};
  std::atomic<int> big_stack{0};
#pragma omp parallel num_threads(4)
  {
    ++ran;
    if (denormals_flushed()) ++flushed;
    pthread_attr_t attr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    if (omp_get_thread_num() == 0 || size >= 16'000'000) ++big_stack;
  }
  EXPECT_EQ(flushed.load(), ran.load());
  EXPECT_EQ(big_stack.load(), ran.load());
  set_num_threads(1);
}

}  // namespace
}  // namespace zirp
