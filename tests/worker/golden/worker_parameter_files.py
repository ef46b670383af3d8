#!/usr/bin/python3
# Writes the golden worker parameter files of worker_parameters_test.cpp
# straight from the record layouts: every record framed by its 4-byte
# little-endian length before and after; int and logical '<i' (true = -1),
# real '<f', byte '<b', texts blank-padded. Run in this folder.
import struct

VERSION = "Mar 30, 2022"


def text(s, n):
    return s.ljust(n)[:n].encode("ascii")


def ints(*v):
    return struct.pack("<%di" % len(v), *v)


def reals(*v):
    return struct.pack("<%df" % len(v), *v)


def record(body):
    n = struct.pack("<i", len(body))
    return n + body + n


def library(name):
    out = record(ints(len(name)))
    if name:
        out += record(text(name, len(name)))
    return out


def write(name, records):
    with open(name, "wb") as f:
        f.write(b"".join(records))


# zirpsieve.tmp: 4 x 3 pixels, two segments, no plug-in.
mask = [-1, -3] * 6
write("zirpsieve.bin", [
    record(text(VERSION, 40)),
    record(ints(4, 3, 3, 5, 2, 1, 37, 20) + text("CBF", 10) + text("/data/img_????.cbf", 512)
           + text("SHOTNUMBERS", 512) + ints(4, 12, 2, 3)),
    record(struct.pack("<12b", *mask)),
    record(ints(1, 2, 1, 3, 3, 4, 1, 3)),
    library(""),
])

# zirppeaks.tmp: one segment, a plug-in library.
write("zirppeaks.bin", [
    record(text(VERSION, 40)),
    record(reals(0.0, 0.0, 1.0) + ints(0, 6, 20, 3000) + reals(3.5) + ints(3, 3, 4, 3)
           + text("SMV", 10) + text("frames/", 512) + text("list.txt", 512)
           + ints(9, 5, 1, 4, 2)),
    record(ints(1, 4, 1, 3)),
    record(reals(0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.125)),
    library("/opt/lib/plugin.so"),
])

# zirplattice.tmp: two segments, one excluded resolution range. The
# detector's records come first: its numbers, the segments' pixel ranges,
# one record per segment.
ed = (1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0)
write("zirplattice.bin", [
    record(text(VERSION, 40)),
    record(ints(4, 3) + reals(0.25, 0.5, 2.5, 1.5, 100.0) + reals(*ed) + ints(2)),
    record(ints(1, 2, 1, 3, 3, 4, 1, 3)),
    record(reals(1.0, 2.0, 0.5) + reals(*ed)),
    record(reals(3.0, 4.0, -0.5) + reals(0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0)),
    record(reals(1.25) + reals(0.0, 0.0, 0.75) + reals(0.5, 0.0, 0.0) + ints(19)
           + reals(50.0, 60.0, 70.0, 90.0, 90.0, 90.0) + text("ORIENTATION CELL", 80)
           + reals(-1.0, 6.0, 3.5) + ints(8, 400) + reals(0.25, 0.125) + ints(4)
           + reals(0.75, 0.5, 3.0, 0.5, 0.03125, 2.0) + reals(0.0, 1.5) + reals(20.0, 2.0)
           + ints(1, 6, 7, 3, 2)),
    record(reals(3.875, 3.75)),
    library(""),
])

# zirpmeasure.tmp: one segment, no excluded range, profile fitting on.
write("zirpmeasure.bin", [
    record(text(VERSION, 40)),
    record(ints(0, 0, 65000) + reals(6.0, 3.0, 3.0, 0.125) + reals(30.0, 1.5) + ints(0)
           + text("CBF", 10) + ints(8, 1, 3, 4) + reals(2.0, 1.0) + ints(-1, 4)
           + reals(0.5, 0.0625) + reals(0.25, 0.015625) + reals(0.001, 3.5, 0.32)
           + reals(0.99) + reals(0.0, 1.0, 0.0) + ints(5, 1, 4)
           + text("BEAM ORIENTATION CELL", 80)),
    record(text("POSITION ORIENTATION", 80)),
    library(""),
])
