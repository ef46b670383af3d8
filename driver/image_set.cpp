// Image set (see image_set.hpp): the image list, the image count and the
// first image's header; then the derived parameters.
#include "driver/image_set.hpp"

#include <filesystem>
#include <span>
#include <system_error>
#include <unordered_map>

#include "driver/derived_parameters.hpp"
#include "driver/keyword_table.hpp"
#include "image/expand_image.hpp"
#include "image/generic_plugin.hpp"
#include "image/getfrm.hpp"
#include "image/image_types.hpp"
#include "lib/edit_format.hpp"
#include "lib/file_exists.hpp"
#include "lib/free_read.hpp"
#include "lib/same_file.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"
#include "worker/image_list.hpp"
#include "worker/name_template.hpp"

namespace zirp {
namespace {

constexpr std::string_view kUndefinedDirectory =
    " !!! ERROR !!! UNDEFINED OR INVALID \"IMAGE_DIRECTORY=\"";
constexpr std::string_view kListUnreadable =
    " !!! ERROR !!! CANNOT OPEN OR READ LIST OF DATA IMAGES";
constexpr std::string_view kShotNumbersUnwritable =
    " !!! ERROR !!! CANNOT WRITE \"SHOTNUMBERS\"";
constexpr std::string_view kCannotAccess = " !!! ERROR !!! Cannot access file: ";
constexpr std::string_view kNoLibrary1 = " !!! ERROR !!! generic library is specified but";
constexpr std::string_view kNoLibrary2 = " file does not exist";
constexpr std::string_view kNoPixelCount =
    " !!! ERROR !!! CANNOT DETERMINE NUMBER OF DETECTOR PIXELS";
constexpr std::string_view kGivePixelCount =
    "               PLEASE SPECIFY VALUES FOR NX= and NY=";
constexpr std::string_view kWrongPixelCount =
    " !!! ERROR !!! INCORRECT SPECIFICATION OF NX= or NY=";
constexpr std::string_view kNoPixelSize =
    " !!! ERROR !!! CANNOT DETERMINE SIZE OF DETECTOR PIXELS";
constexpr std::string_view kGivePixelSize =
    "               PLEASE SPECIFY VALUES FOR QX= and QY=";
constexpr std::string_view kShotNumbersTaken =
    " IMAGE NUMBERS TAKEN FROM THE EXISTING FILE \"SHOTNUMBERS\";"
    " DATA_RANGE= AND EXCLUDE_DATA_RANGE= NOT USED";
constexpr std::string_view kShotNumbersHint =
    " (DELETE \"SHOTNUMBERS\" TO PROCESS ANOTHER DATA RANGE)";
constexpr std::string_view kGeneric = "GENERIC";

// The "Cannot access file" layout: an empty line, then the message with
// the name.
ParseStatus cannot_access(std::string_view name) {
  ParseStatus st;
  st.lines.emplace_back();
  st.lines.push_back(std::string(kCannotAccess) + std::string(trim_right(name)));
  return st;
}

// A template source's list: SHOTNUMBERS, taken as it is when it exists,
// else written from the data range.
ParseStatus template_list(InputParameters& par, int unit) {
  const std::string list(kShotNumbers);
  par.IMAGE_LIST = list;
  if (file_exists(list)) {
    out_line(kShotNumbersTaken);
    out_line(kShotNumbersHint);
    return {};
  }
  const int32_t first = par.DATA_RANGE[0];
  const int32_t last = par.DATA_RANGE[1];
  if (first < 1 || last < first) return parse_error({kUnspecifiedImages.text});
  if (getnam(last, par.IMAGE_DIRECTORY).empty()) return parse_error({kUndefinedDirectory});
  if (!write_shot_numbers(list, unit, first, last, par.EXCLUDE_DATA_RANGE))
    return parse_error({kShotNumbersUnwritable});
  return {};
}

// The first image's name from the first list entry. False when a template
// source's entry is not a number; the name is empty when the number cannot
// be written into the template.
bool first_image_name(const InputParameters& par, ImageSource source, std::string_view entry,
                      std::string& name) {
  name.clear();
  if (source != ImageSource::Template) {
    name = trim_right(par.IMAGE_DIRECTORY);
    name.append(entry);
    return true;
  }
  int32_t number = -1;
  ListReader r(entry);
  if (r.get(number) != ReadStatus::Ok) return false;
  name = getnam(number, par.IMAGE_DIRECTORY);
  return true;
}

// The first list entry that names the same image as an earlier entry. With
// a directory the entries are compared as files (lib/same_file.hpp: other
// spellings and links of one file are one image, and so are two spellings
// of a name not yet created), with a template as image numbers ("5" and
// "005" are one image).
class RepeatedImage {
 public:
  RepeatedImage(const InputParameters& par, ImageSource source)
      : directory_(trim_right(par.IMAGE_DIRECTORY)),
        numbers_only_(source == ImageSource::Template) {}

  void see(std::string_view entry, int32_t line) {
    if (again_ != 0) return;
    int32_t first = 0;
    if (numbers_only_) {
      int32_t number = 0;
      ListReader r(entry);
      if (r.get(number) != ReadStatus::Ok) return;  // no image number: not compared
      first = numbers_.try_emplace(number, line).first->second;
    } else {
      first = files_.try_emplace(file_identity(directory_ + std::string(entry)), line)
                  .first->second;
    }
    if (first == line) return;
    entry_ = entry;
    first_ = first;
    again_ = line;
  }

  // The error naming the entry and both lines; ok when no image is repeated.
  ParseStatus status(std::string_view list) const {
    if (again_ == 0) return {};
    return error_line("IMAGE " + entry_ + " LISTED TWICE IN " + std::string(list) + " (LINES " +
                      std::to_string(first_) + " AND " + std::to_string(again_) + ")");
  }

 private:
  std::string directory_;
  bool numbers_only_;
  std::unordered_map<FileIdentity, int32_t, FileIdentityHash> files_;
  std::unordered_map<int32_t, int32_t> numbers_;
  std::string entry_;
  int32_t first_ = 0;
  int32_t again_ = 0;
};

// Removes the scratch file when the first image is done with, whatever the
// outcome, so that neither a decompressed copy nor a half-written one is
// left behind. The name itself is removed; a link is not followed.
struct ScratchRemover {
  ScratchRemover() = default;
  ScratchRemover(const ScratchRemover&) = delete;
  ScratchRemover& operator=(const ScratchRemover&) = delete;
  ~ScratchRemover() {
    std::error_code ec;
    std::filesystem::remove(std::string(kParserScratch), ec);
  }
};

// The first image: looked up once, its header read; what was not given is
// taken from it, then tested.
ParseStatus first_image_header(InputParameters& par, const std::string& name, int unit) {
  const ScratchRemover scratch;
  std::string actual;
  if (expandimage(0, name, kParserScratch, actual) != 0) return cannot_access(name);
  if (generic_data_plugin::has_library()) {
    if (!file_exists(generic_data_plugin::library()))
      return ParseStatus{{fmt::list(kNoLibrary1, kNoLibrary2)}};
    par.IMGFORMAT = format_word(kGeneric);
  }
  std::string format = par.IMGFORMAT;
  ImageHeader header;
  const int idiag = par.TEST > 1 ? 1 : 0;
  const int32_t ier = getfrm(idiag, unit, actual, std::span<int32_t>{}, format, header);
  if (ier != kImageOk) return cannot_access(name);

  if (is_blank(par.IMGFORMAT)) par.IMGFORMAT = format;
  if (par.NX < 1) par.NX = header.nx;
  if (par.NY < 1) par.NY = header.ny;
  if (par.QX <= 0.0f) par.QX = header.qx;
  if (par.QY <= 0.0f) par.QY = header.qy;

  if (par.NX < 1 || par.NY < 1) return parse_error({kNoPixelCount, kGivePixelCount});
  if ((header.nx > 0 && par.NX != header.nx) || (header.ny > 0 && par.NY != header.ny))
    return parse_error({kWrongPixelCount});
  if (par.QX <= 0.0f || par.QY <= 0.0f) return parse_error({kNoPixelSize, kGivePixelSize});
  return {};
}

}  // namespace

ParseStatus image_set(InputParameters& par, const KeywordMarks& marks, int unit) {
  par.NIMG = 0;
  par.NAMLEN = 0;
  if (marks.source == ImageSource::None) return parse_error({kUndefinedDirectory});
  if (marks.source == ImageSource::Template) {
    if (ParseStatus st = template_list(par, unit); !st.ok()) return st;
  }

  ImageListSummary list;
  RepeatedImage repeated(par, marks.source);
  if (par.IMAGE_LIST.empty() ||
      !read_image_list(par.IMAGE_LIST, unit, list,
                       [&repeated](std::string_view entry, int32_t line) {
                         repeated.see(entry, line);
                       }))
    return parse_error({kListUnreadable});
  if (ParseStatus st = repeated.status(par.IMAGE_LIST); !st.ok()) return st;
  std::string first_name;
  if (list.NIMG > 0 && !first_image_name(par, marks.source, list.first_entry, first_name))
    return parse_error({kListUnreadable});
  par.NIMG = list.NIMG;
  par.NAMLEN = list.NAMLEN;
  if (par.NIMG < 1) return parse_error({kUnspecifiedImages.text});
  if (is_blank(first_name)) return parse_error({kUndefinedDirectory});

  if (ParseStatus st = first_image_header(par, first_name, unit); !st.ok()) return st;
  return derive_parameters(par, marks);
}

}  // namespace zirp
