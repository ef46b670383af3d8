// Test helper: the first binary section of a CBF file read with CBFlib
// (Debian libcbf), independently of the system's own CBF reader. Links
// against zirp_cbflib_api.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <cbf.h>
}

namespace zirp::test_support {

struct CbflibImage {
  bool ok = false;
  size_t nx = 0;  // fastest dimension
  size_t ny = 0;
  std::vector<int32_t> pixels;
};

inline CbflibImage cbflib_read(const std::string& path) {
  CbflibImage img;
  cbf_handle h = nullptr;
  if (cbf_make_handle(&h) != 0) return img;
  std::FILE* f = std::fopen(path.c_str(), "rb");  // CBFlib closes it with the handle
  unsigned int compression = 0;
  int id = 0, elsigned = 0, elunsigned = 0, minel = 0, maxel = 0;
  size_t elsize = 0, nelem = 0, nz = 0, padding = 0, nread = 0;
  const char* order = nullptr;
  bool ok = f != nullptr && cbf_read_file(h, f, MSG_NODIGEST) == 0 &&
            cbf_rewind_datablock(h) == 0 && cbf_find_category(h, "array_data") == 0 &&
            cbf_find_column(h, "data") == 0 &&
            cbf_get_integerarrayparameters_wdims_fs(h, &compression, &id, &elsize, &elsigned,
                                                    &elunsigned, &nelem, &minel, &maxel, &order,
                                                    &img.nx, &img.ny, &nz, &padding) == 0;
  if (ok) {
    img.pixels.assign(nelem, 0);
    ok = cbf_get_integerarray(h, &id, img.pixels.data(), sizeof(int32_t), 1, nelem, &nread) == 0 &&
         nread == nelem;
  }
  cbf_free_handle(h);
  img.ok = ok;
  return img;
}

}  // namespace zirp::test_support
