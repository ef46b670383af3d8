// Test helper shared by all test programs: a fresh folder under the system's
// temporary directory, removed with everything in it when the object ends;
// optionally the working directory while the object lives.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zirp::test {

class ScratchDir {
 public:
  explicit ScratchDir(bool enter = false) : old_(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zirp_test_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
    if (enter) {
      std::filesystem::current_path(path_);
      entered_ = true;
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    if (entered_) std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path old_;
  std::filesystem::path path_;
  bool entered_ = false;
};

}  // namespace zirp::test
