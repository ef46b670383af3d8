#!/usr/bin/python3
"""Simulated still diffraction images with known truth.

Writes into one folder: the images (byte-offset CBF), a ready ZIRP.INP and
plain-text truth files (README.md in this folder describes them and the
models). The simulation shares no code with the processing programs:
geometry, prediction, partiality, intensities and the CBF writer are its
own. Same options and seed give the same bytes, whatever --jobs.
"""

import argparse
import math
import multiprocessing
import os
import sys
import time

import numpy as np

sys.dont_write_bytecode = True  # leave no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import sim_cbf  # noqa: E402
import sim_crystal  # noqa: E402
import sim_detector  # noqa: E402
import sim_diffraction  # noqa: E402

DEFAULT_SPACE_GROUP = "P 43 21 2"
DEFAULT_CELL = (79.1, 79.1, 38.0, 90.0, 90.0, 90.0)
BEAM_DIRECTION = (0.0, 0.0, 1.0)
POLARIZATION_NORMAL = (0.0, 1.0, 0.0)
HOT_PHOTONS = 20000.0       # expected photons of a hot pixel on every image
HOT_PER_PIXEL = 1e-5        # hot and dead pixels per detector pixel
DEAD_PER_PIXEL = 2e-5

# Random streams (numpy SeedSequence spawn keys under --seed).
STREAM_CRYSTAL, STREAM_IMAGE, STREAM_RUN, STREAM_DEFECTS = 0, 1, 2, 3


def parse_ranges(text):
    """'3,7-9' -> {3, 7, 8, 9}."""
    out = set()
    for part in filter(None, (p.strip() for p in (text or "").split(","))):
        lo, _, hi = part.partition("-")
        first, last = int(lo), int(hi or lo)
        if first < 1 or last < first:
            raise argparse.ArgumentTypeError("bad image range: " + part)
        out.update(range(first, last + 1))
    return out


class HelpFormatter(argparse.ArgumentDefaultsHelpFormatter):
    """Shows a default only where there is one worth showing."""

    def _get_help_string(self, action):
        if action.default in (None, "", False) or isinstance(action.default, set):
            return action.help
        return super()._get_help_string(action)


def option_parser():
    ap = argparse.ArgumentParser(
        prog="simulate_stills.py",
        description="Write simulated still diffraction images (CBF), a ready ZIRP.INP and "
                    "truth files into one folder. Models and file formats: tests/sim/README.md.",
        formatter_class=HelpFormatter)
    a = ap.add_argument
    a("--out", required=True, help="output folder (created; files in it are replaced)")
    a("--images", type=int, default=40, help="number of images")
    a("--seed", type=int, default=1, help="seed of every random choice")
    a("--jobs", type=int, default=None,
      help="worker processes (the files do not depend on it); default: the processor count")
    a("--template", default="images/still_?????.cbf",
      help="image name template relative to --out, one run of '?' for the number")
    a("--job", default="", help="JOB= words to write into ZIRP.INP (none: no JOB= line)")
    g = ap.add_argument_group("image kinds")
    g.add_argument("--blank-fraction", type=float, default=0.1,
                   help="fraction of the images not named below that are blank (background "
                        "only), placed at random")
    g.add_argument("--blank-images", type=parse_ranges, default=set(),
                   help="images that are blank, e.g. '5-9,12' (a run of blanks)")
    g.add_argument("--zero-images", type=parse_ranges, default=set(),
                   help="images whose every pixel is 0")
    g.add_argument("--odd-size-images", type=parse_ranges, default=set(),
                   help="images of half the detector size in x and y (background only)")
    g = ap.add_argument_group("crystal")
    g.add_argument("--space-group", default=DEFAULT_SPACE_GROUP,
                   help="space group, number or Hermann-Mauguin symbol (centred ones too)")
    g.add_argument("--cell", type=float, nargs=6, metavar=("A", "B", "C", "AL", "BE", "GA"),
                   help="unit cell (Angstrom, degrees); default 79.1 79.1 38.0 90 90 90, "
                        "required with another space group")
    g.add_argument("--ambiguity", action="store_true",
                   help="index each image in a random setting among the twin laws of the "
                        "lattice (needs a merohedral space group such as P 4 or P 3)")
    g.add_argument("--dmin", type=float, default=None,
                   help="resolution limit (Angstrom); default: the detector corner")
    g.add_argument("--wilson-b", type=float, default=20.0,
                   help="Wilson B of the true intensities (Angstrom^2)")
    g.add_argument("--photon-scale", type=float, default=5e-4,
                   help="mean SCALE of the crystals")
    g.add_argument("--scale-spread", type=float, default=0.3,
                   help="standard deviation of ln SCALE between crystals")
    g.add_argument("--b-spread", type=float, default=2.0,
                   help="standard deviation of the crystals' BFACTOR (Angstrom^2)")
    g.add_argument("--mosaicity", type=float, default=0.05,
                   help="mosaic spread, standard deviation (degrees)")
    g.add_argument("--crystal-size", type=float, default=0.5, help="crystal size (micrometres)")
    g.add_argument("--mosaicity-spread", type=float, default=0.0,
                   help="standard deviation of ln MOS1 and of ln MOS2 between crystals")
    g.add_argument("--partiality-cutoff", type=float, default=3.0,
                   help="reflections farther than this many sigma from the Ewald sphere are "
                        "not drawn")
    g = ap.add_argument_group("beam")
    g.add_argument("--wavelength", type=float, default=1.0, help="wavelength (Angstrom)")
    g.add_argument("--bandwidth", type=float, default=0.002,
                   help="relative bandwidth, standard deviation of d lambda / lambda")
    g.add_argument("--divergence", type=float, default=0.02,
                   help="beam divergence, standard deviation (degrees)")
    g.add_argument("--polarization", type=float, default=0.99,
                   help="fraction of polarisation (plane normal 0 1 0)")
    g = ap.add_argument_group("detector")
    g.add_argument("--detector", choices=sorted(sim_detector.PRESETS), default="large",
                   help="large: 1475 x 1679 pixels in 24 modules; small: 512 x 512 pixels in "
                        "two modules")
    g.add_argument("--two-segments", action="store_true",
                   help="split the detector into two segments, the second slightly moved "
                        "and turned (SEGMENT= lines in ZIRP.INP)")
    g.add_argument("--detector-tilt", type=float, nargs=2, metavar=("ABOUT_X", "ABOUT_Y"),
                   help="turn the whole detector by these angles (degrees) about the "
                        "laboratory X-axis, then the Y-axis (axes written to ZIRP.INP)")
    g.add_argument("--distance", type=float, help="crystal to detector (mm); default 200 "
                                                   "(large) or 100 (small)")
    g.add_argument("--orgx", type=float, help="ORGX (pixels); default 741.6 (large) or 259.3")
    g.add_argument("--orgy", type=float, help="ORGY (pixels); default 848.3 (large) or 247.6")
    g.add_argument("--psf", type=float, default=0.05, help="point spread, standard deviation "
                                                           "(mm)")
    g.add_argument("--sensor-thickness", type=float, default=0.45,
                   help="silicon sensor thickness (mm); 0: no parallax, absorption "
                        "proportional to the path")
    g.add_argument("--silicon", type=float, default=None,
                   help="sensor attenuation coefficient (1/mm); default 4.2 lambda^3")
    g.add_argument("--air", type=float, default=None,
                   help="air attenuation coefficient (1/mm); default 3.3e-4 lambda^3")
    g.add_argument("--gain", type=float, default=1.0, help="pixel value per photon")
    g.add_argument("--dark", type=int, default=0, help="pixel value without photons")
    g.add_argument("--overload", type=int, default=1048500,
                   help="largest pixel value (OVERLOAD=); larger values are cut to it")
    g.add_argument("--background", type=float, default=1.0,
                   help="constant background (photons per pixel)")
    g.add_argument("--ring", type=float, default=2.0,
                   help="peak of the background ring (photons per pixel)")
    g.add_argument("--ring-d", type=float, default=3.7, help="resolution of the ring (Angstrom)")
    g.add_argument("--ring-width", type=float, default=0.008,
                   help="standard deviation of the ring in 1/d (1/Angstrom)")
    return ap


def options(argv):
    ap = option_parser()
    return options_checked(ap, ap.parse_args(argv))


def options_checked(ap, a):
    if a.images < 1:
        ap.error("--images must be at least 1")
    if a.jobs is None:
        a.jobs = os.cpu_count() or 1
    if a.jobs < 1:
        ap.error("--jobs must be at least 1")
    if a.template.count("?") < 1 or "?" in a.template.replace(
            "?" * a.template.count("?"), ""):
        ap.error("--template needs exactly one run of '?'")
    if len(str(a.images)) > a.template.count("?"):
        ap.error("--template has too few '?' for %d images" % a.images)
    try:
        group = sim_crystal.space_group(a.space_group)
    except ValueError as e:
        ap.error(str(e))
    if a.cell is None:
        if group.number != 96:
            ap.error("--cell is required with --space-group " + a.space_group)
        a.cell = DEFAULT_CELL
    for name in ("blank_images", "zero_images", "odd_size_images"):
        if max(getattr(a, name), default=0) > a.images:
            ap.error("--%s names an image beyond --images" % name.replace("_", "-"))
    if not 0 <= a.blank_fraction <= 1:
        ap.error("--blank-fraction must lie in 0..1")
    if a.gain <= 0:
        ap.error("--gain must be positive")
    if a.silicon is None:
        a.silicon = 4.2 * a.wavelength**3
    if a.air is None:
        a.air = 3.3e-4 * a.wavelength**3
    # Values as ZIRP.INP and the truth files write them.
    a.wavelength = float("%.6f" % a.wavelength)
    a.silicon = float("%.6f" % a.silicon)
    a.air = float("%.7f" % a.air)
    a.sensor_thickness = float("%.4f" % a.sensor_thickness)
    a.polarization = float("%.4f" % a.polarization)
    return a


def vec(values, fmt):
    """Blank-separated values, without negative zeros."""
    return " ".join(fmt % (v + 0.0) for v in values)


def stream(seed, *key):
    return np.random.default_rng(np.random.SeedSequence(seed, spawn_key=key))


class Run:
    """Everything the images of a run share; built once before the workers
    start (they inherit it)."""

    def __init__(self, a):
        self.a = a
        self.det = sim_detector.Detector(a.detector, a.distance, a.orgx, a.orgy, a.two_segments,
                                         a.detector_tilt)
        self.beam = sim_diffraction.Beam(a.wavelength, BEAM_DIRECTION, a.polarization,
                                         POLARIZATION_NORMAL)
        corner_d = a.wavelength / (2 * math.sin(0.5 * self.det.max_two_theta(self.beam.unit)))
        self.dmin = float("%.3f" % (a.dmin if a.dmin else math.floor(corner_d * 1000) / 1000))
        eta, delta = math.radians(a.mosaicity), math.radians(a.divergence)
        self.mos1 = 1.0 / (a.crystal_size * 1e4)
        self.mos2 = math.sqrt(eta**2 + delta**2 + (0.5 * a.bandwidth)**2)
        self.physics = sim_diffraction.Physics(eta, delta, a.bandwidth, a.psf, a.air, a.silicon,
                                               a.sensor_thickness, a.partiality_cutoff)
        self.crystal = sim_crystal.Crystal(a.space_group, a.cell, self.dmin, a.wilson_b,
                                           stream(a.seed, STREAM_CRYSTAL), a.ambiguity)
        self.kinds = self._kinds()
        self.seg_map = self.det.segment_index_map()
        self.background = self._background()
        self.hot, self.dead = self._defects()
        usable = (self.seg_map >= 0) & ~self.det.gap
        usable.ravel()[self.hot] = False
        usable.ravel()[self.dead] = False
        self.usable = usable
        self.no_pixel = self.det.gap | (self.seg_map < 0)   # pixels that read -1

    def _kinds(self):
        a = self.a
        kinds = {n: "hit" for n in range(1, a.images + 1)}
        for n in a.blank_images:
            kinds[n] = "blank"
        for n in a.odd_size_images:
            kinds[n] = "size"
        for n in a.zero_images:
            kinds[n] = "zero"
        free = [n for n in kinds if n not in a.blank_images | a.odd_size_images | a.zero_images]
        nblank = int(round(a.blank_fraction * len(free)))
        rng = stream(a.seed, STREAM_RUN)
        for n in rng.choice(free, size=nblank, replace=False) if nblank else []:
            kinds[int(n)] = "blank"
        return kinds

    def _background(self):
        """Expected background photons per pixel: constant plus a ring in 1/d."""
        a = self.a
        lx, ly, lz = self.det.pixel_lab()
        b = self.beam.unit
        r = np.sqrt(lx * lx + ly * ly + lz * lz)
        on = self.seg_map >= 0
        cos2t = np.where(on, lx * b[0] + ly * b[1] + lz * b[2], 1.0) / np.where(on, r, 1.0)
        s = 2.0 * np.sqrt(np.clip(0.5 * (1 - cos2t), 0, 1)) / a.wavelength
        ring = a.ring * np.exp(-0.5 * ((s - 1.0 / a.ring_d) / a.ring_width)**2)
        return np.where(on, a.background + ring, 0.0).ravel()

    def _defects(self):
        """Flat indices of hot and dead pixels (on module pixels, distinct)."""
        rng = stream(self.a.seed, STREAM_DEFECTS)
        good = np.flatnonzero(~self.det.gap.ravel() & (self.seg_map.ravel() >= 0))
        nhot = max(2, int(round(HOT_PER_PIXEL * good.size)))
        ndead = max(3, int(round(DEAD_PER_PIXEL * good.size)))
        pick = rng.choice(good, size=nhot + ndead, replace=False)
        return np.sort(pick[:nhot]), np.sort(pick[nhot:])


RUN = None  # the run of this process (set before the workers fork)


def image_name(template, number):
    width = template.count("?")
    return template.replace("?" * width, "%0*d" % (width, number))


def header_lines(run):
    a, d = run.a, run.det
    return [
        "# Detector: simulated pixel-array detector",
        "# Pixel_size %.0fe-6 m x %.0fe-6 m" % (d.qx * 1000, d.qy * 1000),
        "# Silicon sensor, thickness %.6f m" % (a.sensor_thickness / 1000),
        "# Count_cutoff %d counts" % a.overload,
        "# Wavelength %.5f A" % a.wavelength,
        "# Detector_distance %.5f m" % (d.distance / 1000),
        "# Beam_xy (%.2f, %.2f) pixels" % (d.orgx, d.orgy),
    ]


REFLECTION_COLUMNS = [
    ("image", "%d"), ("h", "%d"), ("k", "%d"), ("l", "%d"), ("h_ref", "%d"), ("k_ref", "%d"),
    ("l_ref", "%d"), ("h_asu", "%d"), ("k_asu", "%d"), ("l_asu", "%d"), ("seg", "%d"),
    ("x", "%.4f"), ("y", "%.4f"), ("xobs", "%.4f"), ("yobs", "%.4f"), ("d", "%.4f"),
    ("offset", "%.6e"), ("sigma", "%.6e"), ("pfrac", "%.6e"), ("q1", "%.6e"),
    ("lorentz", "%.6f"), ("polar", "%.6f"), ("air", "%.6f"), ("sensor", "%.6f"),
    ("Q", "%.6e"), ("i_true", "%.6e"), ("J", "%.6e"), ("photons", "%.6e"),
    ("frac_valid", "%.6f"),
]

IMAGE_COLUMNS = [
    ("image", "%d"), ("kind", "%s"), ("nx", "%d"), ("ny", "%d"), ("wavelength", "%.6f"),
    ("scale", "%.6e"), ("bfactor", "%.4f"), ("mos1", "%.6e"), ("mos2", "%.6e"),
    ("ax", "%.5f"), ("ay", "%.5f"), ("az", "%.5f"), ("bx", "%.5f"), ("by", "%.5f"),
    ("bz", "%.5f"), ("cx", "%.5f"), ("cy", "%.5f"), ("cz", "%.5f"),
    ("r11", "%d"), ("r12", "%d"), ("r13", "%d"), ("r21", "%d"), ("r22", "%d"), ("r23", "%d"),
    ("r31", "%d"), ("r32", "%d"), ("r33", "%d"), ("reflections", "%d"), ("photons", "%.6e"),
]


def format_rows(columns, cols):
    """Text of the rows given column-wise (lists or arrays)."""
    fmt = " ".join(f for _, f in columns) + "\n"
    return "".join(fmt % row for row in zip(*cols))


def simulate_image(number):
    """Writes image `number`; returns its truth lines (image, reflections)."""
    run = RUN
    a, det = run.a, run.det
    rng = stream(a.seed, STREAM_IMAGE, number)
    kind = run.kinds[number]
    path = os.path.join(a.out, image_name(a.template, number))
    name = os.path.splitext(os.path.basename(path))[0]
    image_row = [number, kind, det.nx, det.ny, a.wavelength, 0.0, 0.0, 0.0, 0.0] + [0.0] * 9 \
        + [0] * 9 + [0, 0.0]
    refl_text = ""
    if kind == "zero":
        pixels = np.zeros((det.ny, det.nx), dtype=np.int32)
    elif kind == "size":
        ny, nx = det.ny // 2, det.nx // 2
        image_row[2:4] = [nx, ny]
        pixels = a.dark + np.rint(a.gain * rng.poisson(a.background, size=(ny, nx))).astype(
            np.int64)
    else:
        expected = run.background.copy()
        if kind == "hit":
            refl_text = draw_crystal(run, rng, number, expected, image_row)
        expected[run.hot] = HOT_PHOTONS
        counts = rng.poisson(expected)
        if a.gain != 1.0:
            counts = np.rint(a.gain * counts).astype(np.int64)
        pixels = np.minimum(counts + a.dark, a.overload)
        pixels[run.dead] = 0
        pixels = pixels.reshape(det.ny, det.nx)
        pixels[run.no_pixel] = -1
    sim_cbf.write_cbf(path, pixels, name, header_lines(run))
    return format_rows(IMAGE_COLUMNS, [[v] for v in image_row]), refl_text


def draw_crystal(run, rng, number, expected, image_row):
    """Adds one crystal's spots to `expected`; returns its reflection lines."""
    a, det, cr = run.a, run.det, run.crystal
    b_ref = cr.orient(rng)
    scale = a.photon_scale * math.exp(a.scale_spread * rng.normal())
    bfactor = a.b_spread * rng.normal()
    mos1 = run.mos1 * math.exp(a.mosaicity_spread * rng.normal())
    mos2 = run.mos2 * math.exp(a.mosaicity_spread * rng.normal())
    setting = cr.settings[rng.integers(len(cr.settings))]
    b_img = b_ref @ setting.T
    astar_img = np.linalg.inv(b_img).T
    hkl_img = cr.hkl @ setting.T
    p = sim_diffraction.predict(hkl_img, cr.qlen, astar_img, run.beam, mos1, mos2, run.physics,
                                det)
    idx = p["index"]
    uniq = cr.refl_unique[idx]
    d = 1.0 / p["qlen"]
    i_true = cr.unique_i[uniq]
    j = scale * np.exp(bfactor / d**2) * i_true
    photons = j * p["Q"]
    flat, values, frac = sim_diffraction.render(p, photons, det, run.seg_map, run.usable)
    expected += np.bincount(flat, weights=values, minlength=expected.size)
    n = len(idx)
    image_row[5:9] = [scale, bfactor, mos1, mos2]
    image_row[9:18] = list(b_img[:, 0]) + list(b_img[:, 1]) + list(b_img[:, 2])
    image_row[18:27] = [int(v) for v in setting.ravel()]
    image_row[27:29] = [n, float(photons.sum())]
    href, himg, hasu = cr.hkl[idx], hkl_img[idx], cr.unique[uniq]
    cols = [np.full(n, number), himg[:, 0], himg[:, 1], himg[:, 2], href[:, 0], href[:, 1],
            href[:, 2], hasu[:, 0], hasu[:, 1], hasu[:, 2], p["seg"] + 1, p["x"], p["y"],
            p["xobs"], p["yobs"], d, p["offset"], p["sigma"], p["pfrac"], p["q1"],
            p["lorentz"], p["polar"], p["air"], p["sensor"], p["Q"], i_true, j, photons, frac]
    # Reflections in the order of their indices in the image's setting.
    order = np.lexsort((himg[:, 2], himg[:, 1], himg[:, 0]))
    return format_rows(REFLECTION_COLUMNS, [np.asarray(c)[order] for c in cols])


def zirp_inp(run):
    a, d = run.a, run.det
    axis_format = "%.7f" if d.tilted else "%.1f"
    lines = [
        "! Simulated still images (tests/sim/simulate_stills.py); truth in truth_*.txt",
        "! options: " + run.option_text,
        "NAME_TEMPLATE_OF_DATA_FRAMES= %s CBF" % a.template,
        "DATA_RANGE= 1 %d" % a.images,
        "DETECTOR= PILATUS",
        "SENSOR_THICKNESS= %.4f" % a.sensor_thickness,
        "SILICON= %.6f" % a.silicon,
        "AIR= %.7f" % a.air,
        "NX= %d" % d.nx,
        "NY= %d" % d.ny,
        "QX= %.4f" % d.qx,
        "QY= %.4f" % d.qy,
        "OVERLOAD= %d" % a.overload,
        "MINIMUM_VALID_PIXEL_VALUE= 0",
        "DIRECTION_OF_DETECTOR_X-AXIS= " + vec(d.written_axes[:, 0], axis_format),
        "DIRECTION_OF_DETECTOR_Y-AXIS= " + vec(d.written_axes[:, 1], axis_format),
        "ORGX= %.3f" % d.orgx,
        "ORGY= %.3f" % d.orgy,
        "DETECTOR_DISTANCE= %.3f" % d.distance,
        "X-RAY_WAVELENGTH= %.6f" % a.wavelength,
        "INCIDENT_BEAM_DIRECTION= " + vec(BEAM_DIRECTION, "%.1f"),
        "FRACTION_OF_POLARIZATION= %.4f" % a.polarization,
        "POLARIZATION_PLANE_NORMAL= " + vec(POLARIZATION_NORMAL, "%.1f"),
        "SPACE_GROUP_NUMBER= %d" % run.crystal.sg.number,
        "UNIT_CELL_CONSTANTS= " + vec(a.cell, "%.3f"),
        "INCLUDE_RESOLUTION_RANGE= 50.0 %.3f" % run.dmin,
    ]
    if d.two_segments:
        for s in d.segments:
            lines += [
                "SEGMENT= %d %d %d %d" % s.rect,
                "DIRECTION_OF_SEGMENT_X-AXIS= " + vec(s.written_axes[:, 0], "%.7f"),
                "DIRECTION_OF_SEGMENT_Y-AXIS= " + vec(s.written_axes[:, 1], "%.7f"),
                "SEGMENT_ORGX= %.4f" % s.orgxs,
                "SEGMENT_ORGY= %.4f" % s.orgys,
                "SEGMENT_DISTANCE= %.4f" % s.fs,
            ]
    if a.job.strip():
        lines.append("JOB= " + " ".join(a.job.split()))
    return "\n".join(lines) + "\n"


def run_text(run):
    """truth_run.txt: the run's constants, one 'key value' per line."""
    a, d, cr = run.a, run.det, run.crystal
    items = [
        ("options", run.option_text),
        ("images", a.images), ("seed", a.seed), ("template", a.template),
        ("space_group", cr.sg.hm), ("space_group_number", cr.sg.number),
        ("cell", vec(a.cell, "%.3f")), ("dmin", "%.3f" % run.dmin),
        ("wilson_b", a.wilson_b), ("wilson_mean", sim_crystal.WILSON_MEAN),
        ("settings", len(cr.settings)),
        ("wavelength", "%.6f" % a.wavelength),
        ("beam_direction", vec(BEAM_DIRECTION, "%.1f")),
        ("polarization", "%.4f" % a.polarization),
        ("polarization_normal", vec(POLARIZATION_NORMAL, "%.1f")),
        ("mos1", "%.6e" % run.mos1), ("mos2", "%.6e" % run.mos2),
        ("mosaicity_deg", a.mosaicity), ("divergence_deg", a.divergence),
        ("bandwidth", a.bandwidth), ("crystal_size_um", a.crystal_size),
        ("partiality_cutoff", a.partiality_cutoff), ("psf_mm", a.psf),
        ("detector", a.detector), ("nx", d.nx), ("ny", d.ny), ("qx", d.qx), ("qy", d.qy),
        ("orgx", "%.3f" % d.orgx), ("orgy", "%.3f" % d.orgy),
        ("distance", "%.3f" % d.distance),
        ("detector_x_axis", vec(d.ed[:, 0], "%.9f" if d.tilted else "%.1f")),
        ("detector_y_axis", vec(d.ed[:, 1], "%.9f" if d.tilted else "%.1f")),
        ("sensor_thickness", "%.4f" % a.sensor_thickness), ("silicon", "%.6f" % a.silicon),
        ("air", "%.7f" % a.air), ("gain", a.gain), ("dark", a.dark), ("overload", a.overload),
        ("background", a.background), ("ring", a.ring), ("ring_d", a.ring_d),
        ("ring_width", a.ring_width), ("hot_photons", HOT_PHOTONS),
        ("segments", len(d.segments)),
    ]
    for k, s in enumerate(d.segments, 1):
        items += [
            ("segment%d_rect" % k, "%d %d %d %d" % s.rect),
            ("segment%d_x_axis" % k, vec(s.eds[:, 0], "%.9f")),
            ("segment%d_y_axis" % k, vec(s.eds[:, 1], "%.9f")),
            ("segment%d_orgx" % k, "%.4f" % s.orgxs), ("segment%d_orgy" % k, "%.4f" % s.orgys),
            ("segment%d_distance" % k, "%.4f" % s.fs),
        ]
    return "".join("%s %s\n" % (k, v) for k, v in items)


def write_truth(run, image_lines, refl_lines):
    a, cr = run.a, run.crystal

    def put(name, text):
        with open(os.path.join(a.out, name), "w") as f:
            f.write(text)

    put("truth_run.txt", run_text(run))
    put("truth_images.txt", " ".join(c for c, _ in IMAGE_COLUMNS) + "\n" + "".join(image_lines))
    put("truth_reflections.txt",
        " ".join(c for c, _ in REFLECTION_COLUMNS) + "\n" + "".join(refl_lines))
    uniq_cols = [("h", "%d"), ("k", "%d"), ("l", "%d"), ("d", "%.4f"), ("centric", "%d"),
                 ("epsilon", "%d"), ("i_true", "%.6e")]
    u = cr.unique
    put("truth_unique.txt", " ".join(c for c, _ in uniq_cols) + "\n" + format_rows(
        uniq_cols, [u[:, 0], u[:, 1], u[:, 2], cr.unique_d, cr.unique_centric.astype(int),
                    cr.unique_eps, cr.unique_i]))
    nx = run.det.nx
    pix = [(int(i % nx) + 1, int(i // nx) + 1, "hot") for i in run.hot] + \
          [(int(i % nx) + 1, int(i // nx) + 1, "dead") for i in run.dead]
    put("truth_pixels.txt", "x y kind\n" + "".join("%d %d %s\n" % p for p in sorted(pix)))
    put("ZIRP.INP", zirp_inp(run))


def main(argv):
    global RUN
    started = time.time()
    a = options(argv)
    try:
        RUN = Run(a)
    except ValueError as e:
        print("simulate_stills.py: error: %s" % e, file=sys.stderr)
        return 2
    # The options as given, without the output folder (so that two folders
    # written with the same options hold the same bytes).
    shown, skip = [], False
    for word in argv:
        if skip:
            skip = False
        elif word in ("--out", "--jobs"):
            skip = True
        elif not word.startswith(("--out=", "--jobs=")):
            shown.append(word)
    RUN.option_text = " ".join(shown) if shown else "(defaults)"
    os.makedirs(os.path.dirname(os.path.join(a.out, a.template)) or a.out, exist_ok=True)
    numbers = list(range(1, a.images + 1))
    jobs = min(a.jobs, a.images)
    if jobs == 1:
        results = [simulate_image(n) for n in numbers]
    else:
        with multiprocessing.get_context("fork").Pool(jobs) as pool:
            results = pool.map(simulate_image, numbers, chunksize=1)
    write_truth(RUN, [r[0] for r in results], [r[1] for r in results])
    kinds = list(RUN.kinds.values())
    print("simulate_stills: %d images (%d hits, %d blank, %d zero, %d other size) in %s, "
          "%.1f s with %d processes" % (a.images, kinds.count("hit"), kinds.count("blank"),
                                        kinds.count("zero"), kinds.count("size"), a.out,
                                        time.time() - started, jobs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
