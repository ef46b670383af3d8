// The include order of the production folders: every `#include "..."`
// names a header of the file's own folder or of a folder below it,
//   lib <- image <- worker <- step folders <- driver
// with the step folders (calibration, filter, spots, indexing, integration,
// scaling) side by side, none including another, and tools using lib,
// image and worker only. tests/ and bench/ are not production folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 6> kStepFolders = {
    "calibration", "filter", "spots", "indexing", "integration", "scaling"};

bool is_step(std::string_view folder) {
  return std::find(kStepFolders.begin(), kStepFolders.end(), folder) != kStepFolders.end();
}

// Whether a file of `folder` may include a header of `target`.
bool may_include(std::string_view folder, std::string_view target) {
  if (target == folder) return true;
  const bool base = target == "lib" || target == "image" || target == "worker";
  if (folder == "lib") return false;
  if (folder == "image") return target == "lib";
  if (folder == "worker") return target == "lib" || target == "image";
  if (folder == "tools") return base;
  if (is_step(folder)) return base;
  if (folder == "driver") return base || is_step(target);
  return false;
}

// The folder an include names: its first path component; an include
// without a folder is one of the file's own folder.
std::string target_folder(const std::string& included, std::string_view folder) {
  const size_t slash = included.find('/');
  return slash == std::string::npos ? std::string(folder) : included.substr(0, slash);
}

// The upward or sideways includes of one source text, as "file:line: text".
std::vector<std::string> wrong_includes(std::string_view folder, const std::string& file,
                                        std::istream& text) {
  static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> wrong;
  std::string line;
  for (int number = 1; std::getline(text, line); ++number) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '#') continue;
    std::smatch m;
    if (std::regex_search(line, m, include) &&
        !may_include(folder, target_folder(m[1].str(), folder))) {
      wrong.push_back(file + ":" + std::to_string(number) + ": " + line);
    }
  }
  return wrong;
}

constexpr std::array<std::string_view, 11> kProductionFolders = {
    "lib",         "image",       "worker",  "calibration", "filter", "spots",
    "indexing",    "integration", "scaling", "tools",       "driver"};

TEST(IncludeOrder, ProductionFoldersIncludeDownwardOnly) {
  const fs::path top(ZIRP_SOURCE_DIR);
  std::vector<std::string> wrong;
  size_t files = 0;
  for (std::string_view folder : kProductionFolders) {
    for (const auto& e : fs::recursive_directory_iterator(top / folder)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".c")) {
        continue;
      }
      ++files;
      std::ifstream in(e.path());
      const std::vector<std::string> w =
          wrong_includes(folder, fs::relative(e.path(), top).string(), in);
      wrong.insert(wrong.end(), w.begin(), w.end());
    }
  }
  EXPECT_GT(files, 0u) << "no sources found below " << top;
  std::string list;
  for (const std::string& w : wrong) list += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << "includes against lib <- image <- worker <- steps <- driver "
                                "(tools: lib, image, worker):"
                             << list;
}

// The check itself: each line in a file of the given folder, and whether
// it is refused.
TEST(IncludeOrder, RefusesUpwardAndSidewaysIncludes) {
  struct Case {
    std::string_view folder;
    std::string line;
    bool refused;
  };
  const Case cases[] = {
      {"worker", "#include \"driver/name_template.hpp\"", true},
      {"worker", "#include \"filter/filter.hpp\"", true},
      {"lib", "#include \"image/getfrm.hpp\"", true},
      {"image", "#include \"worker/job_files.hpp\"", true},
      {"filter", "#include \"spots/colspot.hpp\"", true},
      {"scaling", "  #  include \"driver/kvo.hpp\"  // spaced", true},
      {"tools", "#include \"filter/filter.hpp\"", true},
      {"tools", "#include \"driver/image_set.hpp\"", true},
      {"calibration", "#include \"tools/point_map.hpp\"", true},
      {"driver", "#include \"tests/support/scratch_dir.hpp\"", true},
      {"driver", "#include \"filter/filter_parameters.hpp\"", false},
      {"indexing", "#include \"worker/parameter_file.hpp\"", false},
      {"indexing", "#include \"indexing/zoduva.hpp\"", false},
      {"tools", "#include \"worker/name_template.hpp\"", false},
      {"image", "#include \"lib/fatal.hpp\"", false},
      {"filter", "#include \"local.hpp\"", false},
      {"driver", "#include <vector>", false},
      {"worker", "// #include \"driver/kvo.hpp\" in a comment line", false},
  };
  for (const Case& c : cases) {
    std::istringstream text("// first line\n" + c.line + "\n");
    const std::vector<std::string> w = wrong_includes(c.folder, "x.cpp", text);
    EXPECT_EQ(w.size(), c.refused ? 1u : 0u) << c.folder << ": " << c.line;
    if (c.refused && w.size() == 1) {
      EXPECT_TRUE(w[0].starts_with("x.cpp:2: ")) << w[0];
    }
  }
}

}  // namespace
