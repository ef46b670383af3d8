// Lines of INTEGRATE.HKL (see integrate_hkl.hpp).
//
// A reflection line is read in place: plain blank-separated items through
// std::from_chars, anything else through the free-format reader, with the
// same rules.
#include "worker/integrate_hkl.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "lib/edit_format.hpp"
#include "lib/text_fields.hpp"
#include "lib/text_file.hpp"

namespace zirp {
namespace {

// The text after the keyword `kw` in `line`; false when it is absent.
bool after(std::string_view line, std::string_view kw, std::string_view& rest) {
  // The keyword may stand anywhere in the line and its first occurrence counts. The keywords
  // therefore carry a leading "!" or blank where a longer keyword could end in the same letters.
  const size_t at = line.find(kw);
  if (at == std::string_view::npos) return false;
  rest = line.substr(at + kw.size());
  return true;
}

// The values after keyword `kw`, when `line` holds it.
template <class... Ts>
bool keyword_values(std::string_view line, std::string_view kw, Ts&... xs) {
  std::string_view v;
  // An absent keyword counts as success and leaves the variables as they were; false means that
  // the keyword is there but its values cannot be read. Callers can therefore try every keyword on
  // every line.
  return !after(line, kw, v) || read_list(v, xs...) == ReadStatus::Ok;
}

constexpr std::array<std::pair<std::string_view, HklSegmentKey>, 5> kSegmentKeys{{
    {" DIRECTION_OF_SEGMENT_X-AXIS=", HklSegmentKey::XAxis},
    {" DIRECTION_OF_SEGMENT_Y-AXIS=", HklSegmentKey::YAxis},
    {" SEGMENT_ORGX=", HklSegmentKey::Orgx},
    {" SEGMENT_ORGY=", HklSegmentKey::Orgy},
    {" SEGMENT_DISTANCE=", HklSegmentKey::Distance},
}};
// The "=" right after SEGMENT keeps this from matching " SEGMENT_ORGX=" and the other segment
// keywords.
constexpr std::string_view kSegmentRange = " SEGMENT=";

bool fast_int(std::string_view t, int32_t& v) {
  // The quick result counts only when the whole item was used up. "+5", for example, is refused by
  // from_chars and goes on to parse_int.
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return true;
  return parse_int(t, v);
}

bool fast_real(std::string_view t, float& v) {
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars also accepts "inf" and "nan", so a fully read item must still prove finite. Items
  // it cannot use up, such as "1.5D+03", and values out of range go to parse_real.
  if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return std::isfinite(v);
  return parse_real(t, v);
}

}  // namespace

void write_hkl_header(TextWriter& out, const HklRun& run, std::span<const HklSegment> segments,
                      std::span<const ImageResult> images) {
  out.line("!" + std::string(kIntegrateFileName) + "    DATE=" + fmt::A(run.date, 11));
  out.line(std::string(kHklGeneratedBy) + "  (VERSION " + std::string(trim_right(run.version)) + ")");
  out.line("!IMAGE_DIRECTORY=" + std::string(trim_right(run.IMAGE_DIRECTORY)));
  out.line(fmt::format("('!NUMBER_OF_IMAGES=',I9,'   NUMBER_OF_REFLECTION_RECORDS=',I9)",
                       run.images, run.reflections));
  out.line(fmt::format("('!SPACE_GROUP_NUMBER=',I5)", run.SPACE_GROUP_NUMBER));
  out.line(fmt::format("('!OSCILLATION_RANGE=',F10.6)", run.OSCILLATION_RANGE));
  out.line(fmt::format("('!ROTATION_AXIS=',3F10.6)", run.ROTATION_AXIS));
  out.line(fmt::format("('!FRACTION_OF_POLARIZATION=',F7.3)", run.FRACTION_OF_POLARIZATION));
  out.line(fmt::format("('!POLARIZATION_PLANE_NORMAL=',3F8.4)", run.POLARIZATION_PLANE_NORMAL));
  out.line("!DETECTOR=" + std::string(trim_right(run.DETECTOR)));
  out.line(fmt::format("('!NX=',I6,'  NY=',I6,'    QX=',F10.6,'  QY=',F10.6)", run.NX, run.NY,
                       run.QX, run.QY));
  out.line(fmt::format("('!NUMBER_OF_DETECTOR_SEGMENTS=',I6)", run.NSEG));
  out.line(fmt::format("('!DIRECTION_OF_DETECTOR_X-AXIS=',3F10.6)", run.x_axis));
  out.line(fmt::format("('!DIRECTION_OF_DETECTOR_Y-AXIS=',3F10.6)", run.y_axis));
  out.line(fmt::format("('!ORGX=',F8.1,'  ORGY=',F8.1,'  DETECTOR_DISTANCE=',F10.3)", run.ORGX,
                       run.ORGY, run.F));

  // The pixel range opens each segment's block, so a reader that takes the items in file order
  // meets it before the segment's axes, origin and distance.
  for (const HklSegment& s : segments) {
    out.line(fmt::format("('! SEGMENT=',2I6,2X,2I6)", s.range));
    // The blank before each segment keyword is part of the text that kSegmentKeys and
    // kSegmentRange search for; without it the reader would not find the item.
    out.line(fmt::format("('!  DIRECTION_OF_SEGMENT_X-AXIS=',3F10.6)", s.x_axis));
    out.line(fmt::format("('!  DIRECTION_OF_SEGMENT_Y-AXIS=',3F10.6)", s.y_axis));
    out.line(
        fmt::format("('!  SEGMENT_ORGX=',F8.1,'  SEGMENT_ORGY=',F8.1,'  SEGMENT_DISTANCE=',F10.3)",
                    s.ORGX, s.ORGY, s.F));
  }

  // Built once and used for each image. The name comes last with a plain A, so its length does not
  // shift another column.
  const fmt::Format name_line("('! ',I8,'  ',A)");
  out.line("! ");
  out.line(std::string(kHklImageNames) + " :: Image#, file_name");
  for (size_t i = 0; i < images.size(); ++i) {
    // Images are numbered by their place in the span, from 1, here and in the two tables below.
    out.line(name_line(i + 1, trim_right(images[i].name)));
  }

  // After the image number, 4F9.5 takes the wavelength and the three beam components, 3(2X,3F10.3)
  // the nine basis components and 3F10.2 the origin and distance: 16 values, in the order
  // read_hkl_parameter_line expects.
  const fmt::Format parameter_line("('! ',I8,4F9.5,3(2X,3F10.3),3F10.2)");
  out.line("! ");
  out.line(std::string(kHklDiffractionParameters) +
           " :: Image#, wavelength, incident_beam, basis_vectors{a,b,c}, "
           "detector_origin{ORGX,ORGY,F}");
  for (size_t i = 0; i < images.size(); ++i) {
    const ImageGeometry& g = images[i].geometry;
    out.line(parameter_line(i + 1, g.wavelength, g.beam, g.basis, g.ORGX, g.ORGY, g.F));
  }

  // The seven integer columns are the image number and the six control counts; the six ES columns
  // are the profile parameters. read_hkl_control_line reads the same 13 values.
  const fmt::Format control_line("('! ',2I8,I10,I9,I7,I7,I6,6ES10.2)");
  out.line("! ");
  out.line(std::string(kHklImageControl) +
           " :: Image#, #reflections, #background_pixels, #spot_pixels, "
           "#strong_spots, #spot_profiles, #overloaded, profile_parameters");
  for (size_t i = 0; i < images.size(); ++i) {
    out.line(control_line(i + 1, images[i].control, images[i].profile));
  }

  // The count and order of items stated here must stay in step with HklReflectionLine, which
  // writes them, and with read_hkl_reflection, which splits a line into 14 items.
  out.line("!NUMBER_OF_ITEMS_IN_EACH_REFLECTION_RECORD=14");
  out.line("!H,K,L,ISEG,MAXC,IOBS,SIGMA,POBS,XOBS,YOBS,XCAL,YCAL,Q,Image#");
  out.line("!Items are separated by a blank and can be read in free-format");
  out.line(kEndOfHeader);
}

HklReflectionLine::HklReflectionLine()
    : index_("(I7)", "(I0)"),
      segment_("(I6)", "(I0)"),
      maxc_("(I10)", "(I0)"),
      intensity_("(ES11.3)", "(ES0.3)"),
      fraction_("(F10.4)", "(F0.4)"),
      position_("(F10.1)", "(F0.1)"),
      image_("(I8)", "(I0)") {}

// Formats all items into one buffer and then squeezes the blanks into another. The returned
// reference is to a member that the next call overwrites, so the text must be used or copied
// before then.
const std::string& HklReflectionLine::operator()(const IntegratedReflection& r, int32_t image) {
  std::string& f = fields_;
  f.clear();
  index_.put(f, r.H);
  index_.put(f, r.K);
  index_.put(f, r.L);
  segment_.put(f, r.ISEG);
  maxc_.put(f, r.MAXC);
  intensity_.put(f, r.IOBS);
  intensity_.put(f, r.SIGMA);
  fraction_.put(f, r.POBS);
  position_.put(f, r.XOBS);
  position_.put(f, r.YOBS);
  position_.put(f, r.XCAL);
  position_.put(f, r.YCAL);
  intensity_.put(f, r.Q);
  image_.put(f, image);
  // Squeeze: one leading blank, single blanks between items, one at the end.
  line_.assign(1, ' ');
  // A blank is dropped when the line already ends in one. The blank put in first makes back()
  // valid from the start and swallows the padding of the first item: "      1     -2" becomes " 1
  // -2".
  for (char c : f) {
    if (c != ' ' || line_.back() != ' ') line_.push_back(c);
  }
  if (line_.back() != ' ') line_.push_back(' ');
  return line_;
}

bool read_hkl_run_line(std::string_view line, HklRun& run) {
  std::string_view v;
  if (after(line, "!IMAGE_DIRECTORY=", v)) run.IMAGE_DIRECTORY = std::string(first_word(v));
  // Seeded with the present count, so that the assignment after the chain puts it back when the
  // line has no such keyword.
  auto records = static_cast<int32_t>(run.reflections);
  // The chain stops at the first keyword whose value cannot be read; members set before it keep
  // their new values, so a false result can leave run partly updated.
  const bool ok = keyword_values(line, kHklImageCountKey, run.images) &&
                  keyword_values(line, "NUMBER_OF_REFLECTION_RECORDS=", records) &&
                  keyword_values(line, "!SPACE_GROUP_NUMBER=", run.SPACE_GROUP_NUMBER) &&
                  keyword_values(line, "!OSCILLATION_RANGE=", run.OSCILLATION_RANGE) &&
                  keyword_values(line, "!ROTATION_AXIS=", run.ROTATION_AXIS[0],
                                 run.ROTATION_AXIS[1], run.ROTATION_AXIS[2]) &&
                  keyword_values(line, "!FRACTION_OF_POLARIZATION=",
                                 run.FRACTION_OF_POLARIZATION) &&
                  keyword_values(line, "!POLARIZATION_PLANE_NORMAL=",
                                 run.POLARIZATION_PLANE_NORMAL[0],
                                 run.POLARIZATION_PLANE_NORMAL[1],
                                 run.POLARIZATION_PLANE_NORMAL[2]);
  run.reflections = records;
  // NX, NY, QX and QY share one written line, so each is looked up separately in it.
  return ok && keyword_values(line, kHklSegmentCountKey, run.NSEG) &&
         keyword_values(line, "!NX=", run.NX) && keyword_values(line, " NY=", run.NY) &&
         keyword_values(line, " QX=", run.QX) && keyword_values(line, " QY=", run.QY);
}

bool read_hkl_detector_line(std::string_view line, HklRun& run) {
  // The leading "!" and blank keep these keywords off the segment lines: in " SEGMENT_ORGY=" the
  // letters ORGY follow an underscore, so " ORGY=" does not match there.
  return keyword_values(line, "!ORGX=", run.ORGX) && keyword_values(line, " ORGY=", run.ORGY) &&
         keyword_values(line, " DETECTOR_DISTANCE=", run.F) &&
         keyword_values(line, "!DIRECTION_OF_DETECTOR_X-AXIS=", run.x_axis[0], run.x_axis[1],
                        run.x_axis[2]) &&
         keyword_values(line, "!DIRECTION_OF_DETECTOR_Y-AXIS=", run.y_axis[0], run.y_axis[1],
                        run.y_axis[2]);
}

// Gathers the segment items of a line and puts them in the order in which they stand there. Each
// item's text is a view into the line and runs to its end, so the line must outlive the items.
void find_hkl_segment_items(std::string_view line, std::vector<HklSegmentItem>& items) {
  std::vector<std::pair<size_t, HklSegmentItem>> found;
  // A line may hold several ranges and each one is kept; the search resumes one character after
  // the last hit. Of the other keywords only the first occurrence is taken.
  for (size_t at = line.find(kSegmentRange); at != std::string_view::npos;
       at = line.find(kSegmentRange, at + 1)) {
    found.push_back({at, {HklSegmentKey::Range, line.substr(at + kSegmentRange.size())}});
  }
  for (const auto& [kw, key] : kSegmentKeys) {
    const size_t at = line.find(kw);
    if (at != std::string_view::npos) found.push_back({at, {key, line.substr(at + kw.size())}});
  }
  // The keywords were searched in table order, not line order. No two of them can match at the
  // same position, so the order is unambiguous.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (const auto& f : found) items.push_back(f.second);
}

bool read_hkl_segment_item(const HklSegmentItem& item, HklSegment& s) {
  const std::string_view t = item.text;
  switch (item.key) {
    // The text may go on into the next keyword of the line, so each case asks for just the values
    // that belong to its key: four for a range, three for an axis, one otherwise.
    case HklSegmentKey::Range:
      return read_list(t, s.range[0], s.range[1], s.range[2], s.range[3]) == ReadStatus::Ok;
    case HklSegmentKey::XAxis:
      return read_list(t, s.x_axis[0], s.x_axis[1], s.x_axis[2]) == ReadStatus::Ok;
    case HklSegmentKey::YAxis:
      return read_list(t, s.y_axis[0], s.y_axis[1], s.y_axis[2]) == ReadStatus::Ok;
    case HklSegmentKey::Orgx:
      return read_list(t, s.ORGX) == ReadStatus::Ok;
    case HklSegmentKey::Orgy:
      return read_list(t, s.ORGY) == ReadStatus::Ok;
    case HklSegmentKey::Distance:
      // The distance is read by the return after the switch, which also gives the function a
      // result on every path.
      break;
  }
  return read_list(t, s.F) == ReadStatus::Ok;
}

bool read_hkl_name_line(std::string_view line, int32_t& i, std::string_view& name) {
  std::string_view rest;
  // The first character, the "!" of a header line, is skipped. The min keeps substr from throwing
  // on an empty line, which then fails as a missing number.
  if (!parse_int(first_word(line.substr(std::min<size_t>(line.size(), 1)), &rest), i)) return false;
  // A view into the line, to be copied if it is needed longer.
  name = first_word(rest);
  return true;
}

ReadStatus read_hkl_parameter_line(std::string_view line, int32_t& i, ImageResult& m) {
  ImageGeometry& g = m.geometry;
  // Skips the "!" as above; the 17 variables follow the columns of the parameter table, and the
  // segments of m are not touched.
  return read_list(line.substr(std::min<size_t>(line.size(), 1)), i, g.wavelength, g.beam[0],
                   g.beam[1], g.beam[2], g.basis[0], g.basis[1], g.basis[2], g.basis[3],
                   g.basis[4], g.basis[5], g.basis[6], g.basis[7], g.basis[8], g.ORGX, g.ORGY,
                   g.F);
}

ReadStatus read_hkl_control_line(std::string_view line, int32_t& i, ImageResult& m) {
  // The number and six counts, then six profile parameters, as in the control table.
  return read_list(line.substr(std::min<size_t>(line.size(), 1)), i, m.control[0], m.control[1],
                   m.control[2], m.control[3], m.control[4], m.control[5], m.profile[0],
                   m.profile[1], m.profile[2], m.profile[3], m.profile[4], m.profile[5]);
}

bool read_hkl_reflection(std::string_view line, IntegratedReflection& r, int32_t& image) {
  // Separators other than blanks, repeat counts, slashes and quotes take
  // the general free-format reader.
  if (line.find_first_of(",/*'\"\t") != std::string_view::npos) {
    // Same variables in the same order as the quick path below, so both ways give a line the same
    // meaning.
    return read_list(line, r.H, r.K, r.L, r.ISEG, r.MAXC, r.IOBS, r.SIGMA, r.POBS, r.XOBS, r.YOBS,
                     r.XCAL, r.YCAL, r.Q, image) == ReadStatus::Ok;
  }
  std::array<std::string_view, 14> item;
  size_t pos = 0;
  for (auto& it : item) {
    const size_t b = line.find_first_not_of(' ', pos);
    // Fewer than 14 items make the line unreadable; text after the fourteenth is ignored.
    if (b == std::string_view::npos) return false;
    size_t e = line.find(' ', b);
    if (e == std::string_view::npos) e = line.size();
    it = line.substr(b, e - b);
    pos = e;
  }
  // Items are converted from left to right up to the first failure, so after false the reflection
  // may be a mix of new and old values and must not be used.
  return fast_int(item[0], r.H) && fast_int(item[1], r.K) && fast_int(item[2], r.L) &&
         fast_int(item[3], r.ISEG) && fast_int(item[4], r.MAXC) && fast_real(item[5], r.IOBS) &&
         fast_real(item[6], r.SIGMA) && fast_real(item[7], r.POBS) &&
         fast_real(item[8], r.XOBS) && fast_real(item[9], r.YOBS) && fast_real(item[10], r.XCAL) &&
         fast_real(item[11], r.YCAL) && fast_real(item[12], r.Q) && fast_int(item[13], image);
}

}  // namespace zirp
