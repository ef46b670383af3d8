// Test helper: a text split into its lines (without the line ends), for
// tests that compare listings, job files and program output line by line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace zirp::test_support {

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

}  // namespace zirp::test_support
