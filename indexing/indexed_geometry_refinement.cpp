// An indexed image's geometry refined (see indexed_geometry_refinement.hpp).
#include "indexing/indexed_geometry_refinement.hpp"

#include <cstdio>
#include <vector>

#include "indexing/index_assignment.hpp"
#include "indexing/lattice_character_list.hpp"
#include "lib/detector_geometry.hpp"
#include "lib/edit_format.hpp"
#include "lib/unit_cell.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {
namespace {

// Cycle limit that verfeinern places in the request once, so it holds for both calls of refxytau.
constexpr int32_t kMaxCycles = 50;
// Spots a segment needs to be refined on its own: never, here.
constexpr int32_t kSegmentSpots = 1000000;
// Compared with the change left by the second round. A larger value adds a warning but leaves the
// status alone, and the same number is printed in that warning as the limit.
constexpr float kConvergenceLimit = 0.02f;
// Shortens the listing only. refxytau is given the full kRefineWidth characters.
constexpr size_t kListedRefineWidth = 40;

// The static local is built on the first call and reused by later ones, as in the other format
// functions here.
const fmt::Format& indexing_format() {
  static const fmt::Format f(
      "(/,' ***** INDEXING OF ',I6,' STRONG SPOTS *****',/,"
      "' NUMBER OF INDEXED SPOTS              ',I6,/,"
      "' NUMBER OF OVERLAPPING SPOTS          ',I6,/,"
      "' NUMBER OF SPOTS TOO FAR FROM LATTICE ',I6)");
  return f;
}

const fmt::Format& parameters_format() {
  static const fmt::Format f(
      "(/,' ***** REFINED DIFFRACTION PARAMETERS *****',/,/,"
      "' NUMBER OF INDEXED  SPOTS ',I7,/,"
      "' NUMBER OF OBSERVED SPOTS ',I7,/,"
      "' REFINED PARAMETERS:  ',(A),/,"
      "' E.S.D. OF SPOT POSITION (PIXELS)                          ',F8.2,/,"
      "' E.S.D. OF ANGULAR DISTANCE FROM EWALD SPHERE (degrees)',F12.3,/,"
      "' SPACE GROUP NUMBER   ',I4,/,"
      "' UNIT CELL PARAMETERS ',3F10.3,3F8.3,/,"
      "' REC. CELL PARAMETERS ',3F10.6,3F8.3,/,"
      "' COORDINATES OF UNIT CELL A-AXIS',3F10.3,/,"
      "' COORDINATES OF UNIT CELL B-AXIS',3F10.3,/,"
      "' COORDINATES OF UNIT CELL C-AXIS',3F10.3,/,"
      "' LAB COORDINATES OF ROTATION AXIS',3F10.6,/,"
      "' DIRECT BEAM COORDINATES (REC. ANGSTROEM) ',3F10.6,/,"
      "' DETECTOR COORDINATES (PIXELS) OF DIRECT BEAM ',2F10.2,/,"
      "' DETECTOR ORIGIN (PIXELS) AT                  ',2F10.2,/,"
      "' CRYSTAL TO DETECTOR DISTANCE (mm)   ',F10.2,/,"
      "' LAB COORDINATES OF DETECTOR X-AXIS',3F10.6,/,"
      "' LAB COORDINATES OF DETECTOR Y-AXIS',3F10.6,/)");
  return f;
}

const fmt::Format& segment_header_format() {
  static const fmt::Format f(
      "(' REFINEMENT RESULTS FOR EACH SEGMENT:',/,"
      "' SEGID       enumerates the detector segments',/,"
      "' NACC        Number of indexed reflections recorded by segment',/,"
      "' DelX, DelY  e.s.d. of spot coordinates along X,Y  (pixels)',/,"
      "' DelZ        e.s.d. of distance of spots from Ewald sphere',' (rec. Angstrom)',/,/,"
      "'  SEGID   NACC    DelX    DelY      DelZ')");
  return f;
}

const fmt::Format& segment_format() {
  static const fmt::Format f("(1X,I6,I7,2F8.2,F10.6)");
  return f;
}

const fmt::Format& incorrect_format() {
  static const fmt::Format f(
      "(/,' !!! ERROR !!! INCORRECT DIFFRACTION PARAMETERS.',/,14X,' IMAGE WILL BE IGNORED.')");
  return f;
}

const fmt::Format& warning_format() {
  static const fmt::Format f(
      "(/,' !!! WARNING !!! REFINEMENT DID NOT CONVERGE',/,"
      "16X,' CONVERGENCE OF WEIGHTS OF TARGET FUNCTION ',ES9.1,' (should be <',ES9.1,')')");
  return f;
}

void add(std::string& listing, std::string text) {
  listing += text;
  listing += '\n';
}

// The triples as the three columns refxytau reads.
struct IndexColumns {
  std::vector<int16_t> h, k, l;
  // Resizes and overwrites all three columns from the current triples, so a later call leaves
  // nothing behind from an earlier one.
  void fill(std::span<const Hkl> hkl) {
    h.resize(hkl.size());
    k.resize(hkl.size());
    l.resize(hkl.size());
    for (size_t j = 0; j < hkl.size(); ++j) {
      h[j] = hkl[j][0];
      k[j] = hkl[j][1];
      l[j] = hkl[j][2];
    }
  }
};

// Volume x 10^12 of at least 1 (a volume of -1 marks a failure).
bool usable_volume(float volume) { return volume * 1.0e12f >= 1.0f; }

}  // namespace

// The returned text already ends with a newline. It must therefore be appended directly, since
// passing it through add would leave an empty line after it.
std::string convergence_warning(float change) {
  return warning_format()(change, kConvergenceLimit) + "\n";
}

IndexedRefinementResult verfeinern(std::string& listing, const IndexedRefinementSetup& setup,
                                   const Mat3& rbas, const IndexedRefinementSpots& spots,
                                   ImageGeometry& geometry) {
  IndexedRefinementResult out;
  // The permitted error stands in as the e.s.d. until the second round has given a measured one,
  // so every earlier return reports this limit.
  out.esd = setup.max_spot_error;
  const size_t n = spots.hkl.size();
  const size_t nseg = geometry.segments.size();
  // Cut, then padded with blanks, so the string has exactly kRefineWidth characters whatever
  // length the setup supplies.
  std::string refine(setup.refine.substr(0, std::min(setup.refine.size(), kRefineWidth)));
  refine.resize(kRefineWidth, ' ');
  const std::string blank(kRefineWidth, ' ');
  // Every entry views the one string blank, which must therefore outlive the request. No segment
  // gets refinement jobs of its own.
  const std::vector<std::string_view> refjobs(nseg, blank);

  const OrientedCell oriented = urcell(setup.ics, rbas);
  // A volume of 1.0e-6 gives 1.0e6 and passes, while 1.0e-13 gives 0.1 and is refused. NaN is
  // refused too, because the comparison is then false.
  if (!usable_volume(oriented.volume)) {
    out.status = -3;
    return out;
  }
  CrystalOrientation crystal{oriented.u, oriented.cell};

  RefinementRequest req;
  req.maxcyc = kMaxCycles;
  req.refine = refine;
  req.refjobs = refjobs;
  req.minsegobs = kSegmentSpots;
  req.abstyp = setup.abstyp;
  req.ics = setup.ics;
  req.qx = setup.qx;
  req.qy = setup.qy;
  req.maxerr = setup.max_spot_error;
  req.rotax = setup.rotation;

  IndexColumns columns;
  std::vector<Vec3> rmsseg(nseg);
  std::vector<int32_t> nused(nseg);
  // The listing at the end reads rmsseg and nused directly, so stats has to be built on these two
  // vectors, one entry per segment.
  RefinementStats stats{rmsseg, nused};
  // Geometry, crystal and stats are captured by reference, so the second call starts from the
  // values the first one left. The columns are refilled in each call because indix rewrites
  // spots.hkl in between.
  auto round = [&]() {
    columns.fill(spots.hkl);
    const IndexedSpots observed{columns.h, columns.k, columns.l, spots.segment, spots.x, spots.y};
    return refxytau(req, observed, geometry, crystal, stats);
  };

  // Round 1, then the spots indexed anew with the refined geometry.
  out.status = round();
  // A refusal is passed on unchanged, and geometry keeps whatever the round left in it.
  if (out.status <= 0) return out;
  std::vector<SegmentLab> lab(nseg);
  // Has to follow round 1, because the segment frames in lab must describe the refined detector
  // when indix uses them. The negated test also refuses NaN.
  if (!(det2lab(setup.qx, setup.qy, geometry, lab) > 0.0f)) {
    out.status = -2;
    return out;
  }
  // The tolerance scale is the e.s.d. measured in round 1, not the permitted maximum. The new
  // triples go into the caller's spots.hkl and are what round 2 refines from.
  const IndixResult ix =
      indix(stats.rmsxy, setup.abstyp, setup.qx, setup.qy, lab, geometry.beam, crystal.rcell,
            crystal.umat, IndixSpots{spots.segment, spots.x, spots.y, spots.hkl});
  // Listed before the status is tested, so a refused image still shows its spot counts.
  add(listing, indexing_format()(static_cast<int32_t>(n), ix.status, ix.overlapping, ix.too_far));
  out.status = ix.status;
  if (out.status <= 0) return out;

  // Round 2.
  out.status = round();
  // From here on a positive status is the number of spots round 2 used. It replaces the count from
  // indix.
  if (out.status <= 0) return out;
  const ReciprocalCell real = invcel(crystal.rcell);
  // The same volume test as before the refinement, repeated because two rounds have changed the
  // cell. It comes ahead of the inversion that sets geometry.basis.
  if (!usable_volume(real.volume)) {
    out.status = -3;
    return out;
  }
  // The inverse of the reciprocal basis holds a, b, c as rows.
  geometry.basis = transposed(invers(matmul(crystal.umat, setmat(crystal.rcell))).b);
  out.esd = stats.rmsxy;
  // The refined beam as a pixel position, computed for the listing only.
  const PixelPoint beam = pxbeam(setup.qx, setup.qy, geometry, geometry.beam);

  // Comes before the e.s.d. test below, so the parameters of an image about to be refused can
  // still be read in the listing.
  add(listing,
      parameters_format()(out.status, static_cast<int32_t>(n),
                          std::string_view(refine).substr(0, kListedRefineWidth), stats.rmsxy,
                          stats.rmstau, setup.space_group, real.rcell, crystal.rcell,
                          column(geometry.basis, 0), column(geometry.basis, 1),
                          column(geometry.basis, 2), setup.rotation, geometry.beam, beam.x, beam.y,
                          geometry.ORGX, geometry.ORGY, geometry.F, column(geometry.ED, 0),
                          column(geometry.ED, 1)));
  add(listing, segment_header_format()());
  for (size_t k = 0; k < nseg; ++k) {
    // Segments are numbered from 1 in the listing, so index 0 appears as SEGID 1.
    add(listing, segment_format()(static_cast<int32_t>(k + 1), nused[k], rmsseg[k]));
  }

  // With a limit of 3.0 pixels, 3.4 is refused and exactly 3.0 is accepted. The refusal replaces
  // only the status; out.esd and geometry keep the refined values.
  if (stats.rmsxy > setup.max_spot_error) {
    add(listing, incorrect_format()());
    out.status = -5;
    return out;
  }
  // A change of 0.05 exceeds 0.02 and warns, yet the image goes on with its status intact. The
  // text goes both to the listing and, in a single write, to standard output.
  if (stats.change > kConvergenceLimit) {
    const std::string warning = convergence_warning(stats.change);
    listing += warning;
    std::fwrite(warning.data(), 1, warning.size(), stdout);
  }
  // Rates the incoming rbas, not the refined basis. Only a failure replaces the status, so on
  // success the caller still receives the spot count.
  const int32_t lattice = list_lattice_characters(listing, setup.abstyp, rbas,
                                                  setup.max_cell_axis_error,
                                                  setup.max_cell_angle_error);
  if (lattice != 0) out.status = lattice;
  return out;
}

}  // namespace zirp
