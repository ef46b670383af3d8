"""Crystal of the simulator: lattice, symmetry, true intensities, settings.

Reciprocal-lattice vectors: with the real-space basis B (columns a, b, c in
the laboratory frame, Angstrom) the reciprocal basis is A* = inverse(B)^T
(columns a*, b*, c*, 1/Angstrom) and reflection h = (h, k, l) sits at
q = A* h. The reference setting is that of the space group as gemmi names
it; B_ref = U B0 with B0 gemmi's orthogonalisation of the cell (a along x,
b in the x-y plane) and U a random rotation per crystal.

True intensities: drawn once per unique reflection (gemmi's reciprocal
asymmetric unit, Friedel mates equal), Wilson-like: I = eps S(d) X with
S(d) = WILSON_MEAN exp(-B_wilson / (2 d^2)), eps the symmetry enhancement
(gemmi, without centring), X exponential with mean 1 (acentric) or the
square of a standard normal (centric). Every symmetry mate takes the value
of its unique reflection. Systematic absences are never generated.

Re-indexing (ambiguity cases): a twin law of the lattice is an integer
matrix R acting on column indices, h_img = R h_ref, that preserves the
metric. An image indexed in the setting R has the basis B_img = B_ref R^T,
so that A*_img h_img = A*_ref h_ref.
"""

import numpy as np

import gemmi

WILSON_MEAN = 1000.0


def space_group(text):
    """gemmi space group from a number or a Hermann-Mauguin symbol."""
    text = text.strip()
    sg = gemmi.find_spacegroup_by_number(int(text)) if text.isdigit() else \
        gemmi.find_spacegroup_by_name(text)
    if sg is None:
        raise ValueError("unknown space group: " + text)
    return sg


def hkl_matrix(op):
    """Column-index matrix M of a gemmi operation: h' = M h."""
    return np.array([op.apply_to_hkl(list(e)) for e in np.eye(3, dtype=int)]).T


def random_rotation(rng):
    """Uniformly distributed rotation matrix (unit quaternion)."""
    q = rng.normal(size=4)
    w, x, y, z = q / np.linalg.norm(q)
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


class Crystal:
    def __init__(self, sg_text, cell, dmin, wilson_b, rng, ambiguity):
        self.sg = space_group(sg_text)
        self.cell = gemmi.UnitCell(*cell)
        self.ops = self.sg.operations()
        self.b0 = np.array(self.cell.orthogonalization_matrix.tolist())
        self.dmin = dmin
        self.wilson_b = wilson_b
        self._enumerate(dmin)
        self._intensities(rng)
        self.settings = [np.eye(3, dtype=int)]
        if ambiguity:
            laws = gemmi.find_twin_laws(self.cell, self.sg, 0.05, False)
            if not laws:
                raise ValueError("space group %s with this cell has no twin law" % self.sg.hm)
            self.settings += [hkl_matrix(op) for op in laws]

    def _enumerate(self, dmin):
        """Every reflection with d >= dmin that is not systematically absent."""
        lengths = [self.cell.a, self.cell.b, self.cell.c]
        top = [int(np.floor(length / dmin)) for length in lengths]
        grids = np.meshgrid(*[np.arange(-t, t + 1) for t in top], indexing="ij")
        hkl = np.stack([g.ravel() for g in grids], axis=1)
        astar = np.linalg.inv(self.b0).T
        q = hkl @ astar.T
        s2 = np.einsum("ij,ij->i", q, q)
        keep = (s2 > 0) & (s2 <= 1.0 / dmin**2)
        hkl = hkl[keep]
        hkl = hkl[~self.ops.systematic_absences(hkl)]
        self.hkl = hkl.astype(np.int64)
        q = self.hkl @ astar.T
        self.qlen = np.sqrt(np.einsum("ij,ij->i", q, q))   # |q|, any orientation

    def _intensities(self, rng):
        """Unique reflections, their intensities, and the map of every hkl to one."""
        rot = [hkl_matrix(op) for op in self.ops.derive_symmorphic().sym_ops]
        # A canonical key per orbit under the point group and Friedel: the
        # largest packed index over all mates.
        span = int(np.abs(self.hkl).max()) + 1
        width = 2 * span + 1

        def pack(h):
            return ((h[:, 0] + span) * width + (h[:, 1] + span)) * width + (h[:, 2] + span)

        keys = np.full(len(self.hkl), -1, dtype=np.int64)
        for m in rot:
            mate = self.hkl @ m.T
            keys = np.maximum(keys, np.maximum(pack(mate), pack(-mate)))
        orbit, first, inverse = np.unique(keys, return_index=True, return_inverse=True)
        asu = gemmi.ReciprocalAsu(self.sg)
        unique = np.array([asu.to_asu(list(map(int, self.hkl[i])), self.ops)[0] for i in first],
                          dtype=np.int64)
        order = np.lexsort((unique[:, 2], unique[:, 1], unique[:, 0]))
        rank = np.empty_like(order)
        rank[order] = np.arange(len(order))
        self.unique = unique[order]
        self.refl_unique = rank[inverse]          # per enumerated hkl: its unique row
        astar = np.linalg.inv(self.b0).T
        q = self.unique @ astar.T
        self.unique_d = 1.0 / np.sqrt(np.einsum("ij,ij->i", q, q))
        self.unique_centric = self.ops.centric_flag_array(self.unique).astype(bool)
        self.unique_eps = self.ops.epsilon_factor_without_centering_array(self.unique)
        mean = WILSON_MEAN * np.exp(-self.wilson_b / (2.0 * self.unique_d**2)) * self.unique_eps
        x = np.where(self.unique_centric, rng.normal(size=len(mean))**2,
                     rng.exponential(size=len(mean)))
        self.unique_i = mean * x

    def orient(self, rng):
        """Reference basis B_ref of a randomly oriented crystal."""
        return random_rotation(rng) @ self.b0
