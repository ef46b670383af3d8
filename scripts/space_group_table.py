#!/usr/bin/env python3
"""Writes lib/space_group_table.cpp, the built-in space-group operator table.

Each of the 250 entries is generated from the Hall symbol of its group
(International Tables Vol. B, Table A1.4.2.7) by closing the generators under
composition. Entries 1-230 are the space groups of that number in their
standard setting (origin choice 1 where two are given), except that the
monoclinic groups 3-15 are turned into the unique-axis-c setting by the axis
change a' = a, b' = -c, c' = b and the rhombohedral groups are in
rhombohedral axes; entries 231-243 are groups 3-15 in the unique-axis-b
setting (cell choice 1) and 244-250 the rhombohedral groups in hexagonal axes
(obverse). Within an entry: the identity, the other coset representatives of
the lattice translations in the order in which the closure meets them (each
with the lexicographically smallest translation of its coset), then the same
representatives again for every centring vector in the fixed centring order.
Translations are in twelfths, 0..11.

Needs only the Python standard library. Run from the repository root:
    python3 scripts/space_group_table.py > lib/space_group_table.cpp
"""
from fractions import Fraction
import sys

# Hall symbols of the 230 groups, standard settings.
HALL = [
    None,
    "P 1", "-P 1", "P 2y", "P 2yb", "C 2y", "P -2y", "P -2yc", "C -2y", "C -2yc",
    "-P 2y", "-P 2yb", "-C 2y", "-P 2yc", "-P 2ybc", "-C 2yc",
    "P 2 2", "P 2c 2", "P 2 2ab", "P 2ac 2ab", "C 2c 2", "C 2 2", "F 2 2", "I 2 2",
    "I 2b 2c", "P 2 -2", "P 2c -2", "P 2 -2c", "P 2 -2a", "P 2c -2ac", "P 2 -2bc",
    "P 2ac -2", "P 2 -2ab", "P 2c -2n", "P 2 -2n", "C 2 -2", "C 2c -2", "C 2 -2c",
    "A 2 -2", "A 2 -2c", "A 2 -2a", "A 2 -2ac", "F 2 -2", "F 2 -2d", "I 2 -2",
    "I 2 -2c", "I 2 -2a", "-P 2 2", "P 2 2 -1n", "-P 2 2c", "P 2 2 -1ab",
    "-P 2a 2a", "-P 2a 2bc", "-P 2ac 2", "-P 2a 2ac", "-P 2 2ab", "-P 2ab 2ac",
    "-P 2c 2b", "-P 2 2n", "P 2 2ab -1ab", "-P 2n 2ab", "-P 2ac 2ab", "-P 2ac 2n",
    "-C 2c 2", "-C 2ac 2", "-C 2 2", "-C 2 2c", "-C 2a 2", "C 2 2 -1bc", "-F 2 2",
    "F 2 2 -1d", "-I 2 2", "-I 2 2c", "-I 2b 2c", "-I 2b 2",
    "P 4", "P 4w", "P 4c", "P 4cw", "I 4", "I 4bw", "P -4", "I -4", "-P 4", "-P 4c",
    "P 4ab -1ab", "P 4n -1n", "-I 4", "I 4bw -1bw", "P 4 2", "P 4ab 2ab", "P 4w 2c",
    "P 4abw 2nw", "P 4c 2", "P 4n 2n", "P 4cw 2c", "P 4nw 2abw", "I 4 2", "I 4bw 2bw",
    "P 4 -2", "P 4 -2ab", "P 4c -2c", "P 4n -2n", "P 4 -2c", "P 4 -2n", "P 4c -2",
    "P 4c -2ab", "I 4 -2", "I 4 -2c", "I 4bw -2", "I 4bw -2c", "P -4 2", "P -4 2c",
    "P -4 2ab", "P -4 2n", "P -4 -2", "P -4 -2c", "P -4 -2ab", "P -4 -2n", "I -4 -2",
    "I -4 -2c", "I -4 2", "I -4 2bw", "-P 4 2", "-P 4 2c", "P 4 2 -1ab", "P 4 2 -1n",
    "-P 4 2ab", "-P 4 2n", "P 4ab 2ab -1ab", "P 4ab 2n -1ab", "-P 4c 2", "-P 4c 2c",
    "P 4n 2c -1n", "P 4n 2 -1n", "-P 4c 2ab", "-P 4n 2n", "P 4n 2n -1n",
    "P 4n 2ab -1n", "-I 4 2", "-I 4 2c", "I 4bw 2bw -1bw", "I 4bw 2aw -1bw",
    "P 3", "P 31", "P 32", "R 3", "-P 3", "-R 3", "P 3 2", "P 3 2\"",
    "P 31 2c (0 0 1)", "P 31 2\"", "P 32 2c (0 0 -1)", "P 32 2\"", "R 3 2\"",
    "P 3 -2\"", "P 3 -2", "P 3 -2\"c", "P 3 -2c", "R 3 -2\"", "R 3 -2\"c", "-P 3 2",
    "-P 3 2c", "-P 3 2\"", "-P 3 2\"c", "-R 3 2\"", "-R 3 2\"c",
    "P 6", "P 61", "P 65", "P 62", "P 64", "P 6c", "P -6", "-P 6", "-P 6c", "P 6 2",
    "P 61 2 (0 0 -1)", "P 65 2 (0 0 1)", "P 62 2c (0 0 1)", "P 64 2c (0 0 -1)",
    "P 6c 2c", "P 6 -2", "P 6 -2c", "P 6c -2", "P 6c -2c", "P -6 2", "P -6c 2",
    "P -6 -2", "P -6c -2c", "-P 6 2", "-P 6 2c", "-P 6c 2", "-P 6c 2c",
    "P 2 2 3", "F 2 2 3", "I 2 2 3", "P 2ac 2ab 3", "I 2b 2c 3", "-P 2 2 3",
    "P 2 2 3 -1n", "-F 2 2 3", "F 2 2 3 -1d", "-I 2 2 3", "-P 2ac 2ab 3",
    "-I 2b 2c 3", "P 4 2 3", "P 4n 2 3", "F 4 2 3", "F 4d 2 3", "I 4 2 3",
    "P 4acd 2ab 3", "P 4bd 2ab 3", "I 4bd 2c 3", "P -4 2 3", "F -4 2 3", "I -4 2 3",
    "P -4n 2 3", "F -4c 2 3", "I -4bd 2c 3", "-P 4 2 3", "P 4 2 3 -1n", "-P 4n 2 3",
    "P 4n 2 3 -1n", "-F 4 2 3", "-F 4c 2 3", "F 4d 2 3 -1d", "F 4d 2 3 -1ad",
    "-I 4 2 3", "-I 4bd 2c 3",
]
assert len(HALL) == 231

# Rhombohedral groups and their Hall symbols in rhombohedral axes.
RHOMBOHEDRAL = [146, 148, 155, 160, 161, 166, 167]
HALL_RHOMBOHEDRAL_AXES = {146: "P 3*", 148: "-P 3*", 155: "P 3* 2", 160: "P 3* -2",
                          161: "P 3* -2n", 166: "-P 3* 2", 167: "-P 3* 2n"}

# Centring type (ABSTYP) and centring vectors in twelfths, in table order.
CENTRING = {
    "P": (0, []), "C": (1, [(6, 6, 0)]), "B": (2, [(6, 0, 6)]), "A": (3, [(0, 6, 6)]),
    "I": (4, [(6, 6, 6)]), "R": (5, [(4, 8, 8), (8, 4, 4)]),
    "F": (6, [(0, 6, 6), (6, 0, 6), (6, 6, 0)]),
}

ROT = {
    ("1", "z"): ((1, 0, 0), (0, 1, 0), (0, 0, 1)),
    ("2", "x"): ((1, 0, 0), (0, -1, 0), (0, 0, -1)),
    ("2", "y"): ((-1, 0, 0), (0, 1, 0), (0, 0, -1)),
    ("2", "z"): ((-1, 0, 0), (0, -1, 0), (0, 0, 1)),
    ("2", "'"): ((0, -1, 0), (-1, 0, 0), (0, 0, -1)),
    ("2", "\""): ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
    ("3", "z"): ((0, -1, 0), (1, -1, 0), (0, 0, 1)),
    ("3", "*"): ((0, 0, 1), (1, 0, 0), (0, 1, 0)),
    ("4", "z"): ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
    ("6", "z"): ((1, -1, 0), (1, 0, 0), (0, 0, 1)),
}
AXIS_VECTOR = {"x": (1, 0, 0), "y": (0, 1, 0), "z": (0, 0, 1)}
SHIFT = {"a": (6, 0, 0), "b": (0, 6, 0), "c": (0, 0, 6), "n": (6, 6, 6),
         "u": (3, 0, 0), "v": (0, 3, 0), "w": (0, 0, 3), "d": (3, 3, 3)}


def matmul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3))
                 for i in range(3))


def matvec(a, v):
    return tuple(sum(a[i][k] * v[k] for k in range(3)) for i in range(3))


def neg(a):
    return tuple(tuple(-x for x in row) for row in a)


def det(a):
    return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
            - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))


def parse_hall(symbol):
    """Returns (centring letter, generators as (rotation, translation in twelfths))."""
    shift = (0, 0, 0)
    if "(" in symbol:
        symbol, rest = symbol.split("(")
        shift = tuple(int(x) for x in rest.rstrip(")").split())
    words = symbol.split()
    lattice = words[0]
    centric = lattice.startswith("-")
    letter = lattice.lstrip("-")
    gens = []
    if centric:
        gens.append((neg(ROT[("1", "z")]), (0, 0, 0)))
    previous = None
    for pos, word in enumerate(words[1:]):
        improper = word.startswith("-")
        word = word.lstrip("-")
        order = word[0]
        word = word[1:]
        screw = 0
        if word and word[0].isdigit():
            screw = int(word[0])
            word = word[1:]
        axis = None
        if word and word[0] in "xyz'\"*":
            axis = word[0]
            word = word[1:]
        if axis is None:
            if order == "1":
                axis = "z"
            elif pos == 0:
                axis = "z"
            elif pos == 1 and order == "2":
                axis = "x" if previous in ("2", "4") else "'"
            elif pos == 2 and order == "3":
                axis = "*"
            else:
                raise ValueError(symbol)
        rot = ROT[(order, axis)]
        if improper:
            rot = neg(rot)
        t = [0, 0, 0]
        if screw:
            step = 12 * screw // int(order)
            t = [step * c for c in AXIS_VECTOR[axis]]
        for letter_t in word:
            t = [x + y for x, y in zip(t, SHIFT[letter_t])]
        gens.append((rot, tuple(x % 12 for x in t)))
        previous = order
    # Origin shift v: t' = t + (I - W) v.
    shifted = []
    for rot, t in gens:
        wv = matvec(rot, shift)
        shifted.append((rot, tuple((t[i] + shift[i] - wv[i]) % 12 for i in range(3))))
    return letter, shifted


def compose(a, b):
    """a after b."""
    ra, ta = a
    rb, tb = b
    t = matvec(ra, tb)
    return matmul(ra, rb), tuple((t[i] + ta[i]) % 12 for i in range(3))


def change_basis(op, q, qinv):
    """Operator in new coordinates x_new = qinv x_old (x_old = q x_new)."""
    rot, t = op
    return matmul(qinv, matmul(rot, q)), tuple(x % 12 for x in matvec(qinv, t))


def close_group(letter, gens, basis=None):
    abstyp, cvecs = CENTRING[letter]
    def canonical(op):
        rot, t = op
        cands = [t] + [tuple((t[i] + c[i]) % 12 for i in range(3)) for c in cvecs]
        return rot, min(cands)
    reps = [canonical((ROT[("1", "z")], (0, 0, 0)))]
    seen = {reps[0]}
    k = 0
    while k < len(reps):
        for g in gens:
            p = canonical(compose(g, reps[k]))
            if p not in seen:
                seen.add(p)
                reps.append(p)
        k += 1
    if len(reps) > 48:
        raise ValueError("not closed: %s" % letter)
    if basis is not None:
        q, qinv, newletter = basis
        letter = newletter
        abstyp, cvecs = CENTRING[letter]
        reps = [change_basis(op, q, qinv) for op in reps]
        reps = [(r, min([t] + [tuple((t[i] + c[i]) % 12 for i in range(3)) for c in cvecs]))
                for r, t in reps]
    ops = list(reps)
    for c in cvecs:
        ops += [(r, tuple((t[i] + c[i]) % 12 for i in range(3))) for r, t in reps]
    return abstyp, ops


# a' = a, b' = -c, c' = b: x_old = Q x_new.
Q_MONO = ((1, 0, 0), (0, 0, 1), (0, -1, 0))
QINV_MONO = ((1, 0, 0), (0, 0, -1), (0, 1, 0))
MONO_LETTER = {"P": "P", "C": "B"}


def build_entries():
    entries = [None]
    for n in range(1, 231):
        if 3 <= n <= 15:
            letter, gens = parse_hall(HALL[n])
            entries.append(close_group(letter, gens, (Q_MONO, QINV_MONO, MONO_LETTER[letter])))
        elif n in RHOMBOHEDRAL:
            letter, gens = parse_hall(HALL_RHOMBOHEDRAL_AXES[n])
            entries.append(close_group(letter, gens))
        else:
            entries.append(close_group(*parse_hall(HALL[n])))
    for n in range(3, 16):
        entries.append(close_group(*parse_hall(HALL[n])))
    for n in RHOMBOHEDRAL:
        entries.append(close_group(*parse_hall(HALL[n])))
    assert len(entries) == 251
    for e in entries[1:]:
        # Every entry is a group modulo lattice translations.
        keys = {(r, t) for r, t in e[1]}
        assert len(keys) == len(e[1])
        for a in e[1]:
            for b in e[1]:
                assert compose(a, b) in keys
        assert e[1][0] == (ROT[("1", "z")], (0, 0, 0))
        assert all(abs(det(r)) == 1 for r, _ in e[1])
    return entries


def main():
    entries = build_entries()
    rotations, translations = [], []
    rot_index, tra_index = {}, {}
    op_rot, op_tra, beg, neq, abstab = [], [], [], [], []
    for abstyp, ops in entries[1:]:
        beg.append(len(op_rot))
        neq.append(len(ops))
        abstab.append(abstyp)
        for r, t in ops:
            if r not in rot_index:
                rot_index[r] = len(rotations) + 1
                rotations.append(r)
            if t not in tra_index:
                tra_index[t] = len(translations) + 1
                translations.append(t)
            op_rot.append(rot_index[r])
            op_tra.append(tra_index[t])

    out = sys.stdout
    out.write("// The built-in space-group operator table (generated by\n"
              "// scripts/space_group_table.py from the Hall symbols of the groups; do not\n"
              "// edit by hand). See space_group_table.hpp for its layout.\n")
    out.write('#include "lib/space_group_table.hpp"\n\nnamespace zirp {\n\n')

    def write_array(name, typ, values, per_line, width):
        out.write("const std::array<%s, %d> %s = {{\n" % (typ, len(values), name))
        for i in range(0, len(values), per_line):
            chunk = values[i:i + per_line]
            out.write("    " + ",".join(("%d" % v).rjust(width) for v in chunk) + ",\n")
        out.write("}};\n\n")

    write_array("ABSTABLE", "int16_t", abstab, 25, 2)
    write_array("DBNEQ", "int16_t", neq, 16, 4)
    write_array("DBBEG", "int16_t", beg, 12, 5)
    write_array("DBROT", "int16_t", op_rot, 20, 3)
    write_array("DBTRA", "int16_t", op_tra, 20, 3)
    write_array("DBU", "int16_t", [x for r in rotations for row in r for x in row], 9, 3)
    write_array("DBT", "int16_t", [x for t in translations for x in t], 12, 3)
    out.write("}  // namespace zirp\n")
    sys.stderr.write("entries %d operators %d rotations %d translations %d\n"
                     % (len(entries) - 1, len(op_rot), len(rotations), len(translations)))


if __name__ == "__main__":
    main()
