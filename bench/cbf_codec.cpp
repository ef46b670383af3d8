// Speed of the CBF reader and writer on a 2463 x 2527 image of realistic
// counts (Poisson background of a few counts, Bragg spots up to 10^6,
// module gaps marked -1), against CBFlib reading and writing the same
// byte-offset file. Files live in the temporary directory (page cache), so
// the figures are decoding and encoding speed (TMPDIR=/dev/shm leaves the
// disk file system out altogether).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

extern "C" {
#include <cbf.h>
}

#include "image/cbf_writer.hpp"
#include "image/format_readers.hpp"

namespace {

constexpr int kNx = 2463;
constexpr int kNy = 2527;

const std::vector<int32_t>& image() {
  static const std::vector<int32_t> px = [] {
    std::mt19937 rng(2024);
    std::poisson_distribution<int32_t> background(4.0);
    std::exponential_distribution<double> spot(1.0 / 3000.0);
    std::uniform_int_distribution<int> pick(0, 299);
    std::vector<int32_t> v(static_cast<size_t>(kNx) * kNy);
    for (int y = 0; y < kNy; ++y) {
      for (int x = 0; x < kNx; ++x) {
        int32_t c = background(rng);
        if (pick(rng) == 0) c += static_cast<int32_t>(std::min(spot(rng), 1.0e6));
        if (x % 494 >= 487 || y % 212 >= 195) c = -1;  // gaps between modules
        v[static_cast<size_t>(y) * kNx + x] = c;
      }
    }
    return v;
  }();
  return px;
}

std::string temp_file(const char* leaf) {
  return (std::filesystem::temp_directory_path() /
          (std::string("zirp_bench_") + std::to_string(getpid()) + "_" + leaf))
      .string();
}

const std::string& bench_file() {
  static const std::string path = [] {
    std::string p = temp_file("image.cbf");
    if (zirp::fcb_write(0, p, {}, image(), kNx, kNy) != 0) std::abort();
    return p;
  }();
  return path;
}

// Both writers write a new file: rewriting an existing one in place makes
// some file systems (ext4) flush it on close, which would swamp the codec.
void remove_untimed(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  std::filesystem::remove(path);
  state.ResumeTiming();
}

void BM_ZirpRead(benchmark::State& state) {
  std::vector<int32_t> px(image().size());
  const std::string& path = bench_file();
  for (auto _ : state) {
    zirp::ImageHeader h;
    if (zirp::fcb_read(0, 0, path, px, h) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(px.data());
  }
  if (px != image()) state.SkipWithError("pixels differ");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(px.size()));
}

void BM_CbflibRead(benchmark::State& state) {
  std::vector<int32_t> px(image().size());
  const std::string& path = bench_file();
  for (auto _ : state) {
    cbf_handle h = nullptr;
    cbf_make_handle(&h);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    int id = 0;
    size_t nread = 0;
    bool ok = cbf_read_file(h, f, MSG_NODIGEST) == 0 && cbf_rewind_datablock(h) == 0 &&
              cbf_find_category(h, "array_data") == 0 && cbf_find_column(h, "data") == 0 &&
              cbf_get_integerarray(h, &id, px.data(), sizeof(int32_t), 1, px.size(), &nread) == 0;
    cbf_free_handle(h);
    if (!ok || nread != px.size()) state.SkipWithError("CBFlib read failed");
    benchmark::DoNotOptimize(px.data());
  }
  if (px != image()) state.SkipWithError("pixels differ");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(px.size()));
}

void BM_ZirpWrite(benchmark::State& state) {
  image();  // made before the timing
  const std::string path = temp_file("write.cbf");
  for (auto _ : state) {
    remove_untimed(state, path);
    if (zirp::fcb_write(0, path, {}, image(), kNx, kNy) != 0) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(image().size()));
}

void BM_CbflibWrite(benchmark::State& state) {
  image();
  const std::string path = temp_file("cbflib.cbf");
  for (auto _ : state) {
    remove_untimed(state, path);
    cbf_handle h = nullptr;
    cbf_make_handle(&h);
    bool ok = cbf_new_datablock(h, "image") == 0 && cbf_new_category(h, "array_data") == 0 &&
              cbf_new_column(h, "data") == 0 &&
              cbf_set_integerarray_wdims_fs(h, CBF_BYTE_OFFSET, 1,
                                            const_cast<int32_t*>(image().data()), sizeof(int32_t),
                                            1, image().size(), "little_endian", kNx, kNy, 0, 0) == 0;
    std::FILE* f = ok ? std::fopen(path.c_str(), "w+b") : nullptr;
    ok = f != nullptr && cbf_write_file(h, f, 1, CBF, MSG_NODIGEST | MIME_HEADERS, ENC_NONE) == 0;
    cbf_free_handle(h);
    if (!ok) state.SkipWithError("CBFlib write failed");
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(image().size()));
}

BENCHMARK(BM_ZirpRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CbflibRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZirpWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CbflibWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(bench_file());
  return 0;
}
