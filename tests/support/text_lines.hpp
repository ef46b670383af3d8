// Test helper: a text split into its lines (without the line ends), for
// tests that compare listings, job files and program output line by line.
#pragma once

#include <concepts>
#include <filesystem>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace zirp::test {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// A path is not a text: read the file first (read_file, whole_files.hpp).
template <class T>
  requires std::same_as<std::remove_cvref_t<T>, std::filesystem::path>
std::vector<std::string> lines_of(T&&) = delete;

}  // namespace zirp::test
