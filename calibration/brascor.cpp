// Brass-plate calibration of the XYCORR step (brascor).
//
// The plate image is read (negative pixels count as 0) and its spots are
// searched above the mean pixel value; spots closer than 0.65 h to a
// stronger one and spots weaker than 0.2 times the mean weight go. The spot
// nearest the detector origin is the root of the grid indices (rnd(p/h) of
// its position p relative to the origin); after a radial correction the
// spots are indexed by a spanning tree, and of spots with the same indices
// the heaviest stays. The ideal grid fitted to them gives each spot a
// correction (ideal - observed, pixels). Every table node (k, j), standing
// at pixel (4k + 4, 4j + 4), takes the mean of the corrections of the spots
// whose node lies within rnd(h/2) nodes of it, weighted by 16/(r^2 + 16) with
// r the distance in pixels; a node without any holds 1000 pixels (10000 in
// the table) and is unusable.
//
// Report lines go to XYCORR.LP and standard output, the spot table and the
// table rms to XYCORR.LP only. Writes X-CORRECTIONS.cbf, Y-CORRECTIONS.cbf
// and FRAME.cbf (1000 in a 9 x 9 square around every accepted spot), then
// stops the run when the rms between fitted and observed corrections is
// 1 pixel or more.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "calibration/brass_plate.hpp"
#include "calibration/xycorr_methods.hpp"
#include "calibration/xycorr_tables.hpp"
#include "image/cbf_writer.hpp"
#include "image/expand_image.hpp"
#include "image/getfrm.hpp"
#include "lib/edit_format.hpp"
#include "lib/fatal.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

constexpr int32_t kFrameMark = 1000;
constexpr int32_t kFrameHalf = 4;      // the mark spans rnd(x) - 4 .. rnd(x) + 4
constexpr float kInvalidNode = 1000.0f;  // pixels
constexpr int32_t kImageWrongSize = -3;
constexpr float kCloseFraction = 0.65f;
constexpr float kWeakFraction = 0.2f;
constexpr float kMostWeight = 32767.0f;

// The plate image, NX x NY pixels, or the run ends.
std::vector<int32_t> read_plate_image(StepReport& report, int spare, const XycorrInput& in) {
  std::string name, format, actual;
  image_name_and_format(in.BRASS_PLATE_IMAGE, name, format);
  const RunDetector& d = in.detector;
  const size_t npix =
      static_cast<size_t>(std::max(d.NX, 0)) * static_cast<size_t>(std::max(d.NY, 0));
  std::vector<int32_t> image(npix);
  int32_t flag = expandimage(0, name, kXycorrScratch, actual);
  if (flag == 0) {
    ImageHeader header;
    flag = getfrm(in.TEST == 2 ? 1 : 0, spare, actual, image, format, header);
    if (flag == kImageOk && (header.nx != d.NX || header.ny != d.NY)) flag = kImageWrongSize;
  }
  remove_scratch_file(kXycorrScratch);
  if (flag != 0) {
    report.line("");
    report.line(" !!! ERROR !!! CANNOT READ IMAGE ");
    report.line(fmt::format("('               I/O-FLAG  =',I5)", flag));
    report.line("               DOES FILE EXIST AND HAS \"READ\" ACCESS ?");
    report.line("");
    fatal_error("CANNOT CALCULATE X/Y-CORRECTIONS");
  }
  return image;
}

// Negative pixels become 0; returns rnd(mean), at least 1.
int32_t plate_threshold(std::vector<int32_t>& image) {
  int64_t sum = 0;
  for (int32_t& v : image) {
    v = std::max(v, 0);
    sum += v;
  }
  if (image.empty()) return 1;
  const double mean = static_cast<double>(sum) / static_cast<double>(image.size());
  return std::max<int32_t>(static_cast<int32_t>(std::round(mean)), 1);
}

// Weights above 32767 scaled down; spots below 0.2 times the mean weight
// rejected, the others kept in order.
std::vector<BrassSpot> reject_weak_spots(StepReport& report, std::vector<BrassSpot> spots) {
  float top = 0.0f;
  for (const BrassSpot& s : spots) top = std::max(top, s.weight);
  if (top > kMostWeight) {
    const float f = kMostWeight / top;
    for (BrassSpot& s : spots) s.weight *= f;
  }
  double sum = 0.0;
  for (const BrassSpot& s : spots) sum += s.weight;
  const float floor_weight =
      kWeakFraction * static_cast<float>(sum / static_cast<double>(spots.size()));
  std::vector<BrassSpot> kept;
  kept.reserve(spots.size());
  for (const BrassSpot& s : spots)
    if (!(s.weight < floor_weight)) kept.push_back(s);

  double w = 0.0, wx = 0.0, wy = 0.0;
  for (const BrassSpot& s : kept) {
    w += s.weight;
    wx += static_cast<double>(s.weight) * s.x;
    wy += static_cast<double>(s.weight) * s.y;
  }
  const double n = static_cast<double>(kept.size());
  const float cx = w > 0.0 ? static_cast<float>(wx / w) : 0.0f;
  const float cy = w > 0.0 ? static_cast<float>(wy / w) : 0.0f;
  const float mean = n > 0.0 ? static_cast<float>(w / n) : 0.0f;
  report.line(fmt::format("(' CENTER OF SPATIAL DISTRIBUTION OF CALIBRATION SPOTS AT',2F7.1)", cx,
                          cy));
  report.line(fmt::format("(' AVERAGE COUNTS OF CALIBRATION SPOTS',F10.0)", mean));
  report.line(fmt::format("(' NUMBER OF WEAK SPOTS REJECTED',I6)",
                          static_cast<int64_t>(spots.size() - kept.size())));
  report.line("");
  return kept;
}

// The spot nearest (ORGX, ORGY) (the later of equally near ones) moves to
// the end of the list.
void root_last(std::vector<BrassSpot>& spots, float ORGX, float ORGY) {
  size_t root = 0;
  float best = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < spots.size(); ++i) {
    const float dx = spots[i].x - ORGX, dy = spots[i].y - ORGY;
    const float d2 = dx * dx + dy * dy;
    if (d2 <= best) {
      best = d2;
      root = i;
    }
  }
  if (!spots.empty()) std::swap(spots[root], spots.back());
}

// rnd(v / h) as a 64-bit integer; values beyond its range saturate.
int64_t root_index(float v, float h) {
  const double r = std::round(static_cast<double>(v) / h);
  constexpr double lim = 4.0e18;
  if (!(r > -lim)) return -static_cast<int64_t>(lim);
  if (!(r < lim)) return static_cast<int64_t>(lim);
  return static_cast<int64_t>(r);
}

int32_t tenths(float v) {
  const double r = std::round(10.0 * static_cast<double>(v));
  return static_cast<int32_t>(r);  // positions lie on the detector
}

// One spot per index pair, the heaviest (the earlier of equal weights), in
// index order: iy ascending, ix ascending within each iy.
std::vector<AcceptedSpot> accept_unique(StepReport& report, const std::vector<BrassSpot>& spots,
                                        const std::vector<GridIndex>& index) {
  std::vector<int32_t> order(spots.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    const GridIndex &p = index[a], &q = index[b];
    if (p.iy != q.iy) return p.iy < q.iy;
    if (p.ix != q.ix) return p.ix < q.ix;
    if (spots[a].weight != spots[b].weight) return spots[a].weight > spots[b].weight;
    return a < b;
  });
  std::vector<AcceptedSpot> accepted;
  int32_t duplicates = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const int32_t i = order[k];
    if (k > 0 && index[i].ix == index[order[k - 1]].ix && index[i].iy == index[order[k - 1]].iy) {
      ++duplicates;
      continue;
    }
    const BrassSpot& s = spots[i];
    accepted.push_back({index[i].ix, index[i].iy, tenths(s.x), tenths(s.y),
                        static_cast<int32_t>(std::round(s.weight))});
  }
  report.line(fmt::list("NUMBER OF DUPLICATE SPOTS REMOVED", duplicates));
  report.line(fmt::list("NUMBER OF ACCEPTED CALIBRATION SPOTS ",
                        static_cast<int32_t>(accepted.size())));
  return accepted;
}

void report_fit(StepReport& report, const GridFit& fit, float h) {
  report.line(fmt::format(
      "(' RMS-DEVIATION BETWEEN IDEAL AND INITIALLY CORRECTED SPOT POSITIONS',F9.1)", fit.rms));
  report.line(fmt::format("(' VALUE OF PARABOLIC CORRECTION USED ',E15.4)", fit.c));
  report.line(fmt::format("(' THE BRASS PLATE IS FOUND ROTATED BY ',F7.2,' DEGREES ABOUT THE')",
                          fit.theta));
  report.line(" DETECTOR NORMAL (WITH RESPECT TO THE DIRECTION_OF_DETECTOR_X-AXIS)");
  report.line(fmt::format("(' GIVEN LATTICE CONSTANT OF CALIBRATION GRID ',F8.2,' (pixel)')", h));
  report.line(
      fmt::format("(' REFINED LATTICE CONSTANT OF CALIBRATION GRID ',F8.2,' (pixel)')", fit.Lr));
  report.line(" >>>>> THE GIVEN LATTICE CONSTANT WILL ALWAYS BE USED FOR");
  report.line("       COMPUTING THE SPATIAL DISTORTION CORRECTIONS;  BUT");
  report.line("       SMALLER CORRECTIONS WOULD BE OBTAINED IF THE PIXEL");
  report.line(fmt::format("('       SIZES (QX=  ,QY= ) WERE MULTIPLIED BY ',F10.4)", h / fit.Lr));
  report.line("");
}

// Node corrections in pixels, x then y per node; `valid` per node.
struct NodeCorrections {
  std::vector<Point2> c;
  std::vector<bool> valid;
  int64_t invalid = 0;
};

NodeCorrections spread_over_nodes(const CorrectionTables& t, std::span<const AcceptedSpot> spots,
                                  const GridFit& fit, float h, int32_t NX, int32_t NY) {
  const int64_t nk = t.MX + 1, nj = t.MY + 1;
  const size_t nodes = static_cast<size_t>(nk * nj);
  std::vector<double> sw(nodes, 0.0), sx(nodes, 0.0), sy(nodes, 0.0);
  const double half = std::round(static_cast<double>(h) / 2.0);
  const int64_t d = static_cast<int64_t>(std::min(half, static_cast<double>(nk + nj)));
  for (size_t s = 0; s < spots.size(); ++s) {
    const float xs = spots[s].x10 / 10.0f, ys = spots[s].y10 / 10.0f;
    const int64_t px = static_cast<int64_t>(std::round(xs)), py = static_cast<int64_t>(std::round(ys));
    const int64_t kc = (std::clamp<int64_t>(px, 1, NX) - 2) / 4;
    const int64_t jc = (std::clamp<int64_t>(py, 1, NY) - 2) / 4;
    const double cx = fit.correction[s][0], cy = fit.correction[s][1];
    for (int64_t j = std::max<int64_t>(jc - d, 0); j <= std::min(jc + d, nj - 1); ++j) {
      const double ry = static_cast<double>(ys) - static_cast<double>(4 * j + 4);
      for (int64_t k = std::max<int64_t>(kc - d, 0); k <= std::min(kc + d, nk - 1); ++k) {
        const double rx = static_cast<double>(xs) - static_cast<double>(4 * k + 4);
        const double w = 16.0 / (rx * rx + ry * ry + 16.0);
        const size_t n = static_cast<size_t>(j * nk + k);
        sw[n] += w;
        sx[n] += w * cx;
        sy[n] += w * cy;
      }
    }
  }
  NodeCorrections nc;
  nc.c.assign(nodes, {kInvalidNode, kInvalidNode});
  nc.valid.assign(nodes, false);
  for (size_t n = 0; n < nodes; ++n) {
    if (sw[n] > 0.0) {
      nc.c[n] = {static_cast<float>(sx[n] / sw[n]), static_cast<float>(sy[n] / sw[n])};
      nc.valid[n] = true;
    } else {
      ++nc.invalid;
    }
  }
  return nc;
}

// Table entries rnd(10 c); a correction too large for an entry makes its
// node invalid.
void fill_tables(NodeCorrections& nc, CorrectionTables& t) {
  for (size_t n = 0; n < nc.c.size(); ++n) {
    if (nc.valid[n] && table_entry(10.0f * nc.c[n][0], t.X[n]) &&
        table_entry(10.0f * nc.c[n][1], t.Y[n])) {
      continue;
    }
    if (nc.valid[n]) {
      nc.valid[n] = false;
      nc.c[n] = {kInvalidNode, kInvalidNode};
      ++nc.invalid;
    }
    t.X[n] = t.Y[n] = static_cast<int32_t>(10.0f * kInvalidNode);
  }
}

// The spot table (listing only); returns the rms between fitted and
// observed corrections.
float report_spot_table(StepReport& report, const CorrectionTables& t,
                        std::span<const AcceptedSpot> spots, const GridFit& fit,
                        const NodeCorrections& nc) {
  report.listing_line(
      fmt::format("(' NUMBER OF TABLE ENTRIES WITH INVALID CORRECTIONS',I6)", nc.invalid));
  report.listing_line("");
  report.listing_line(
      "    CALIBRATION  SPOT   ********** COORDINATES **********  "
      "************** SPATIAL  CORRECTIONS **************");
  report.listing_line(
      "   #  COUNTS  INDICES      OBSERVED         IDEAL GRID     "
      "  OBSERVED       FITTED      DIFFERENCE  RMS-ERROR");
  report.listing_line("");
  const fmt::Format row("(I5,I6,2X,2I4,2X,2F8.1,2X,2F8.1,2X,2F6.1,2X,2F6.1,2X,2F6.2,F10.2)");
  double sum = 0.0;
  for (size_t s = 0; s < spots.size(); ++s) {
    const AcceptedSpot& a = spots[s];
    const int32_t k = std::clamp((a.x10 - 20) / 40, 0, t.MX);
    const int32_t j = std::clamp((a.y10 - 20) / 40, 0, t.MY);
    const Point2& f = nc.c[static_cast<size_t>(j) * static_cast<size_t>(t.MX + 1) +
                           static_cast<size_t>(k)];
    const Point2& o = fit.correction[s];
    const float dx = o[0] - f[0], dy = o[1] - f[1];
    const float e = std::sqrt(dx * dx + dy * dy);
    sum += static_cast<double>(e) * e;
    report.listing_line(row(static_cast<int64_t>(s + 1), a.weight, a.ix, a.iy, a.x10 / 10.0f,
                            a.y10 / 10.0f, fit.ideal[s][0], fit.ideal[s][1], o[0], o[1], f[0],
                            f[1], dx, dy, e));
  }
  const float rms =
      spots.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(spots.size())));
  report.listing_line("");
  report.listing_line(
      fmt::format("(' RMS BETWEEN FITTED AND OBSERVED SPATIAL CORRECTIONS',F8.2)", rms));
  return rms;
}

// 1000 in the 9 x 9 square (clipped) around every accepted spot on the
// detector, 0 elsewhere.
void mark_frame(std::vector<int32_t>& image, int32_t NX, int32_t NY,
                std::span<const AcceptedSpot> spots) {
  std::fill(image.begin(), image.end(), 0);
  for (const AcceptedSpot& a : spots) {
    const int64_t x = static_cast<int64_t>(std::round(a.x10 / 10.0f));
    const int64_t y = static_cast<int64_t>(std::round(a.y10 / 10.0f));
    if (x < 1 || x > NX || y < 1 || y > NY) continue;
    for (int64_t v = std::max<int64_t>(y - kFrameHalf, 1); v <= std::min<int64_t>(y + kFrameHalf, NY);
         ++v)
      for (int64_t u = std::max<int64_t>(x - kFrameHalf, 1);
           u <= std::min<int64_t>(x + kFrameHalf, NX); ++u)
        image[static_cast<size_t>((v - 1) * NX + (u - 1))] = kFrameMark;
  }
}

}  // namespace

void brascor(StepReport& report, int spare, const XycorrInput& in) {
  report.line("");
  report.line(" SPATIAL CORRECTIONS ARE DERIVED FROM ");
  report.line(" BRASS_PLATE_IMAGE=" + std::string(trim_right(in.BRASS_PLATE_IMAGE)));
  report.line("");
  const RunDetector& d = in.detector;

  std::vector<int32_t> image = read_plate_image(report, spare, in);
  const int32_t K = plate_threshold(image);
  report.line(fmt::list("MEAN CONTENTS OF BRASS PLATE IMAGE PIXEL ", K));

  const float h = in.hole_distance;
  if (!(h > 0.0f) || !std::isfinite(h)) fatal_error(report.listing(), "ILLEGAL HOLE_DISTANCE.");

  // Spot search.
  std::vector<BrassSpot> spots;
  int32_t count = brass_candidates(image, d.NX, d.NY, K, in.MXHOLE, spots);
  if (count >= 0) {
    drop_close_spots(spots, kCloseFraction * h);
    count = static_cast<int32_t>(spots.size());
  }
  report.line(fmt::list("NUMBER OF CALIBRATION SPOTS FOUND ", count));
  if (count < std::max(in.MNHOLE, 1))
    fatal_error(report.listing(), "INSUFFICIENT NUMBER OF CALIBRATION SPOTS");

  spots = reject_weak_spots(report, std::move(spots));
  root_last(spots, d.ORGX, d.ORGY);

  // Indices of the radially corrected positions relative to the origin.
  std::vector<Point2> p(spots.size());
  for (size_t i = 0; i < spots.size(); ++i) p[i] = {spots[i].x - d.ORGX, spots[i].y - d.ORGY};
  const int64_t ix0 = p.empty() ? 0 : root_index(p.back()[0], h);
  const int64_t iy0 = p.empty() ? 0 : root_index(p.back()[1], h);
  const RadialCorrection radial = distort(h, p);
  report.listing_line(fmt::format("(' INITIAL VALUE OF PARABOLIC CORRECTION ',E15.4)", radial.c));
  std::vector<GridIndex> index;
  const float g = 1.0f / h;
  const int32_t status = calidx(p, {g, 0.0f, 0.0f, g}, 0.1f, 1.0f, ix0, iy0, index);
  if (status != 0)
    fatal_error(report.listing(), "ERROR MESSAGE CODE FROM \"CALIDX\"" + fmt::list(status));

  const std::vector<AcceptedSpot> accepted = accept_unique(report, spots, index);
  const GridFit fit = mvbrass(accepted, d.ORGX, d.ORGY, h);
  report_fit(report, fit, h);

  CorrectionTables t = CorrectionTables::zero(d.NX, d.NY);
  NodeCorrections nc = spread_over_nodes(t, accepted, fit, h, d.NX, d.NY);
  fill_tables(nc, t);
  const float rms = report_spot_table(report, t, accepted, fit, nc);

  write_correction_tables(spare, t, &report.listing());
  mark_frame(image, d.NX, d.NY, accepted);
  if (fcb_write(spare, kFrameImage, {}, image, d.NX, d.NY) != kCbfWritten)
    report.line("  !!! WARNING !!! CANNOT WRITE \"FRAME.cbf\"");

  if (rms >= 1.0f) fatal_error(report.listing(), "CORRECTION TABLE IS INACCURATE");
}

}  // namespace zirp
