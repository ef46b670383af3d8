"""Still diffraction of one crystal: prediction, recorded photons, spot shapes.

Geometry. S0 = b / lambda (b the unit beam direction, 1/Angstrom). A
reciprocal-lattice point q = A* h is turned about the axis normal to S0 and
q, keeping |q|, onto the Ewald sphere: with F = |q|^2, G = |S0|^2,
Z = S0.q, K = F G - Z^2 and H = (G - F/4) F (both > 0, else the point
cannot reach the sphere), q' = R q - W S0 with R = sqrt(H/K) and
W = (F/2 + Z R)/G. The diffracted beam is S = S0 + q' and the spot lies
where the ray from the crystal along S meets the detector (sim_detector).
The Ewald offset is |q' - q|, signed + when q lies outside the sphere
(F + 2Z > 0).

Recorded photons of reflection h on an image:
    photons = J * Q,   J = SCALE exp(BFACTOR / d^2) I_true(h),
    Q = Q1 * LORENTZ * POLAR * AIR * SENSOR
  Q1 (recorded fraction, a density in 1/Angstrom^-1):
      exp(-offset^2 / (2 sigma^2)) / (sigma sqrt(2 pi)),
      sigma = MOS1 + MOS2 |q|  (1/Angstrom); PFRAC = exp(-offset^2/(2 sigma^2)).
    The spread folds in crystal size, mosaicity, divergence and bandwidth:
      MOS1 = 1 / L (L the crystal size in Angstrom),
      MOS2 = sqrt(eta^2 + delta^2 + (epsilon/2)^2)
    with eta the mosaic spread and delta the beam divergence (standard
    deviations, radians) and epsilon the relative bandwidth (standard
    deviation of d lambda / lambda); a bandwidth moves a point by
    epsilon |q| sin(theta) across the sphere, folded in at sin(theta) = 1/2.
    Reflections with |offset| > CUTOFF sigma are not drawn.
  LORENTZ = |S0|^2 / |S x S0| = 1 / sin(2 theta).
  POLAR: a fraction p of the beam has its electric vector along
      e1 = S0 x N / |S0 x N| (N the polarisation-plane normal), the rest
      along e2 = e1 x S0 / |e1 x S0|: POLAR = p (1 - (s.e1)^2) +
      (1 - p)(1 - (s.e2)^2), s = S/|S|; unpolarised (p = 1/2) this is
      (1 + cos^2 2theta)/2.
  AIR = exp(-mu_air d_k |S| / |S.n_k|): transmission along the ray from the
      crystal to the plane of segment k (distance d_k, normal n_k).
  SENSOR = (1 - exp(-mu t c)) / (1 - exp(-mu t)), c = |S|/|S.n_k|: the
      absorbed fraction in a sensor of thickness t relative to normal
      incidence; c itself when mu t = 0.

Spot on the detector. Centre: the ray-plane point (x, y) moved by the
sensor parallax, the in-plane part of p s, p the mean path of an absorbed
photon inside the sensor along the ray:
    p = 1/mu - T / (exp(mu T) - 1),  T = t c
(0 without a sensor thickness). Profile: a 2-D Gaussian in the segment
plane, integrated over each pixel (3 x 3 sample points) and normalised
over its box. Angular spread of the diffracted ray: tangential
omega_t^2 = delta^2 + eta^2, radial omega_r^2 = omega_t^2 +
(2 epsilon tan(theta))^2; on the plane, at path length D = d_k c, the
standard deviations are D omega_t across and D omega_r c along the radial
direction (the in-plane part of s), each with the point spread psf (mm)
added in quadrature.
"""

import math

import numpy as np

SUBSAMPLE = (np.arange(3) - 1) / 3.0   # sample offsets inside a pixel
MAX_HALF_BOX = 15


class Beam:
    def __init__(self, wavelength, direction, pol_fraction, pol_normal):
        b = np.asarray(direction, dtype=float)
        self.wavelength = wavelength
        self.unit = b / np.linalg.norm(b)
        self.s0 = self.unit / wavelength
        e1 = np.cross(self.s0, pol_normal)
        self.e1 = e1 / np.linalg.norm(e1)
        e2 = np.cross(self.e1, self.s0)
        self.e2 = e2 / np.linalg.norm(e2)
        self.pol_fraction = pol_fraction


class Physics:
    """The run's constants of the spot model."""

    def __init__(self, eta, delta, epsilon, psf_mm, mu_air, mu_sensor, thickness, cutoff):
        self.eta, self.delta, self.epsilon = eta, delta, epsilon
        self.psf = psf_mm
        self.mu_air, self.mu_sensor, self.thickness = mu_air, mu_sensor, thickness
        self.cutoff = cutoff


def ewald(q, s0):
    """Rotated points q', the valid mask and the signed Ewald offset."""
    f = np.einsum("ij,ij->i", q, q)
    g = s0 @ s0
    z = q @ s0
    k = f * g - z * z
    h = (g - 0.25 * f) * f
    ok = (k > 0) & (h > 0)
    r = np.sqrt(np.where(ok, h, 0.0) / np.where(ok, k, 1.0))
    w = (0.5 * f + z * r) / g
    qr = r[:, None] * q - w[:, None] * s0[None, :]
    dq = qr - q
    offset = np.sqrt(np.einsum("ij,ij->i", dq, dq))
    offset = np.where(f + 2 * z > 0, offset, -offset)
    return qr, ok, offset, np.sqrt(f)


def predict(hkl_img, qlen, astar_img, beam, mos1, mos2, physics, detector):
    """Reflections drawn on one image, as a dict of arrays (selection order).
    `qlen` holds |q| of every reflection (the same in every orientation)."""
    q = hkl_img @ astar_img.T
    # A point farther from the sphere than the cutoff along the radius is
    # farther still along any turn onto it: |S0 + q| - |S0| =
    # (F + 2 Z) / (|S0 + q| + |S0|) and |S0 + q| <= |S0| + |q|.
    k0 = math.sqrt(beam.s0 @ beam.s0)
    limit = physics.cutoff * (mos1 + mos2 * qlen) * (2 * k0 + qlen)
    near = np.flatnonzero(np.abs(qlen * qlen + 2 * (q @ beam.s0)) <= limit)
    qr, ok, offset, _ = ewald(q[near], beam.s0)
    sigma = mos1 + mos2 * qlen[near]
    keep = ok & (np.abs(offset) <= physics.cutoff * sigma)
    sel = near[keep]
    qr, offset = qr[keep], offset[keep]
    s = beam.s0[None, :] + qr
    seg, x, y = detector.project(s)
    on = seg >= 0
    sel, s, seg, x, y, offset = sel[on], s[on], seg[on], x[on], y[on], offset[on]
    p = {"index": sel, "seg": seg, "x": x, "y": y, "offset": offset,
         "sigma": mos1 + mos2 * qlen[sel], "qlen": qlen[sel]}
    e = -0.5 * (p["offset"] / p["sigma"])**2
    p["pfrac"] = np.exp(e)
    p["q1"] = p["pfrac"] / (p["sigma"] * math.sqrt(2 * math.pi))
    g = beam.s0 @ beam.s0
    slen = np.linalg.norm(s, axis=1)
    p["lorentz"] = g / np.linalg.norm(np.cross(s, beam.s0[None, :]), axis=1)
    su = s / slen[:, None]
    pf = beam.pol_fraction
    p["polar"] = pf * (1 - (su @ beam.e1)**2) + (1 - pf) * (1 - (su @ beam.e2)**2)
    normals = np.array([sg.sn for sg in detector.segments])[seg]
    dists = np.array([sg.dist for sg in detector.segments])[seg]
    cos_n = np.abs(np.einsum("ij,ij->i", su, normals))
    c = 1.0 / cos_n
    p["air"] = np.exp(-physics.mu_air * np.abs(dists) * c)
    mt = physics.mu_sensor * physics.thickness
    if mt > 0:
        p["sensor"] = -np.expm1(-mt * c) / -math.expm1(-mt)
        path = physics.thickness * c
        depth = 1.0 / physics.mu_sensor - path / np.expm1(physics.mu_sensor * path)
    else:
        p["sensor"] = c
        depth = np.zeros(len(c))
    p["Q"] = p["q1"] * p["lorentz"] * p["polar"] * p["air"] * p["sensor"]
    # Centre of the spot: the parallax shift in the segment's axes.
    inplane = su - np.einsum("ij,ij->i", su, normals)[:, None] * normals
    sx = np.array([sg.sx for sg in detector.segments])[seg]
    sy = np.array([sg.sy for sg in detector.segments])[seg]
    shift = depth[:, None] * inplane
    p["xobs"] = x + np.einsum("ij,ij->i", shift, sx) / detector.qx
    p["yobs"] = y + np.einsum("ij,ij->i", shift, sy) / detector.qy
    # Spot covariance (pixels^2) in the segment's axes.
    sin_theta = 0.5 * beam.wavelength * p["qlen"]
    tan_theta = sin_theta / np.sqrt(1 - sin_theta**2)
    wt2 = physics.delta**2 + physics.eta**2
    wr2 = wt2 + (2 * physics.epsilon * tan_theta)**2
    path_len = np.abs(dists) * c
    var_t = path_len**2 * wt2 + physics.psf**2
    var_r = (path_len * c)**2 * wr2 + physics.psf**2
    inlen = np.linalg.norm(inplane, axis=1)
    radial = np.where(inlen[:, None] > 1e-9, inplane / np.maximum(inlen, 1e-12)[:, None],
                      sx)
    rx = np.einsum("ij,ij->i", radial, sx)
    ry = np.einsum("ij,ij->i", radial, sy)
    cov = np.empty((len(c), 2, 2))
    cov[:, 0, 0] = (var_r * rx * rx + var_t * ry * ry) / detector.qx**2
    cov[:, 1, 1] = (var_r * ry * ry + var_t * rx * rx) / detector.qy**2
    cov[:, 0, 1] = cov[:, 1, 0] = (var_r - var_t) * rx * ry / (detector.qx * detector.qy)
    p["cov"] = cov
    return p


def render(p, photons, detector, seg_map, usable):
    """Expected photons of the spots as (flat pixel index, value) and, per
    spot, the fraction of its photons that fall on usable pixels of its own
    segment."""
    n = len(photons)
    if n == 0:
        return np.zeros(0, np.int64), np.zeros(0), np.zeros(0)
    eig = np.linalg.eigvalsh(p["cov"])[:, 1]
    half = int(min(MAX_HALF_BOX, max(2, math.ceil(4.0 * math.sqrt(eig.max())) + 1)))
    side = 2 * half + 1
    ix = np.rint(p["xobs"]).astype(np.int64) - half
    iy = np.rint(p["yobs"]).astype(np.int64) - half
    steps = np.arange(side)
    px = ix[:, None] + steps[None, :]                       # (n, side) pixel coordinates
    py = iy[:, None] + steps[None, :]
    inv = np.linalg.inv(p["cov"])
    a, b, c = inv[:, 0, 0], inv[:, 0, 1], inv[:, 1, 1]
    w = np.zeros((n, side, side))
    for oy in SUBSAMPLE:
        dy = (py + oy - p["yobs"][:, None])[:, :, None]    # (n, side, 1)
        for ox in SUBSAMPLE:
            dx = (px + ox - p["xobs"][:, None])[:, None, :]  # (n, 1, side)
            w += np.exp(-0.5 * (a[:, None, None] * dx * dx + 2 * b[:, None, None] * dx * dy
                                + c[:, None, None] * dy * dy))
    w /= w.sum(axis=(1, 2))[:, None, None]
    gx = np.broadcast_to(px[:, None, :], w.shape)
    gy = np.broadcast_to(py[:, :, None], w.shape)
    inside = (gx >= 1) & (gx <= detector.nx) & (gy >= 1) & (gy <= detector.ny)
    flat = np.where(inside, (gy - 1) * detector.nx + (gx - 1), 0)
    same = inside & (seg_map.ravel()[flat] == p["seg"][:, None, None])
    frac = np.where(same & usable.ravel()[flat], w, 0.0).sum(axis=(1, 2))
    values = w * photons[:, None, None]
    return flat[same], values[same], frac
