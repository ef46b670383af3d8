// Debian libraries used as independent references by the image tests:
// the packer of libccp4 (pack_wordimage_copen) and the image readers of
// CBFlib (img_read_mar345, img_read_mar300). Both libraries export a symbol
// named "bits" (a function in one, a variable in the other), so each is
// loaded on its own with its own symbols bound first.
#pragma once

#include <cbflib/img.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zirp::test {

inline void* load_private(const char* soname) {
  return dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
}

// libccp4's packer of 16-bit images, writing to an open stream.
struct Ccp4Packer {
  using PackFn = void (*)(short*, int, int, FILE*);
  PackFn pack = nullptr;
  Ccp4Packer() {
    if (void* h = load_private("libccp4c.so.0")) {
      pack = reinterpret_cast<PackFn>(dlsym(h, "pack_wordimage_copen"));
    }
  }
  // Appends the packed image (size line and stream) to `path`, after `prefix`.
  bool write(const std::string& path, const std::vector<uint8_t>& prefix, std::vector<short> img,
             int nx, int ny) const {
    if (pack == nullptr) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fwrite(prefix.data(), 1, prefix.size(), f);
    pack(img.data(), nx, ny, f);
    return std::fclose(f) == 0;
  }
};

// CBFlib's readers of the image plate formats: pixels (x fastest) or an
// empty vector when the file is not read.
struct CbfImageReaders {
  using MakeFn = img_handle (*)();
  using ReadFn = int (*)(img_handle, const char*);
  using FreeFn = int (*)(img_handle);
  MakeFn make = nullptr;
  ReadFn mar345 = nullptr;
  ReadFn mar300 = nullptr;
  FreeFn release = nullptr;
  CbfImageReaders() {
    if (void* h = load_private("libcbf.so.1")) {
      make = reinterpret_cast<MakeFn>(dlsym(h, "img_make_handle"));
      mar345 = reinterpret_cast<ReadFn>(dlsym(h, "img_read_mar345"));
      mar300 = reinterpret_cast<ReadFn>(dlsym(h, "img_read_mar300"));
      release = reinterpret_cast<FreeFn>(dlsym(h, "img_free_handle"));
    }
  }
  bool ok() const { return make && mar345 && mar300 && release; }
  std::vector<int32_t> read(ReadFn fn, const std::string& path, int& nx, int& ny) const {
    std::vector<int32_t> px;
    img_handle img = make();
    if (fn(img, path.c_str()) == 0) {
      nx = img_columns(img);
      ny = img_rows(img);
      px.assign(img->image, img->image + static_cast<size_t>(nx) * ny);
    }
    release(img);
    return px;
  }
};

}  // namespace zirp::test
