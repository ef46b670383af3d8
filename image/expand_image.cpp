// Image file lookup and decompression. Looks: stop file first, then a
// ".h5" name is taken as it stands, else the suffix table in order. The
// outside commands are started with an argument vector:
//   .Z .z .gz   gunzip -f  < name > scratch
//   .bz2        bunzip2 -f < name > scratch
//   .xz         unxz -f    < name > scratch
//   .h5         H5ToKvo PREFIXmaster.h5 NNNNNN scratch
// where NNNNNN are the six characters before ".h5" and PREFIX those before;
// a file name that begins with "-" is passed as "./-...", never as an option.
#include "image/expand_image.hpp"

#include <array>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

#include "image/generic_plugin.hpp"
#include "image/outside_command.hpp"
#include "lib/file_exists.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

constexpr std::array<std::string_view, 6> kSuffixes = {"", ".Z", ".z", ".gz", ".bz2", ".xz"};

struct Decompressor {
  std::string_view ending;
  std::string_view program;
};
constexpr std::array<Decompressor, 5> kDecompressors = {{
    {".Z", "gunzip"}, {".z", "gunzip"}, {".gz", "gunzip"}, {".bz2", "bunzip2"}, {".xz", "unxz"}}};

constexpr std::string_view kHdf5Ending = ".h5";
constexpr size_t kImageNumberLength = 6;

// Runs the command that writes a plain copy of `found` into `scratch`.
// 0 when the command succeeded and the copy exists; -1 otherwise; +1 when
// the ending names no command.
int32_t make_plain_copy(const std::string& found, const std::string& scratch) {
  std::vector<std::string> argv;
  std::string input;
  std::string_view f = found;
  for (const Decompressor& d : kDecompressors) {
    if (f.ends_with(d.ending)) {
      argv = {std::string(d.program), "-f"};
      input = found;
      break;
    }
  }
  if (argv.empty() && f.ends_with(kHdf5Ending)) {
    if (f.size() < kHdf5Ending.size() + kImageNumberLength) return -1;
    std::string_view stem = f.substr(0, f.size() - kHdf5Ending.size());
    std::string_view prefix = stem.substr(0, stem.size() - kImageNumberLength);
    std::string_view number = stem.substr(stem.size() - kImageNumberLength);
    argv = {"H5ToKvo", file_argument(std::string(prefix) + "master.h5"), std::string(number),
            file_argument(scratch)};
  }
  if (argv.empty()) return 1;
  if (scratch.empty()) return -1;
  ::unlink(scratch.c_str());
  bool ok = run_outside_command(argv, input, input.empty() ? std::string() : scratch);
  return ok && file_exists(scratch) ? 0 : -1;
}

// One look: `actnam` := the name itself when it ends in ".h5", else the
// first name + suffix of the table that exists (the last one tried when
// none does). True when a name was taken.
bool look_once(std::string_view base, std::string& actnam) {
  actnam.assign(base);
  if (base.ends_with(kHdf5Ending)) return true;
  for (std::string_view suffix : kSuffixes) {
    actnam.assign(base);
    actnam.append(suffix);
    if (file_exists(actnam)) return true;
  }
  return false;
}

}  // namespace

std::string image_file_of(std::string_view name) {
  const std::string_view base = trim(name);
  std::string found;
  if (base.empty() || !look_once(base, found)) found.clear();
  return found;
}

int32_t expandimage(int32_t nwait, std::string_view name, std::string_view tmpnam,
                    std::string& actnam, const LookupSleep& sleep_one_second) {
  actnam.clear();
  const std::string_view base = trim(name);
  if (base.empty()) return -1;

  bool found = false;
  for (int32_t look = 0;; ++look) {
    if (file_exists("stop")) return -1;
    found = look_once(base, actnam);
    if (found || look >= nwait) break;
    if (sleep_one_second) {
      sleep_one_second();
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  if (!found) return -1;
  if (generic_data_plugin::has_library()) return 0;

  const std::string scratch(trim(tmpnam));
  int32_t copy = make_plain_copy(actnam, scratch);
  if (copy < 0) return -1;
  if (copy == 0) actnam = scratch;
  return 0;
}

void remove_scratch_file(std::string_view tmpnam) {
  const std::string scratch(trim(tmpnam));
  if (!scratch.empty()) ::unlink(scratch.c_str());
}

}  // namespace zirp
