// Test helper shared by the test programs that link CBFlib: the first
// binary section of a CBF file read through CBFlib's C API, as an
// independent reader to compare ours with; into arrays, or as one value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <cbf.h>
}

namespace zirp::test {

// Reads the pixels (x fastest) and the two dimensions; false on any failure.
inline bool cbflib_read(const std::string& path, std::vector<int32_t>& px, size_t& nx,
                        size_t& ny) {
  cbf_handle h = nullptr;
  if (cbf_make_handle(&h) != 0) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  unsigned int compression = 0;
  int id = 0, elsigned = 0, elunsigned = 0, minel = 0, maxel = 0;
  size_t elsize = 0, nelem = 0, nz = 0, padding = 0, nread = 0;
  const char* order = nullptr;
  bool ok = f != nullptr && cbf_read_file(h, f, MSG_NODIGEST) == 0 &&
            cbf_rewind_datablock(h) == 0 && cbf_find_category(h, "array_data") == 0 &&
            cbf_find_column(h, "data") == 0 &&
            cbf_get_integerarrayparameters_wdims_fs(h, &compression, &id, &elsize, &elsigned,
                                                    &elunsigned, &nelem, &minel, &maxel, &order,
                                                    &nx, &ny, &nz, &padding) == 0;
  if (ok) {
    px.assign(nelem, 0);
    ok = cbf_get_integerarray(h, &id, px.data(), sizeof(int32_t), 1, nelem, &nread) == 0 &&
         nread == nelem;
  }
  cbf_free_handle(h);  // also closes f
  return ok;
}

// An image as CBFlib reads it.
struct CbflibImage {
  bool ok = false;
  size_t nx = 0;  // fastest dimension
  size_t ny = 0;
  std::vector<int32_t> pixels;
};

inline CbflibImage cbflib_read(const std::string& path) {
  CbflibImage img;
  img.ok = cbflib_read(path, img.pixels, img.nx, img.ny);
  return img;
}

}  // namespace zirp::test
