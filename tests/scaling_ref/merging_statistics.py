#!/usr/bin/python3
"""The SUMMARY OF DATA REDUCTION of a scaling job, recomputed on its own
from the observations that the merging takes, with the symmetry of gemmi.

Reads from standard input:
    SG <space group number>
    S2 <S2MIN> <S2MAX>                  1/d^2 range of the 30 shells
    AB <a> <b>                          the fitted error model
    KEYS <n>, then n lines h k l w shell
                                        the key table: a unique reflection
                                        (w +1), a Friedel mate (w -1: the
                                        reflections of -(h, k, l)), or an
                                        absent reflection (w 0), and its shell
    OBS <m>, then m lines h k l iobs sigma q
                                        the observations, in the order the
                                        merging takes them

Reflections are told apart by gemmi: the reciprocal asymmetric unit with
Friedel mates apart (the parity of the symmetry number), centric and
systematically absent reflections and epsilon from the space group's
operations. Prints one line per shell:
    reslim observed unique possible complete i_sigma chi rmerge cc cc_mark
    nfree pano pano_mark n_minus n_plus
"""
import math
import sys

import gemmi
import numpy as np

SHELLS = 30
BIJVOET = 2.0
# Two-sided 0.1 % points of Student's t for 1..30 degrees of freedom.
TP = [636.6, 31.6, 12.92, 8.61, 6.869, 5.959, 5.408, 5.041, 4.781, 4.587, 4.437, 4.318, 4.221,
      4.140, 4.073, 4.015, 3.965, 3.922, 3.883, 3.850, 3.819, 3.792, 3.767, 3.745, 3.725, 3.707,
      3.690, 3.674, 3.659, 3.646]


def ccmin(n):
    """Smallest correlation of n pairs significant at the 0.1 % level."""
    if n <= 2:
        return 1.001
    t = TP[min(n, 30) - 1]
    return t / math.sqrt(n - 2 + t * t)


def read_input(stream):
    words = stream.read().split()
    pos = 0

    def take(n):
        nonlocal pos
        out = words[pos:pos + n]
        pos += n
        return out

    assert take(1) == ['SG']
    sg = int(take(1)[0])
    assert take(1) == ['S2']
    s2min, s2max = (float(x) for x in take(2))
    assert take(1) == ['AB']
    a, b = (float(x) for x in take(2))
    assert take(1) == ['KEYS']
    keys = [tuple(int(x) for x in take(5)) for _ in range(int(take(1)[0]))]
    assert take(1) == ['OBS']
    n = int(take(1)[0])
    obs = [take(6) for _ in range(n)]
    obs = [(int(o[0]), int(o[1]), int(o[2]), float(o[3]), float(o[4]), float(o[5])) for o in obs]
    return sg, s2min, s2max, a, b, keys, obs


class Symmetry:
    def __init__(self, number):
        sg = gemmi.find_spacegroup_by_number(number)
        self.ops = sg.operations()
        self.asu = gemmi.ReciprocalAsu(sg)
        self.cache = {}

    def classify(self, hkl):
        """(asu indices, sign): sign 0 absent, +1 centric or Friedel plus,
        -1 Friedel minus."""
        c = self.cache.get(hkl)
        if c is None:
            rep, isym = self.asu.to_asu(list(hkl), self.ops)
            rep = tuple(rep)
            if self.ops.is_systematically_absent(list(hkl)):
                sign = 0
            elif self.ops.is_reflection_centric(list(hkl)):
                sign = 1
            else:
                sign = 1 if isym % 2 == 1 else -1
            c = (rep, sign)
            self.cache[hkl] = c
        return c

    def epsilon(self, rep):
        return self.ops.epsilon_factor(list(rep))


def main():
    sg, s2min, s2max, a, b, keys, obs = read_input(sys.stdin)
    sym = Symmetry(sg)

    # The shell of every key of the table, keyed by gemmi's classification.
    shell = {}
    for h, k, l, w, s in keys:
        hkl = (h, k, l) if w >= 0 else (-h, -k, -l)
        key = sym.classify(hkl)
        if key in shell:
            sys.exit('two table keys of one reflection: %s' % (hkl,))
        shell[key] = s
    possible = np.zeros(SHELLS, dtype=int)
    for (rep, sign), s in shell.items():
        if sign == 1:
            possible[s - 1] += 1

    # Half-sets by strict alternation in the order of the observations.
    sums = {}  # key -> [[sum I, sum sigma^2, sum Q, n], [...]], next half-set
    observed = np.zeros(SHELLS, dtype=int)
    for h, k, l, iobs, sigma, q in obs:
        if not (sigma > 0 and q > 0):
            continue
        key = sym.classify((h, k, l))
        if key not in shell:
            continue
        entry = sums.setdefault(key, [[0.0, 0.0, 0.0, 0], [0.0, 0.0, 0.0, 0], 0])
        half = entry[entry[2]]
        entry[2] = 1 - entry[2]
        half[0] += iobs
        half[1] += sigma * sigma
        half[2] += q
        half[3] += 1
        if key[1] != 0:
            observed[shell[key] - 1] += 1

    # Half-set means with the error model applied: (I, sigma) or None.
    halves = {}
    for key, (h1, h2, _) in sums.items():
        pair = []
        for si, ss, sq, n in (h1, h2):
            if n < 1 or sq <= 0:
                pair.append(None)
                continue
            i = si / sq
            s = math.sqrt(ss) / sq
            pair.append((i, math.sqrt(a * (s * s + b * i * i))))
        halves[key] = pair

    chi_sum = np.zeros(SHELLS)
    chi_n = np.zeros(SHELLS, dtype=int)
    isig_sum = np.zeros(SHELLS)
    isig_n = np.zeros(SHELLS, dtype=int)
    rnum = np.zeros(SHELLS)
    rden = np.zeros(SHELLS)
    cc_pairs = [[] for _ in range(SHELLS)]
    unique = [set() for _ in range(SHELLS)]
    for key, pair in halves.items():
        s = shell[key] - 1
        usable = [p for p in pair if p is not None]
        if len(usable) == 2:
            (i1, s1), (i2, s2) = usable
            chi_sum[s] += (i1 - i2) ** 2 / (s1 * s1 + s2 * s2)
            chi_n[s] += 1
        if key[1] == 0 or not usable:
            continue
        unique[s].add(key[0])
        w = sum(1.0 / (sd * sd) for _, sd in usable)
        mean = sum(i / (sd * sd) for i, sd in usable) / w
        isig_sum[s] += mean * math.sqrt(w)
        isig_n[s] += 1
        if len(usable) == 2:
            f1 = math.copysign(math.sqrt(abs(i1)), i1)
            f2 = math.copysign(math.sqrt(abs(i2)), i2)
            rnum[s] += abs(f1 - f2)
            rden[s] += (f1 + f2) / 2
            cc_pairs[s].append((i1, i2))

    # Friedel pairs: both keys with four half-sets of I >= 2 sigma.
    n_plus = np.zeros(SHELLS, dtype=int)
    n_minus = np.zeros(SHELLS, dtype=int)
    for key, pair in halves.items():
        rep, sign = key
        mate = (rep, -1)
        if sign != 1 or mate not in halves:
            continue
        plus, minus = pair, halves[mate]
        if any(p is None or p[1] <= 0 or p[0] < BIJVOET * p[1] for p in plus + minus):
            continue
        d1 = plus[0][0] - minus[0][0]
        d2 = plus[1][0] - minus[1][0]
        if (d1 >= 0) == (d2 >= 0):
            n_plus[shell[key] - 1] += 1
        else:
            n_minus[shell[key] - 1] += 1

    width = (s2max - s2min) / SHELLS
    for s in range(SHELLS):
        reslim = 1.0 / math.sqrt(s2min + (s + 1) * width)
        u = len(unique[s])
        complete = 100.0 * u / possible[s] if possible[s] >= 1 else 100.0 * u
        i_sigma = isig_sum[s] / isig_n[s] if isig_n[s] >= 1 else 0.0
        chi = math.sqrt(chi_sum[s] / chi_n[s]) if chi_n[s] >= 1 else 0.0
        rmerge = 100.0 * rnum[s] / rden[s] if rden[s] > 0 else -99.9
        nfree = len(cc_pairs[s])
        cc, mark = 0.0, ' '
        if nfree >= 3:
            x = np.array([p[0] for p in cc_pairs[s]])
            y = np.array([p[1] for p in cc_pairs[s]])
            vx, vy = x.var(), y.var()
            c = float(np.mean((x - x.mean()) * (y - y.mean())) / math.sqrt(vx * vy)) if vx > 0 and vy > 0 else 0.0
            mark = '*' if c > max(ccmin(nfree), 0.1) else ' '
            cc = 100.0 * c
        n = n_plus[s] + n_minus[s]
        pano = (n_plus[s] - n_minus[s]) / math.sqrt(n) if n >= 1 else 0.0
        print('%.4f %d %d %d %.4f %.4f %.5f %.4f %.4f %s %d %.4f %s %d %d' % (
            reslim, observed[s], u, possible[s], complete, i_sigma, chi, rmerge, cc,
            'Y' if mark == '*' else 'N', nfree, pano, 'Y' if pano > 1.96 else 'N',
            n_minus[s], n_plus[s]))


if __name__ == '__main__':
    main()
