#!/usr/bin/python3
"""Reference operator lists of the 250 space-group table entries, taken from
two independent libraries (gemmi and spglib) for the tests of the built-in
table.

Prints one line per entry and library:
    <library> <entry> <count> then count records of twelve integers
laid out like an ML record (rotation row 1, translation x in twelfths, row 2,
y, row 3, z), translations reduced to 0..11.

Entry settings: 1-230 the standard setting of each group (origin choice 1),
except groups 3-15, which are turned from the unique-axis-b setting (cell
choice 1) into unique-axis-c by a' = a, b' = -c, c' = b, and the rhombohedral
groups, which are in rhombohedral axes; 231-243 groups 3-15 unique axis b,
cell choice 1; 244-250 the rhombohedral groups in hexagonal axes.
"""
import sys

import gemmi
import spglib

RHOMBOHEDRAL = [146, 148, 155, 160, 161, 166, 167]
# x_old = Q x_new for a' = a, b' = -c, c' = b.
Q = ((1, 0, 0), (0, 0, 1), (0, -1, 0))
QINV = ((1, 0, 0), (0, 0, -1), (0, 1, 0))


def matmul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3))
                 for i in range(3))


def to_c_setting(ops):
    out = []
    for rot, t in ops:
        r = matmul(QINV, matmul(rot, Q))
        tt = tuple(sum(QINV[i][k] * t[k] for k in range(3)) % 12 for i in range(3))
        out.append((r, tt))
    return out


def entry_setting(entry):
    """(group number, 'std' | 'b' | 'c' | 'R' | 'H')."""
    if entry <= 230:
        if 3 <= entry <= 15:
            return entry, "c"
        if entry in RHOMBOHEDRAL:
            return entry, "R"
        return entry, "std"
    if entry <= 243:
        return entry - 228, "b"
    return RHOMBOHEDRAL[entry - 244], "H"


def gemmi_ops(number, setting):
    want = None
    for sg in gemmi.spacegroup_table():
        if sg.number != number:
            continue
        ext = sg.ext if sg.ext != "\x00" else ""
        if setting in ("b", "c") and sg.qualifier in ("b", "b1"):
            want = sg
        elif setting == "R" and ext == "R":
            want = sg
        elif setting in ("H", "std") and ext in ("", "1", "H") and sg.qualifier in ("", "b"):
            want = sg
        if want is not None:
            break
    ops = []
    for op in want.operations():
        rot = tuple(tuple(x // gemmi.Op.DEN for x in row) for row in op.rot)
        t = tuple((x * 12 // gemmi.Op.DEN) % 12 for x in op.tran)
        assert all((x * 12) % gemmi.Op.DEN == 0 for x in op.tran)
        ops.append((rot, t))
    return ops


def spglib_hall_numbers():
    table = {}
    for hall in range(1, 531):
        info = spglib.get_spacegroup_type(hall)
        table.setdefault(info["number"], []).append((info["choice"], hall))
    return table


def spglib_ops(table, number, setting):
    choices = dict(table[number])
    if setting in ("b", "c"):
        hall = choices.get("b1", choices.get("b"))
    elif setting == "R":
        hall = choices["R"]
    elif setting == "H":
        hall = choices["H"]
    else:
        hall = choices.get("", choices.get("1"))
    data = spglib.get_symmetry_from_database(hall)
    ops = []
    for rot, tr in zip(data["rotations"], data["translations"]):
        t = []
        for x in tr:
            v = x * 12
            assert abs(v - round(v)) < 1e-6
            t.append(int(round(v)) % 12)
        ops.append((tuple(tuple(int(x) for x in row) for row in rot), tuple(t)))
    return ops


def write(library, entry, ops):
    fields = [library, str(entry), str(len(ops))]
    for rot, t in ops:
        for i in range(3):
            fields += [str(x) for x in rot[i]] + [str(t[i])]
    sys.stdout.write(" ".join(fields) + "\n")


def main():
    table = spglib_hall_numbers()
    for entry in range(1, 251):
        number, setting = entry_setting(entry)
        g = gemmi_ops(number, setting)
        s = spglib_ops(table, number, setting)
        if setting == "c":
            g, s = to_c_setting(g), to_c_setting(s)
        write("gemmi", entry, g)
        write("spglib", entry, s)


if __name__ == "__main__":
    main()
