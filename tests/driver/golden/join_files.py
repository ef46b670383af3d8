#!/usr/bin/python3
# Writes the golden result files of the join tests (joins/ in this folder)
# from the file and listing layouts, for the per-job files that the tests
# write (spot_join_test.cpp, indexing_join_test.cpp and
# integration_join_test.cpp hold the same values). Single-precision
# arithmetic is followed step by step: every sum, product and quotient is
# rounded to single precision, in the order the joins form it.
# Run in this folder.
import math
import os
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# --- Fields -------------------------------------------------------------

def I(v, w):
    s = "%d" % v
    return s.rjust(w) if len(s) <= w else "*" * w


def F(v, w, d):
    s = "%.*f" % (d, v)
    if d == 0:
        s += "."
    if len(s) > w and s.startswith("0."):
        s = s[1:]
    elif len(s) > w and s.startswith("-0."):
        s = "-" + s[2:]
    return s.rjust(w) if len(s) <= w else "*" * w


def E(v, w, d):
    if v == 0:
        s = "0." + "0" * d + "E+00"
    else:
        m, e = ("%.*e" % (d - 1, abs(v))).split("e")
        s = ("-" if v < 0 else "") + "0." + m.replace(".", "") + "E%+03d" % (int(e) + 1)
    return s.rjust(w) if len(s) <= w else "*" * w


def ES(v, w, d):
    s = "%.*E" % (d, v)
    return s.rjust(w) if len(s) <= w else "*" * w


def Fs(vals, w, d):
    return "".join(F(v, w, d) for v in vals)


# A number of a line that is read back in free format: its field when it
# leaves a blank in front of it, else a blank and its shortest form.
def readable(field, shortest, first=False):
    if field.startswith(" ") or (first and not field.startswith("*")):
        return field
    return ("" if first else " ") + shortest


def rI(v, w, first=False):
    return readable(I(v, w), "%d" % v, first)


def rF(v, w, d):
    return readable(F(v, w, d), shortest_F(v, d))


def shortest_F(v, d):
    s = "%.*f" % (d, v)
    if d == 0:
        s += "."
    if s.startswith("0.") and len(s) > 2:
        s = s[1:]
    elif s.startswith("-0.") and len(s) > 3:
        s = "-" + s[2:]
    return s


def rES(v, w, d):
    return readable(ES(v, w, d), "%.*E" % (d, v))


# --- Single-precision vector arithmetic ---------------------------------

def add(a, b):
    return [f32(x + y) for x, y in zip(a, b)]


def dot(a, b):
    return f32(f32(f32(a[0] * b[0]) + f32(a[1] * b[1])) + f32(a[2] * b[2]))


def cross(x, y):
    return [f32(f32(x[1] * y[2]) - f32(x[2] * y[1])),
            f32(f32(x[2] * y[0]) - f32(x[0] * y[2])),
            f32(f32(x[0] * y[1]) - f32(x[1] * y[0]))]


def unorm(X, Y, N):
    m = dot(Y, Y)
    av = dot(Y, N)
    N = [f32(f32(m * n) - f32(av * y)) for n, y in zip(N, Y)]
    vn = f32(math.sqrt(dot(N, N)))
    if m < 1e-6 or vn < 1e-6:
        return X, Y, N
    an = f32(math.sqrt(m))
    Y = [f32(y / an) for y in Y]
    N = [f32(n / vn) for n in N]
    return cross(Y, N), Y, N


DEG = f32(57.29578)


def metric(a, b, c):
    rows = [a, b, c]
    cell = [0.0] * 6
    for i in range(3):
        cell[i] = f32(math.sqrt(dot(rows[i], rows[i])))
    for p, q, k in ((1, 0, 5), (2, 0, 4), (2, 1, 3)):
        prod = f32(cell[p] * cell[q])
        if not prod > 0:
            return cell
        co = f32(dot(rows[p], rows[q]) / prod)
        if not abs(co) < 1:
            return cell
        cell[k] = f32(f32(math.acos(co)) * DEG)
    return cell


def write(name, lines):
    with open(os.path.join("joins", name), "w") as f:
        for l in lines:
            f.write(l + "\n")


STARS = " " + "*" * 72

# --- COLSPOT --------------------------------------------------------------

COLSPOT_NAMES = ["img_001.cbf", "img_002.cbf", "img_003.cbf", "img_004.cbf", "img_005.cbf"]
# (position, NBKG, NSTRONG, NSPOT, kept, spots (segment, x, y, strength))
COLSPOT_JOBS = [
    [(1, 1000, 50, 2, 2, [(1, 10.3, 20.7, 1234.4), (2, 1023.9, 0.04, 12345678.0)]),
     (2, 900, 3, 3, 0, []),
     (3, 800, 0, 0, 1, [])],
    [(4, 1234567890, 7, 1, 1, [(12345, -12.5, 1234567.0, 1e9)]),
     (5, 0, 0, -1, 0, [])],
]


def colspot():
    spot = ["/data/run1/"]
    lst = []
    listing = ["",
               " *** DEFINITION OF SYMBOLS ***",
               " NBKG        NUMBER OF BACKGROUND PIXELS ON DATA IMAGE",
               " NSTRONG     NUMBER OF STRONG PIXELS ON DATA IMAGE",
               " NSPOT       NUMBER OF ACCEPTED SPOTS FROM DATA IMAGE",
               "             -1: IMAGE FILE DOES NOT EXIST",
               "             -2: CANNOT OPEN OR READ IMAGE FILE",
               "",
               " FRAME #      NBKG     NSTRONG   NSPOT"]
    kept_images = 0
    for job in COLSPOT_JOBS:
        for pos, nbkg, nstrong, nspot, kept, spots in job:
            listing.append(I(pos, 8) + I(nbkg, 10) + I(nstrong, 12) + I(nspot, 8))
            if kept < 1:
                continue
            kept_images += 1
            name = COLSPOT_NAMES[pos - 1]
            lst.append(name)
            spot.append(name)
            spot.append(rI(nbkg, 10, True) + rI(nstrong, 10) + rI(nspot, 10))
            for seg, x, y, s in spots:
                spot.append(rI(seg, 5, True) + rF(f32(x), 9, 1) + rF(f32(y), 9, 1) +
                            rF(f32(s), 9, 0))
    summary = ["", I(kept_images, 10) + " out of " + I(5, 10) +
               " images contain a sufficient number of diffraction spots", ""]
    write("colspot_SPOT.ZIRP", spot)
    write("colspot_COLSPOT.LST", lst)
    write("colspot_listing.txt", listing + summary)


# --- ZODUVA ---------------------------------------------------------------

ZODUVA_DIRECTORY = "/data/run1/img_?????.cbf"
IDENTITY = [1, 0, 0, 0, 1, 0, 0, 0, 1]


def image(name, nspot, nbkg, nstrong, nidx, ntrust, beam, a, b, c, org, orgxs, orgys, fs, eds):
    return dict(name=name, nspot=nspot, nbkg=nbkg, nstrong=nstrong, nidx=nidx, ntrust=ntrust,
                wavelength=f32(0.98), beam=[f32(v) for v in beam],
                rows=[[f32(v) for v in a], [f32(v) for v in b], [f32(v) for v in c]],
                org=[f32(v) for v in org], ed=IDENTITY,
                orgxs=[f32(v) for v in orgxs], orgys=[f32(v) for v in orgys],
                fs=[f32(v) for v in fs], eds=[[f32(v) for v in e] for e in eds])


SEG2_A = [1, 0, 0, 0, 0, 0, 0, 0, 1]
ZODUVA_IMAGES = [
    image("img_001.cbf", 2, 1000, 40, 40, 100, (0.001, 0.002, 1.0204), (50, 0, 0.5), (0, 60, 0),
          (0, 0, 70), (100, 200, 150), (0.5, 1024.5), (0.25, 0.75), (0.125, -0.2),
          [[1, 0, 0, 0, 1, 0.01, 0, -0.01, 1], SEG2_A]),
    image("img_002.cbf", 1, 900, 39, 39, 100, (0.5, 0.5, 0.5), (9, 0, 0), (0, 9, 0), (0, 0, 9),
          (999, 999, 999), (99, 99), (99, 99), (99, 99),
          [[0, 1, 0, 1, 0, 0, 0, 0, 1], [0, 1, 0, 1, 0, 0, 0, 0, 1]]),
    image("img_003.cbf", 0, 800, 0, -1, -1, (0.5, 0.5, 0.5), (9, 0, 0), (0, 9, 0), (0, 0, 9),
          (999, 999, 999), (99, 99), (99, 99), (99, 99),
          [[0, 1, 0, 1, 0, 0, 0, 0, 1], [0, 1, 0, 1, 0, 0, 0, 0, 1]]),
    image("img_004.cbf", 1, 700, 10, 5, 10, (0.003, 0.0, 1.0203), (51, 0, 0), (0, 61, 0),
          (0, 0, 69), (104, 202, 153), (0.7, 1024.1), (0.35, 0.55), (0.225, -0.1),
          [[1, 0.02, 0, 0, 1, 0, 0, 0, 1], [0.5, 0, 0, 0, 0, 0, 0, 0, 1]]),
    image("img_005.cbf", 2, 600, 2, 2, 2, (0.002, 0.001, 1.0205), (50, 0, 0),
          (30, 51.96152, 0), (0, 0, 70), (101, 201, 151), (0.6, 1024.3), (0.45, 0.65),
          (0.325, -0.3), [[1, 0, 0, 0, 0.99, 0, 0, 0, 1], SEG2_A]),
]
# (x, y, strength, segment, h, k, l), the spots of the images in order
ZODUVA_SPOTS = [
    (10.3, 20.7, 500.0, 1, 1, -2, 3), (1500.6, 30.4, 12345678.0, 2, 0, 0, 0),
    (5.6, 6.7, 100.0, 1, -10, 20, -30),
    (700.1, 800.9, 1e9, 2, 100, -100, 999),
    (1.1, 2.2, 3.0, 1, 1, 1, 1), (3.3, 4.4, 5.0, 999, 0, 0, 0),
]
ZODUVA_SEGMENTS = [(1, 1024, 1, 1024), (1025, 2048, 1, 1024)]
ZODUVA_LISTING = [[" ACCEPTING IMAGE  img_001.cbf", "X" * 140 + "0123456789",
                   "  trailing blanks   ", ""], []]
LEGEND = [
    "",
    STARS,
    " ****** LATTICE SYMMETRY IMPLICATED BY SPACE GROUP SYMMETRY ******",
    STARS,
    " For protein crystals the possible space group numbers corresponding  to",
    " each Bravais-type are given below for your convenience. Note, that",
    " reflection integration is based only on orientation and metric of the",
    " lattice. It does not require knowledge of the correct space group!",
    " Thus, if no such information is provided by the user in ZIRP.INP,",
    " reflections are integrated assuming a triclinic reduced cell lattice;",
    " the space group is assigned by the user in the last step (CORRECT)",
    " when integrated intensities are available.",
    "",
    "BRAVAIS-            POSSIBLE SPACE-GROUPS FOR PROTEIN CRYSTALS",
    "  TYPE                     [SPACE GROUP NUMBER,SYMBOL]",
    "  aP      [1,P1]",
    "  mP      [3,P2] [4,P2(1)]",
    " mC,mI    [5,C2]",
    "  oP      [16,P222] [17,P222(1)] [18,P2(1)2(1)2] [19,P2(1)2(1)2(1)]",
    "  oC      [21,C222] [20,C222(1)]",
    "  oF      [22,F222]",
    "  oI      [23,I222] [24,I2(1)2(1)2(1)]",
    "  tP      [75,P4] [76,P4(1)] [77,P4(2)] [78,P4(3)] [89,P422] [90,P42(1)2]",
    " " * 10 + "[91,P4(1)22] [92,P4(1)2(1)2] [93,P4(2)22] [94,P4(2)2(1)2]",
    " " * 10 + "[95,P4(3)22] [96,P4(3)2(1)2]",
    "  tI      [79,I4] [80,I4(1)] [97,I422] [98,I4(1)22]",
    "  hP      [143,P3] [144,P3(1)] [145,P3(2)] [149,P312] [150,P321] [151,P3(1)12]",
    " " * 10 + "[152,P3(1)21] [153,P3(2)12] [154,P3(2)21] [168,P6] [169,P6(1)]",
    " " * 10 + "[170,P6(5)] [171,P6(2)] [172,P6(4)] [173,P6(3)] [177,P622]",
    " " * 10 + "[178,P6(1)22] [179,P6(5)22] [180,P6(2)22] [181,P6(4)22] [182,P6(3)22]",
    "  hR      [146,R3] [155,R32]",
    "  cP      [195,P23] [198,P2(1)3] [207,P432] [208,P4(2)32] [212,P4(3)32]",
    " " * 10 + "[213,P4(1)32]",
    "  cF      [196,F23] [209,F432] [210,F4(1)32]",
    "  cI      [197,I23] [199,I2(1)3] [211,I432] [214,I4(1)32]",
    "",
    STARS,
]


def accepted(m):
    return m["nidx"] >= 1 and not f32(m["ntrust"] * f32(0.4)) > m["nidx"]


def zoduva(prefix, images, spots, listing_pieces, nseg, segments):
    spot = [ZODUVA_DIRECTORY]
    k = 0
    for m in images:
        spot.append(m["name"])
        spot.append(rI(m["nbkg"], 8, True) + rI(m["nstrong"], 8) + rI(m["nspot"], 8))
        for x, y, s, seg, h, kk, l in spots[k:k + m["nspot"]]:
            spot.append(rI(seg, 3, True) + rF(f32(x), 9, 1) + rF(f32(y), 9, 1) +
                        rF(f32(s), 9, 0) + rI(h, 7) + rI(kk, 7) + rI(l, 7))
        k += m["nspot"]

    n = 0
    cell = [0.0] * 6
    beam = [0.0] * 3
    orgxs = [0.0] * nseg
    orgys = [0.0] * nseg
    fs = [0.0] * nseg
    eds = [[0.0] * 9 for _ in range(nseg)]
    cols = [[], [], []]
    blocks = []
    for m in images:
        if not accepted(m):
            continue
        n += 1
        cell = add(cell, metric(*m["rows"]))
        for s in range(nseg):
            eds[s] = add(eds[s], m["eds"][s])
        beam = add(beam, m["beam"])
        orgxs = add(orgxs, m["orgxs"])
        orgys = add(orgys, m["orgys"])
        fs = add(fs, m["fs"])
        for q in range(3):
            cols[q].append(m["org"][q])
        blocks.append(m)
    median = [0.0] * 3
    esd = [0.0] * 3
    if n >= 1:
        beam = [f32(v / n) for v in beam]
        cell = [f32(v / n) for v in cell]
        t = f32(f32(math.sqrt(dot(beam, beam))) * f32(0.98))
        if t > 0:
            beam = [f32(v / t) for v in beam]
        orgxs = [f32(v / n) for v in orgxs]
        orgys = [f32(v / n) for v in orgys]
        fs = [f32(v / n) for v in fs]
        for s in range(nseg):
            e = [f32(v / n) for v in eds[s]]
            X, Y, N = unorm(e[0:3], e[3:6], e[6:9])
            eds[s] = X + Y + N
        k = (n + 1) // 2
        for q in range(3):
            v = sorted(cols[q])
            median[q] = v[k - 1]
            dev = sorted(f32(abs(x - median[q])) for x in cols[q])
            esd[q] = f32(dev[k - 1] * f32(1.4826))

    block = ["", STARS,
             " MEAN VALUES OF CRYSTAL AND DETECTOR PARAMETERS FROM" + I(n, 7) + " IMAGES",
             STARS,
             " MEAN CELL PARAMETERS " + Fs(cell[:3], 10, 3) + Fs(cell[3:], 8, 3),
             " MEAN INCIDENT BEAM VECTOR " + Fs(beam, 10, 6),
             " Mean and e.s.d. of DETECTOR ORIGIN",
             "      ORGX=" + F(median[0], 10, 2) + "  ORGY=" + F(median[1], 10, 2) +
             "  DETECTOR_DISTANCE=" + F(median[2], 10, 3),
             " " * 11 + F(esd[0], 10, 2) + " " * 7 + F(esd[1], 10, 2) + " " * 20 +
             F(esd[2], 10, 3)]
    listing = []
    for piece in listing_pieces:
        listing += [l[:132].rstrip(" ") for l in piece]

    kparm = [ZODUVA_DIRECTORY,
             I(n, 10) + I(nseg, 10) + I(2048, 10) + I(1024, 10) + Fs([f32(0.075)] * 2, 12, 6),
             I(19, 6),
             F(f32(0.1), 10, 4) + Fs([1, 0, 0], 10, 6)]
    for s in range(nseg):
        kparm.append("".join(I(v, 6) for v in segments[s]) +
                     Fs([orgxs[s], orgys[s], fs[s]], 8, 2) + Fs(eds[s][0:6], 9, 5))
    for m in blocks:
        kparm.append(m["name"])
        kparm.append(Fs([m["wavelength"]] + m["beam"], 15, 6))
        for r in m["rows"]:
            kparm.append("".join(E(v, 14, 6) for v in r))
        kparm.append(Fs(m["org"], 15, 6))
        for j in range(3):
            kparm.append(Fs(m["ed"][3 * j:3 * j + 3], 15, 6))

    write(prefix + "_listing.txt", listing + block + LEGEND)
    if n == 0:
        return  # the join keeps the previous SPOT.ZIRP and KPARM.ZIRP and stops the step
    write(prefix + "_SPOT.ZIRP", spot)
    write(prefix + "_KPARM.ZIRP", kparm)
    write(prefix + "_stdout.txt", block)


# --- INTEGRATE ------------------------------------------------------------

def result(name, control, profile, beam, basis, org, frame, seg, seg_frame, reflections):
    return dict(name=name, control=control, profile=[f32(v) for v in profile],
                wavelength=f32(0.98), beam=[f32(v) for v in beam],
                basis=[f32(v) for v in basis], org=[f32(v) for v in org],
                frame=[f32(v) for v in frame], seg=[f32(v) for v in seg],
                seg_frame=[f32(v) for v in seg_frame], reflections=reflections)


# (H, K, L, ISEG, MAXC, IOBS, SIGMA, POBS, XOBS, YOBS, XCAL, YCAL, Q)
INTEGRATE_IMAGES = [
    result("img_001.cbf", [3, 1000, 200, 30, 25, 1], [0.1, 0.2, 1.5e-3, 2e4, -3.0, 0.0],
           (0.001, 0.002, 1.0204), (50, 0, 0.5, 0, 60, 0, 0, 0, 70), (1024.3, 512.7, 150.2),
           (1, 0, 0, 0, 0.99, 0.01, 0, -0.01, 1), (0.2, 0.3, 0.1), (1, 0, 0, 0, 1, 0, 0, 0, 1),
           [(1, -2, 3, 1, 1000, 1234.5, 35.2, 0.95, 100.4, 200.6, 100.3, 200.7, 0.987),
            (-10, 0, 5, 1, 2147483647, -5.5, 2.25, 1.0, 12345678.0, 7.1, 7.2, 7.3, 1.5e-7),
            (1234567, -123456, 0, 123456, 0, 0.0, 1e30, -0.5, -1234567.9, 0.04, 99999.99,
             -0.06, -2.5e12)]),
    result("img_002.cbf", [0, 1, 2, 3, 4, 5], [0] * 6, (9, 9, 9), (9,) * 9, (999, 999, 999),
           (9,) * 9, (99, 99, 99), (9,) * 9, []),
    result("img_003.cbf", [-1, 1, 2, 3, 4, 5], [0] * 6, (9, 9, 9), (9,) * 9, (999, 999, 999),
           (9,) * 9, (99, 99, 99), (9,) * 9, []),
    result("img_004.cbf", [2, 2000, 300, 40, 35, 0], [0.15, 0.25, 2.5e-3, 3e4, 3.0, 1e-9],
           (0.003, 0.0, 1.0203), (51, 0, 0, 0, 61, 0, 0, 0.5, 69), (1023.9, 511.9, 149.8),
           (0.999, 0.02, 0, -0.02, 1, 0, 0, 0, 1), (0.4, 0.5, 0.3), (1, 0.01, 0, 0, 1, 0, 0, 0, 1),
           [(2, 4, -6, 1, 65535, 9.87e5, 1.23e3, 0.5, 1.1, 2.2, 3.3, 4.4, 1.0),
            (0, 0, 1, 1, 12, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)]),
]
INTEGRATE_LISTING = [["  job one listing   ", "Y" * 190 + "0123456789", ""], []]
VERSION = "Mar 30, 2022  BUILT=20220330"


def integrate(prefix, images, listing_pieces, nimg):
    acc = [m for m in images if m["control"][0] >= 1]
    n = len(acc)
    R = sum(m["control"][0] for m in acc)
    org = [0.0] * 3
    frame = [0.0] * 9
    seg = [0.0] * 3
    seg_frame = [0.0] * 9
    for m in acc:
        org = add(org, m["org"])
        frame = add(frame, m["frame"])
        seg = add(seg, m["seg"])
        seg_frame = add(seg_frame, m["seg_frame"])
    scale = f32(1.0 / n) if n > 0 else 0.0
    org = [f32(v * scale) for v in org]
    seg = [f32(v * scale) for v in seg]
    frame = [f32(v * scale) for v in frame]
    seg_frame = [f32(v * scale) for v in seg_frame]
    X, Y, _ = unorm(frame[0:3], frame[3:6], frame[6:9])
    SX, SY, _ = unorm(seg_frame[0:3], seg_frame[3:6], seg_frame[6:9])

    hkl = ["!INTEGRATE.HKL    DATE=30-Mar-2022",
           "!Generated by ZIRP   (VERSION " + VERSION + ")",
           "!IMAGE_DIRECTORY=" + ZODUVA_DIRECTORY,
           "!NUMBER_OF_IMAGES=" + I(n, 9) + "   NUMBER_OF_REFLECTION_RECORDS=" + I(R, 9),
           "!SPACE_GROUP_NUMBER=" + I(19, 5),
           "!OSCILLATION_RANGE=" + F(f32(0.1), 10, 6),
           "!ROTATION_AXIS=" + Fs([1, 0, 0], 10, 6),
           "!FRACTION_OF_POLARIZATION=" + F(f32(0.99), 7, 3),
           "!POLARIZATION_PLANE_NORMAL=" + Fs([0, 1, 0], 8, 4),
           "!DETECTOR=UNKNOWN",
           "!NX=" + I(2048, 6) + "  NY=" + I(1024, 6) + "    QX=" + F(f32(0.075), 10, 6) +
           "  QY=" + F(f32(0.075), 10, 6),
           "!NUMBER_OF_DETECTOR_SEGMENTS=" + I(1, 6),
           "!DIRECTION_OF_DETECTOR_X-AXIS=" + Fs(X, 10, 6),
           "!DIRECTION_OF_DETECTOR_Y-AXIS=" + Fs(Y, 10, 6),
           "!ORGX=" + F(org[0], 8, 1) + "  ORGY=" + F(org[1], 8, 1) + "  DETECTOR_DISTANCE=" +
           F(org[2], 10, 3),
           "! SEGMENT=" + I(1, 6) + I(2048, 6) + "  " + I(1, 6) + I(1024, 6),
           "!  DIRECTION_OF_SEGMENT_X-AXIS=" + Fs(SX, 10, 6),
           "!  DIRECTION_OF_SEGMENT_Y-AXIS=" + Fs(SY, 10, 6),
           "!  SEGMENT_ORGX=" + F(seg[0], 8, 1) + "  SEGMENT_ORGY=" + F(seg[1], 8, 1) +
           "  SEGMENT_DISTANCE=" + F(seg[2], 10, 3),
           "! ", "!IMAGE_NAMES :: Image#, file_name"]
    for i, m in enumerate(acc):
        hkl.append("! " + I(i + 1, 8) + "  " + m["name"])
    hkl += ["! ", "!DIFFRACTION_PARAMETERS :: Image#, wavelength, incident_beam, "
            "basis_vectors{a,b,c}, detector_origin{ORGX,ORGY,F}"]
    for i, m in enumerate(acc):
        b = m["basis"]
        hkl.append("! " + I(i + 1, 8) + Fs([m["wavelength"]] + m["beam"], 9, 5) +
                   "".join("  " + Fs(b[3 * j:3 * j + 3], 10, 3) for j in range(3)) +
                   Fs(m["org"], 10, 2))
    hkl += ["! ", "!IMAGE_CONTROL :: Image#, #reflections, #background_pixels, #spot_pixels, "
            "#strong_spots, #spot_profiles, #overloaded, profile_parameters"]
    for i, m in enumerate(acc):
        c = m["control"]
        hkl.append("! " + I(i + 1, 8) + I(c[0], 8) + I(c[1], 10) + I(c[2], 9) + I(c[3], 7) +
                   I(c[4], 7) + I(c[5], 6) + "".join(ES(v, 10, 2) for v in m["profile"]))
    hkl += ["!NUMBER_OF_ITEMS_IN_EACH_REFLECTION_RECORD=14",
            "!H,K,L,ISEG,MAXC,IOBS,SIGMA,POBS,XOBS,YOBS,XCAL,YCAL,Q,Image#",
            "!Items are separated by a blank and can be read in free-format",
            "!END_OF_HEADER"]
    for i, m in enumerate(acc):
        for r in m["reflections"]:
            h, k, l, iseg, maxc, iobs, sigma, pobs, xobs, yobs, xcal, ycal, q = r
            items = [rI(h, 7), rI(k, 7), rI(l, 7), rI(iseg, 6), rI(maxc, 10),
                     rES(f32(iobs), 11, 3), rES(f32(sigma), 11, 3), rF(f32(pobs), 10, 4),
                     rF(f32(xobs), 10, 1), rF(f32(yobs), 10, 1), rF(f32(xcal), 10, 1),
                     rF(f32(ycal), 10, 1), rES(f32(q), 11, 3), rI(i + 1, 8)]
            hkl.append(" " + " ".join(t.strip() for t in items) + " ")
    hkl.append("!END_OF_DATA")

    listing = []
    for piece in listing_pieces:
        listing += [l[:180].rstrip(" ") for l in piece]
    summary = ["",
               " NUMBER OF  GIVEN   IMAGES                " + I(nimg, 10),
               " NUMBER OF ACCEPTED IMAGES                " + I(n, 10),
               ' NUMBER OF REFLECTIONS ON "INTEGRATE.HKL" ' + I(R, 10)]
    write(prefix + "_listing.txt", listing + summary)
    if n == 0:
        return  # the join keeps the previous INTEGRATE.HKL and stops the step
    write(prefix + "_INTEGRATE.HKL", hkl)
    write(prefix + "_stdout.txt", summary)


os.makedirs("joins", exist_ok=True)
colspot()
zoduva("zoduva", ZODUVA_IMAGES, ZODUVA_SPOTS, ZODUVA_LISTING, 2, ZODUVA_SEGMENTS)
# No accepted image: one job, one image that was not indexed; only the
# listing is written.
zoduva("zoduva_none", ZODUVA_IMAGES[2:3], [], [[]], 2, ZODUVA_SEGMENTS)
integrate("integrate", INTEGRATE_IMAGES, INTEGRATE_LISTING, 4)
# No accepted image: one job, one image with no reflection; only the
# listing is written.
integrate("integrate_none", INTEGRATE_IMAGES[1:2], [[]], 1)
