"""Detector of the simulator: pixel array, module gaps, segments, geometry.

Frames and units: one right-handed laboratory frame (mm); the crystal at
its origin. The detector frame holds the X-axis ex, the Y-axis ey and the
normal n = ex x ey. Pixel coordinates (x, y) count from 1 at the centre of
the first pixel: array element [y - 1, x - 1] (row = slow y, column = fast
x) has its centre at (x, y). ORGX, ORGY are the pixel coordinates of the
foot of the perpendicular from the crystal on the detector plane, at
DISTANCE (mm) along n; so pixel coordinate (0, 0) lies at
    D0 = DISTANCE n - ORGX QX ex - ORGY QY ey.
A segment k is a rectangle of pixels (x1..x2, y1..y2, inclusive) with its
own axes sx, sy, sn = ED x EDS_k (EDS_k given in the detector frame), and
its pixel coordinate (0, 0) at
    P_k = D0 - ORGXS_k QX sx - ORGYS_k QY sy + FS_k sn,
so that segment pixel (x, y) lies at P_k + x QX sx + y QY sy. One segment
with unit axes and zero offsets is the detector itself.

Presets: "large" is 24 modules of 487 x 195 pixels (3 across, 8 down) with
gaps of 7 columns and 17 rows, 1475 x 1679 pixels of 0.172 mm; "small" is
512 x 512 pixels of 0.172 mm, two modules of 512 x 250 with a gap of 12
rows. Gap pixels read -1.

Two-segment variant: the detector splits at its middle row gap; the second
segment (the lower rows) is turned by 0.20 degree about the detector
normal and tilted by 0.15 degree about the detector X-axis, both about its
own centre, and its centre moved by (+0.6, -0.4) pixel and 0.25 mm along
the normal.

Tilted variant: the whole detector frame turned by a first angle about the
laboratory X-axis and then by a second about the laboratory Y-axis;
ORGX, ORGY and DISTANCE keep their meaning in the turned frame.

Turned axes are written to ZIRP.INP with 7 decimals; the frame used is
those written values made orthonormal as the keyword reader makes them
(the Y-axis kept), so that the images and the run agree.
"""

import math

import numpy as np

PRESETS = {
    # nx, ny, pixel (mm), module columns, module rows, gap columns, gap rows,
    # distance (mm), ORGX, ORGY
    "large": dict(nx=1475, ny=1679, pixel=0.172, mod_x=487, mod_y=195, gap_x=7, gap_y=17,
                  distance=200.0, orgx=741.6, orgy=848.3),
    "small": dict(nx=512, ny=512, pixel=0.172, mod_x=512, mod_y=250, gap_x=0, gap_y=12,
                  distance=100.0, orgx=259.3, orgy=247.6),
}

SEGMENT2_TURN_DEG = 0.20      # about the detector normal
SEGMENT2_TILT_DEG = 0.15      # about the detector X-axis
SEGMENT2_SHIFT_PX = (0.6, -0.4)
SEGMENT2_SHIFT_MM = 0.25      # along the normal


def axis_rotation(axis, angle_deg):
    """Rotation matrix by angle_deg about the unit vector axis."""
    a = np.asarray(axis, dtype=float)
    a = a / np.linalg.norm(a)
    t = math.radians(angle_deg)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + math.sin(t) * k + (1 - math.cos(t)) * (k @ k)


def module_gap_mask(nx, ny, mod_x, mod_y, gap_x, gap_y):
    """True on pixels that lie in a gap between modules ([row, column])."""
    cols = np.arange(nx) % (mod_x + gap_x) >= mod_x
    rows = np.arange(ny) % (mod_y + gap_y) >= mod_y
    return rows[:, None] | cols[None, :]


def as_written(value, fmt):
    """A value rounded to the text written into ZIRP.INP."""
    return float(fmt % value)


def frame_as_read(rot):
    """The X- and Y-axis of the rotation rot as ZIRP.INP writes them, and the
    orthonormal frame (columns X-axis, Y-axis, normal) the keyword reader
    makes of them, the Y-axis kept."""
    written = np.array([[as_written(v, "%.7f") for v in row] for row in rot])
    y = written[:, 1] / np.linalg.norm(written[:, 1])
    nrm = np.cross(written[:, 0], y)
    nrm /= np.linalg.norm(nrm)
    return written[:, :2], np.column_stack([np.cross(y, nrm), y, nrm])


class Segment:
    def __init__(self, rect, eds, orgxs, orgys, fs):
        self.rect = rect            # (x1, x2, y1, y2), 1-based inclusive
        self.eds = eds              # axes in the detector frame (columns)
        self.orgxs, self.orgys, self.fs = orgxs, orgys, fs
        self.written_axes = eds[:, :2]  # X- and Y-axis as ZIRP.INP gives them


class Detector:
    def __init__(self, preset, distance=None, orgx=None, orgy=None, two_segments=False,
                 tilt=None):
        p = PRESETS[preset]
        self.preset = preset
        self.nx, self.ny = p["nx"], p["ny"]
        self.qx = self.qy = p["pixel"]
        self.distance = as_written(p["distance"] if distance is None else distance, "%.3f")
        self.orgx = as_written(p["orgx"] if orgx is None else orgx, "%.3f")
        self.orgy = as_written(p["orgy"] if orgy is None else orgy, "%.3f")
        self.ed = np.eye(3)         # columns: X-axis, Y-axis, normal
        self.written_axes = self.ed[:, :2]  # X- and Y-axis as ZIRP.INP gives them
        self.tilted = tilt is not None
        if self.tilted:
            rot = axis_rotation([0, 1, 0], tilt[1]) @ axis_rotation([1, 0, 0], tilt[0])
            self.written_axes, self.ed = frame_as_read(rot)
        self.gap = module_gap_mask(self.nx, self.ny, p["mod_x"], p["mod_y"], p["gap_x"],
                                   p["gap_y"])
        self.two_segments = two_segments
        if two_segments:
            self.segments = self._split(p)
        else:
            self.segments = [Segment((1, self.nx, 1, self.ny), np.eye(3), 0.0, 0.0, 0.0)]
        self._lab_frames()

    # Pixel coordinate (0, 0) of the detector frame.
    def d0(self):
        ex, ey, n = self.ed[:, 0], self.ed[:, 1], self.ed[:, 2]
        return self.distance * n - self.orgx * self.qx * ex - self.orgy * self.qy * ey

    def _split(self, p):
        """Two segments: the module rows above and below the middle gap."""
        rows_per = p["mod_y"] + p["gap_y"]
        nmod = (self.ny + p["gap_y"]) // rows_per
        upper_end = (nmod // 2) * rows_per - p["gap_y"]          # last row of segment 1
        lower_start = (nmod // 2) * rows_per + 1                 # first row of segment 2
        s1 = Segment((1, self.nx, 1, upper_end), np.eye(3), 0.0, 0.0, 0.0)
        # Segment 2: axes turned about its centre, then its centre moved.
        rot = axis_rotation([0, 0, 1], SEGMENT2_TURN_DEG) @ axis_rotation([1, 0, 0],
                                                                          SEGMENT2_TILT_DEG)
        written_axes, eds = frame_as_read(rot)
        xc = 0.5 * (1 + self.nx)
        yc = 0.5 * (lower_start + self.ny)
        ex, ey, n = self.ed[:, 0], self.ed[:, 1], self.ed[:, 2]
        centre = (self.d0() + xc * self.qx * ex + yc * self.qy * ey
                  + SEGMENT2_SHIFT_PX[0] * self.qx * ex + SEGMENT2_SHIFT_PX[1] * self.qy * ey
                  + SEGMENT2_SHIFT_MM * n)
        lab = self.ed @ eds
        sx, sy, sn = lab[:, 0], lab[:, 1], lab[:, 2]
        pk = centre - xc * self.qx * sx - yc * self.qy * sy
        off = pk - self.d0()
        orgxs = as_written(-(off @ sx) / self.qx, "%.4f")
        orgys = as_written(-(off @ sy) / self.qy, "%.4f")
        fs = as_written(off @ sn, "%.4f")
        s2 = Segment((1, self.nx, lower_start, self.ny), eds, orgxs, orgys, fs)
        s2.written_axes = written_axes
        return [s1, s2]

    def _lab_frames(self):
        d0 = self.d0()
        for s in self.segments:
            lab = self.ed @ s.eds
            s.sx, s.sy, s.sn = lab[:, 0], lab[:, 1], lab[:, 2]
            s.p = d0 - s.orgxs * self.qx * s.sx - s.orgys * self.qy * s.sy + s.fs * s.sn
            s.dist = float(s.p @ s.sn)   # crystal to segment plane along its normal

    def segment_index_map(self):
        """Per pixel the 0-based segment, -1 outside every segment."""
        idx = np.full((self.ny, self.nx), -1, dtype=np.int8)
        for k, s in enumerate(self.segments):
            x1, x2, y1, y2 = s.rect
            idx[y1 - 1:y2, x1 - 1:x2] = k
        return idx

    def pixel_lab(self):
        """Laboratory position (mm) of every pixel centre: three (ny, nx)
        arrays, the x, y and z components (0 outside every segment)."""
        comp = [np.zeros((self.ny, self.nx)) for _ in range(3)]
        for s in self.segments:
            x1, x2, y1, y2 = s.rect
            x = np.arange(x1, x2 + 1, dtype=float) * self.qx
            y = np.arange(y1, y2 + 1, dtype=float) * self.qy
            for c in range(3):
                comp[c][y1 - 1:y2, x1 - 1:x2] = s.p[c] + x[None, :] * s.sx[c] + \
                    y[:, None] * s.sy[c]
        return comp

    def project(self, s_dir):
        """Where rays along s_dir (n, 3) meet the detector.

        Returns (segment index, x, y) with segment -1 for rays that meet no
        segment rectangle (within half a pixel of its border pixels)."""
        n = len(s_dir)
        seg = np.full(n, -1, dtype=np.int64)
        px = np.zeros(n)
        py = np.zeros(n)
        for k, s in enumerate(self.segments):
            sn_dot = s_dir @ s.sn
            ok = (seg < 0) & (sn_dot * s.dist > 1e-12)
            t = np.where(ok, s.dist / np.where(ok, sn_dot, 1.0), 0.0)
            point = t[:, None] * s_dir - s.p[None, :]
            x = point @ s.sx / self.qx
            y = point @ s.sy / self.qy
            x1, x2, y1, y2 = s.rect
            inside = ok & (x >= x1 - 0.5) & (x < x2 + 0.5) & (y >= y1 - 0.5) & (y < y2 + 0.5)
            seg[inside] = k
            px[inside] = x[inside]
            py[inside] = y[inside]
        return seg, px, py

    def max_two_theta(self, beam):
        """Largest scattering angle (radians) over the segments' corner pixels."""
        b = beam / np.linalg.norm(beam)
        worst = 0.0
        for s in self.segments:
            x1, x2, y1, y2 = s.rect
            for x, y in ((x1, y1), (x1, y2), (x2, y1), (x2, y2)):
                v = s.p + x * self.qx * s.sx + y * self.qy * s.sy
                worst = max(worst, math.acos(min(1.0, v @ b / np.linalg.norm(v))))
        return worst
