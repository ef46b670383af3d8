// Worker-step listing header and timing table (see step_listing.hpp).
#include "driver/step_listing.hpp"

#include <cmath>

#include "lib/text_fields.hpp"
#include "lib/edit_format.hpp"

namespace zirp {
namespace {

// Appends one line: the text and a newline.
void line(std::string& piece, std::string_view text) {
  // The newline belongs to the text itself, so finished pieces can be put one after another
  // without a separator.
  piece.append(text);
  piece.push_back('\n');
}

// The eleven lines that every worker step's header begins with.
std::string common_head(const HeaderContext& c, std::string_view step, std::string_view dashes) {
  const InputParameters& p = c.par;
  std::string s;
  line(s, "");
  // The version text is padded with blanks to 40 characters; trimming them puts the closing
  // bracket right behind it. The date keeps its fixed 11 columns.
  line(s, " ***** " + std::string(step) + " ***** (VERSION " +
              std::string(trim_right(c.banner_version)) + ")  " + fmt::A(c.date, 11));
  line(s, "");
  line(s, " INPUT PARAMETER VALUES");
  line(s, dashes);
  // The requested limits come from the parameter set and the numbers in use from c.plan. Both are
  // printed, because a request of 0 alone would not tell what was chosen.
  line(s, fmt::format("(' MAXIMUM_NUMBER_OF_PROCESSORS=',I4,'  (0: automatic choice of OpenMP "
                      "threads)')",
                      p.MAXIMUM_NUMBER_OF_PROCESSORS));
  line(s, fmt::format("(' number of OpenMP threads used',I4)", c.plan.NTHREADS));
  line(s, fmt::format("(' MAXIMUM_NUMBER_OF_JOBS=',I4,'  (0:automatic choice of forked main "
                      "tasks)')",
                      p.MAXIMUM_NUMBER_OF_JOBS));
  line(s, " number of forked " + std::string(step) + " tasks " + fmt::I(c.plan.NJOBS, 3));
  line(s, " CLUSTER_NODES=" + std::string(trim_right(p.CLUSTER_NODES)));
  line(s, " IMAGE_DIRECTORY=" + std::string(trim_right(p.IMAGE_DIRECTORY)));
  return s;
}

constexpr std::string_view kDashes = " ----------------------";
// INTEGRATE has a longer rule than the other steps, so common_head takes the rule as an argument.
constexpr std::string_view kIntegrateDashes = " ------------------------";

// Shared by FILTER, COLSPOT and ZODUVA; INTEGRATE prints the same number under a text of its own.
std::string image_count(const InputParameters& p) {
  return fmt::format("(' NUMBER OF IMAGES=',I8)", p.NIMG);
}

std::string box_sizes(const InputParameters& p) {
  return fmt::format("(' NBX=',I4,'   NBY=',I4)", p.NBX, p.NBY);
}

// One line per excluded resolution range.
void excluded_ranges(std::vector<std::string>& pieces, const InputParameters& p) {
  // Each range is a piece of its own and brings its own newline, since it does not pass through
  // line(). Without ranges nothing is added, not even a blank line.
  for (const auto& r : p.EXCLUDE_RESOLUTION_RANGE) {
    pieces.push_back(fmt::format("(' EXCLUDE_RESOLUTION_RANGE= ',2F10.3)", r) + "\n");
  }
}

// Nearest integer, halves away from zero, within what a listing field can
// show at all (a larger value prints as asterisks either way).
int64_t nearest(float v) {
  // The bound is far inside the range of int64_t, so the cast below is defined even for infinite
  // input. For example 12.5 gives 13, -2.5 gives -3 and infinity gives 1e15.
  constexpr double kBound = 1e15;
  const double r = std::round(static_cast<double>(v));
  // NaN needs its own test: fmin returns the other argument when one is NaN, so without the test a
  // NaN would come out as kBound instead of 0.
  return static_cast<int64_t>(std::isnan(r) ? 0.0 : std::fmax(-kBound, std::fmin(kBound, r)));
}

}  // namespace

// The first piece holds the fixed lines and ends with a blank line, which stays even when no
// untrusted area follows. After it come one piece per ellipse, then per rectangle, then per
// quadrilateral.
std::vector<std::string> filter_header(const HeaderContext& c) {
  const InputParameters& p = c.par;
  std::string s = common_head(c, "FILTER", kDashes);
  line(s, image_count(p));
  line(s, fmt::format("(' SEKUNDE=',I5)", p.SECONDS));
  line(s, fmt::format("(' MINIMUM_VALID_PIXEL_VALUE=',I5)", p.MINIMUM_VALID_PIXEL_VALUE));
  line(s, fmt::format("(' GFRACT=',F6.3)", p.GFRACT));
  line(s, box_sizes(p));
  line(s, fmt::format("(' TRUSTED_REGION=',2F8.2)", p.TRUSTED_REGION));
  line(s, "");
  // The text of s moves into the vector here, so further fixed lines have to be added above this
  // point.
  std::vector<std::string> pieces{std::move(s)};
  for (const auto& e : p.UNTRUSTED_ELLIPSE) {
    // The repeated group 2(2F7.0,2X) takes four values, the X pair first and then the Y pair.
    pieces.push_back(
        fmt::format("(' UNTRUSTED_ELLIPSE=',2(2F7.0,2X),' (X1,X2, Y1,Y2)')", e) + "\n");
  }
  for (const auto& r : p.UNTRUSTED_RECTANGLE) {
    pieces.push_back(
        fmt::format("(' UNTRUSTED_RECTANGLE= ',2(2F7.0,2X),' (X1,X2, Y1,Y2)')", r) + "\n");
  }
  for (const auto& q : p.UNTRUSTED_QUADRILATERAL) {
    // The I6 fields take integers, so the eight coordinates are rounded first. The array has eight
    // places for four XY pairs, and q must not hold more.
    std::array<int64_t, 8> corners{};
    for (size_t i = 0; i < q.size(); ++i) corners[i] = nearest(q[i]);
    pieces.push_back(
        fmt::format("(' UNTRUSTED_QUADRILATERAL=',4(2I6,2X),' (4 XY-pairs)')", corners) + "\n");
  }
  return pieces;
}

// COLSPOT has no lists of variable length, so its whole header is a single piece.
std::vector<std::string> colspot_header(const HeaderContext& c) {
  const InputParameters& p = c.par;
  std::string s = common_head(c, "COLSPOT", kDashes);
  line(s, image_count(p));
  line(s, fmt::format("(' MINIMUM_NUMBER_OF_SPOTS=',I5)", p.MINIMUM_NUMBER_OF_SPOTS));
  line(s, fmt::format("(' MAXIMUM_NUMBER_OF_SPOTS=',I5)", p.MAXIMUM_NUMBER_OF_SPOTS));
  line(s, fmt::format("(' STRONG_PIXEL=',F10.2)", p.STRONG_PIXEL));
  line(s, fmt::format("(' MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT=',I5)",
                      p.MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT));
  line(s, box_sizes(p));
  return {std::move(s)};
}

// The corrected origin comes from the caller and is only printed here, next to the uncorrected
// ORGX and ORGY and the correction; nothing in this routine checks that the three agree.
std::vector<std::string> zoduva_header(const HeaderContext& c, float corrected_orgx,
                                       float corrected_orgy) {
  const InputParameters& p = c.par;
  std::string s = common_head(c, "ZODUVA", kDashes);
  line(s, image_count(p));
  line(s, fmt::format("(' NX=',I6,'  NY=',I6,'    QX=',F10.6,'  QY=',F10.6)", p.NX, p.NY, p.QX,
                      p.QY));
  line(s, fmt::format("(' SPACE_GROUP_NUMBER=',I5)", p.SPACE_GROUP_NUMBER));
  // The three cell lengths get two decimals and the three angles get three.
  line(s, fmt::format("(' UNIT_CELL_CONSTANTS=',3F9.2,3F8.3)", p.UNIT_CELL_CONSTANTS));
  line(s, fmt::format("(' X-RAY_WAVELENGTH=',F15.6)", p.X_RAY_WAVELENGTH));
  line(s, fmt::format("(' INCIDENT_BEAM_DIRECTION=',3F10.6)", p.INCIDENT_BEAM_DIRECTION));
  line(s, fmt::format("(' ROTATION_AXIS=',3F10.6)", p.ROTATION_AXIS));
  line(s, fmt::format("(' OSCILLATION_RANGE=',F10.4)", p.OSCILLATION_RANGE));
  line(s, fmt::format("(' MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS=',I5)",
                      p.MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS));
  // The ES form keeps four significant digits for small values: 0.00125 prints as 1.250E-03. The
  // automatic choice prints as -1.000E+00, which just fills the ten columns.
  line(s, fmt::format("(' RGRID=',ES10.3,' (rec. Angstrom; -1: automatic choice)')", p.RGRID));
  line(s, fmt::format("(' SEPMIN=',F7.1,'  CLUSTER_RADIUS=',F6.1)", p.SEPMIN, p.CLUSTER_RADIUS));
  line(s, fmt::format("(' NUMBER_OF_TESTED_BASIS_ORIENTATIONS=',I10,'  INTEGER_ERROR=',F8.3)",
                      p.NUMBER_OF_TESTED_BASIS_ORIENTATIONS, p.INTEGER_ERROR));
  line(s, fmt::format("(' INDEX_MAGNITUDE=',I4,'    INDEX_ERROR=',F8.3,'    INDEX_QUALITY=',F6.2)",
                      p.INDEX_MAGNITUDE, p.INDEX_ERROR, p.INDEX_QUALITY));
  line(s, fmt::format("(' MAXIMUM_ERROR_OF_SPOT_POSITION=',F6.1)",
                      p.MAXIMUM_ERROR_OF_SPOT_POSITION));
  line(s, fmt::format("(' MINIMUM_FRACTION_OF_INDEXED_SPOTS=',F6.2)",
                      p.MINIMUM_FRACTION_OF_INDEXED_SPOTS));
  // The fields are narrower here than in the FILTER header (2F6.2 against 2F8.2), so the two lines
  // cannot share a helper without changing a listing.
  line(s, fmt::format("(' TRUSTED_REGION=',2F6.2)", p.TRUSTED_REGION));
  line(s, fmt::format("(' INCLUDE_RESOLUTION_RANGE= ',2F10.3)", p.INCLUDE_RESOLUTION_RANGE));
  std::vector<std::string> pieces{std::move(s)};
  excluded_ranges(pieces, p);

  // The detector lines start a new string because they must follow the excluded ranges, which are
  // already separate pieces.
  std::string det;
  line(det, "");
  // ED holds the X-axis in elements 0 to 2 and the Y-axis in elements 3 to 5; each span passes
  // just the three values that its format has fields for.
  line(det, fmt::format("(' DIRECTION_OF_DETECTOR_X-AXIS=',3F10.5)",
                        std::span(p.ED).first(3)));
  line(det, fmt::format("(' DIRECTION_OF_DETECTOR_Y-AXIS=',3F10.5)",
                        std::span(p.ED).subspan(3, 3)));
  line(det, fmt::format("(' DETECTOR_DISTANCE=',F10.3)", p.DETECTOR_DISTANCE));
  line(det, fmt::format("(' ORGX=',F10.2,'  ORGY=',F10.2)", p.ORGX, p.ORGY));
  line(det, fmt::format("(' POWDER_CENTER_CORRECTION=',2F8.1,F10.5)",
                        p.POWDER_CENTER_CORRECTION));
  line(det, fmt::format("(' corrected  ORGX=',F10.2,'  ORGY=',F10.2)", corrected_orgx,
                        corrected_orgy));
  // This is the number from the parameter set, even if the loop below prints fewer segments
  // because one of its lists is shorter.
  line(det, fmt::format("(' NUMBER OF DETECTOR SEGMENTS',I4)", p.NSEG));
  pieces.push_back(std::move(det));

  // The segment data lie in five parallel lists, and the loop ends at the shortest one. With
  // NSEG=3 but only two entries in FS, two segments are printed and no list is read past its end.
  for (size_t i = 0; i < static_cast<size_t>(p.NSEG) && i < p.SEGMENT.size() &&
                     i < p.EDS.size() && i < p.ORGXS.size() && i < p.ORGYS.size() &&
                     i < p.FS.size();
       ++i) {
    std::string seg;
    line(seg, fmt::format("(' SEGMENT=',4I5,'  ! x1,x2,y1,y2 (pixel units)')", p.SEGMENT[i]));
    line(seg, fmt::format("('    SEGMENT_ORGX=',F10.2,'   SEGMENT_ORGY=',F10.2)", p.ORGXS[i],
                          p.ORGYS[i]));
    line(seg, fmt::format("('    SEGMENT_DISTANCE=',F9.2)", p.FS[i]));
    // EDS[i] is laid out like ED: the first three values are the X-axis of the segment, the next
    // three its Y-axis.
    line(seg, fmt::format("('    DIRECTION_OF_SEGMENT_X-AXIS=',3F10.6)",
                          std::span(p.EDS[i]).first(3)));
    line(seg, fmt::format("('    DIRECTION_OF_SEGMENT_Y-AXIS=',3F10.6)",
                          std::span(p.EDS[i]).subspan(3, 3)));
    pieces.push_back(std::move(seg));
  }
  return pieces;
}

std::vector<std::string> integrate_header(const HeaderContext& c) {
  const InputParameters& p = c.par;
  std::string s = common_head(c, "INTEGRATE", kIntegrateDashes);
  line(s, fmt::format("(' NUMBER OF IMAGES USED FOR INTEGRATION ',I8)", p.NIMG));
  line(s, fmt::format("(' NX=',I6,'  NY=',I6,'  QX=',F10.6,' QY=',F10.6)", p.NX, p.NY, p.QX,
                      p.QY));
  line(s, fmt::format("(' MINIMUM_VALID_PIXEL_VALUE=',I5,'   OVERLOAD=',I8)",
                      p.MINIMUM_VALID_PIXEL_VALUE, p.OVERLOAD));
  line(s, fmt::format("(' NUMBER OF DETECTOR SEGMENTS',I4)", p.NSEG));
  line(s, box_sizes(p));
  line(s, fmt::format("(' BACKGROUND_PIXEL=',F6.1,'   SIGNAL_PIXEL=',F6.1)", p.BACKGROUND_PIXEL,
                      p.SIGNAL_PIXEL));
  line(s, fmt::format("(' MAXIMUM_ERROR_OF_SPOT_POSITION=',F6.1)",
                      p.MAXIMUM_ERROR_OF_SPOT_POSITION));
  line(s, fmt::format("(' MINIMUM_ZETA=',F8.4)", p.MINIMUM_ZETA));
  // The parameter n is printed as 2n+1 points, so 4 appears as 9. Widening to int64_t before the
  // multiplication keeps a large n from overflowing 32 bits.
  line(s, fmt::format("(' NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA=',I3)",
                      2 * int64_t{p.NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA_BETA} + 1));
  line(s, fmt::format("(' BEAM_DIVERGENCE=',F7.2)", p.BEAM_DIVERGENCE));
  line(s, fmt::format("(' BEAM_DIVERGENCE_E.S.D.=',F7.3)", p.BEAM_DIVERGENCE_E_S_D));
  line(s, fmt::format("(' REFLECTING_RANGE_E.S.D.=',2ES12.4)", p.REFLECTING_RANGE_E_S_D));
  line(s, fmt::format("(' AIR=',ES11.4,'   SILICON=',ES11.4,'  SENSOR_THICKNESS=',ES11.4)",
                      p.AIR, p.SILICON, p.SENSOR_THICKNESS));
  line(s, fmt::format("(' FRACTION_OF_POLARIZATION=',F7.3,' POLARIZATION_PLANE_NORMAL=',3F8.4)",
                      p.FRACTION_OF_POLARIZATION, p.POLARIZATION_PLANE_NORMAL));
  line(s, fmt::format("(' CUT=',F8.2)", p.CUT));
  line(s, fmt::format("(' MINPK=',F10.5)", p.MINPK));
  // The left operand has to be a std::string, as two character literals cannot be added. Both
  // words are padded to six characters, so the line has the same length either way.
  line(s, std::string(" PROFILE_FITTING=") + (p.PROFILE_FITTING ? " TRUE " : " FALSE"));
  line(s, fmt::format("(' INCLUDE_RESOLUTION_RANGE= ',2F10.3)", p.INCLUDE_RESOLUTION_RANGE));
  line(s, "");
  std::vector<std::string> pieces{std::move(s)};
  excluded_ranges(pieces, p);
  // This line comes after the excluded ranges, so it cannot be part of s and carries its own
  // newline.
  pieces.push_back(" REFINE_ZODUVA= " + std::string(trim_right(p.REFINE_ZODUVA)) + "\n");
  return pieces;
}

// The step's own elapsed time is passed in separately and not summed from the jobs. With NJOBS of
// 0 only the heading piece is returned.
std::vector<std::string> step_timing(float elapsed, std::span<const float> TIMES, int32_t NJOBS) {
  std::string s;
  line(s, "");
  line(s, fmt::format("(' elapsed wall-clock time for this step',F10.1,' sec')", elapsed));
  line(s, "");
  line(s, " TASK     cpu time (sec)    elapsed wall-clock time (sec)");
  std::vector<std::string> pieces{std::move(s)};
  // Job j needs 2j values in TIMES; the table ends early when the span is shorter, whatever NJOBS
  // says.
  for (int32_t j = 1; j <= NJOBS && 2 * static_cast<size_t>(j) <= TIMES.size(); ++j) {
    // CPU and elapsed seconds lie side by side for each job: job 3 has its CPU time at index 4 and
    // its elapsed time at index 5.
    const size_t k = 2 * static_cast<size_t>(j - 1);
    pieces.push_back(fmt::format("(I4,F14.1,F24.1)", j, TIMES[k], TIMES[k + 1]) + "\n");
  }
  return pieces;
}

}  // namespace zirp
