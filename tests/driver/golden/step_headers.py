#!/usr/bin/python3
# Writes the golden worker-step listing headers of step_listing_test.cpp
# from the header layouts, for the fixed parameter set that the test builds
# (every real rounded to single precision first). Run in this folder.
import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def I(v, w):
    s = "%d" % v
    return s.rjust(w) if len(s) <= w else "*" * w


def F(v, w, d):
    s = "%.*f" % (d, f32(v))
    if d == 0:
        s += "."
    if len(s) > w and s.startswith("0."):
        s = s[1:]
    return s.rjust(w) if len(s) <= w else "*" * w


def ES(v, w, d):
    s = "%.*E" % (d, f32(v))
    return s.rjust(w) if len(s) <= w else "*" * w


def Fs(vals, w, d):
    return "".join(F(v, w, d) for v in vals)


BANNER = "Mar 30, 2022  BUILT=20220330"
DATE = "30-Mar-2022"
NODES = " node1 node2"
DIRECTORY = "/data/run1/img_????.cbf"


def head(step, dashes):
    return [
        "",
        " ***** %s ***** (VERSION %s)  %s" % (step, BANNER, DATE),
        "",
        " INPUT PARAMETER VALUES",
        dashes,
        " MAXIMUM_NUMBER_OF_PROCESSORS=" + I(4, 4) + "  (0: automatic choice of OpenMP threads)",
        " number of OpenMP threads used" + I(4, 4),
        " MAXIMUM_NUMBER_OF_JOBS=" + I(0, 4) + "  (0:automatic choice of forked main tasks)",
        " number of forked %s tasks " % step + I(3, 3),
        " CLUSTER_NODES=" + NODES,
        " IMAGE_DIRECTORY=" + DIRECTORY,
    ]


DASH22 = " " + "-" * 22
DASH24 = " " + "-" * 24
EXCLUDED = [(3.93, 3.87), (2.28, 2.22)]

filter_lines = head("FILTER", DASH22) + [
    " NUMBER OF IMAGES=" + I(250, 8),
    " SEKUNDE=" + I(0, 5),
    " MINIMUM_VALID_PIXEL_VALUE=" + I(0, 5),
    " GFRACT=" + F(0.5, 6, 3),
    " NBX=" + I(3, 4) + "   NBY=" + I(3, 4),
    " TRUSTED_REGION=" + Fs((0.0, 1.05), 8, 2),
    "",
    " UNTRUSTED_ELLIPSE=" + Fs((100, 200), 7, 0) + "  " + Fs((300, 400), 7, 0) + "  "
    + " (X1,X2, Y1,Y2)",
    " UNTRUSTED_RECTANGLE= " + Fs((0, 10.4), 7, 0) + "  " + Fs((1023.6, 1030), 7, 0) + "  "
    + " (X1,X2, Y1,Y2)",
    " UNTRUSTED_RECTANGLE= " + Fs((-5, 5), 7, 0) + "  " + Fs((-5, 5), 7, 0) + "  "
    + " (X1,X2, Y1,Y2)",
    # corners 10.5, -10.5, 20.49, 0, 30, 40, 2.5, -2.5 to the nearest integer
    " UNTRUSTED_QUADRILATERAL=" + I(11, 6) + I(-11, 6) + "  " + I(20, 6) + I(0, 6) + "  "
    + I(30, 6) + I(40, 6) + "  " + I(3, 6) + I(-3, 6) + "  " + " (4 XY-pairs)",
]

colspot_lines = head("COLSPOT", DASH22) + [
    " NUMBER OF IMAGES=" + I(250, 8),
    " MINIMUM_NUMBER_OF_SPOTS=" + I(20, 5),
    " MAXIMUM_NUMBER_OF_SPOTS=" + I(3000, 5),
    " STRONG_PIXEL=" + F(3.0, 10, 2),
    " MINIMUM_NUMBER_OF_PIXELS_IN_A_SPOT=" + I(6, 5),
    " NBX=" + I(3, 4) + "   NBY=" + I(3, 4),
]

SEGMENTS = [
    ((1, 1000, 1, 1200), 10.5, -20.25, 0.5, (1, 0, 0), (0, 1, 0)),
    ((1001, 2000, 1, 1200), -3.0, 4.0, -0.25, (0.999848, 0.017452, 0), (-0.017452, 0.999848, 0)),
    ((2001, 2463, 1, 2527), 0.0, 0.0, 0.0, (1, 0, 0), (0, 0.6, 0.8)),
]

zoduva_lines = head("ZODUVA", DASH22) + [
    " NUMBER OF IMAGES=" + I(250, 8),
    " NX=" + I(2463, 6) + "  NY=" + I(2527, 6) + "    QX=" + F(0.172, 10, 6) + "  QY="
    + F(0.172, 10, 6),
    " SPACE_GROUP_NUMBER=" + I(19, 5),
    " UNIT_CELL_CONSTANTS=" + Fs((61.2, 69.8, 72.35), 9, 2) + Fs((90, 90, 120), 8, 3),
    " X-RAY_WAVELENGTH=" + F(1.0332, 15, 6),
    " INCIDENT_BEAM_DIRECTION=" + Fs((0, 0, 1), 10, 6),
    " ROTATION_AXIS=" + Fs((1, 0, 0), 10, 6),
    " OSCILLATION_RANGE=" + F(0.1, 10, 4),
    " MAXIMUM_NUMBER_OF_DIFFERENCE_VECTOR_CLUSTERS=" + I(30, 5),
    " RGRID=" + ES(-1.0, 10, 3) + " (rec. Angstrom; -1: automatic choice)",
    " SEPMIN=" + F(6.0, 7, 1) + "  CLUSTER_RADIUS=" + F(3.0, 6, 1),
    " NUMBER_OF_TESTED_BASIS_ORIENTATIONS=" + I(100000, 10) + "  INTEGER_ERROR=" + F(0.2, 8, 3),
    " INDEX_MAGNITUDE=" + I(8, 4) + "    INDEX_ERROR=" + F(0.05, 8, 3) + "    INDEX_QUALITY="
    + F(0.8, 6, 2),
    " MAXIMUM_ERROR_OF_SPOT_POSITION=" + F(3.0, 6, 1),
    " MINIMUM_FRACTION_OF_INDEXED_SPOTS=" + F(0.5, 6, 2),
    " TRUSTED_REGION=" + Fs((0.0, 1.05), 6, 2),
    " INCLUDE_RESOLUTION_RANGE= " + Fs((50.0, 1.5), 10, 3),
] + [" EXCLUDE_RESOLUTION_RANGE= " + Fs(r, 10, 3) for r in EXCLUDED] + [
    "",
    " DIRECTION_OF_DETECTOR_X-AXIS=" + Fs((1, 0, 0), 10, 5),
    " DIRECTION_OF_DETECTOR_Y-AXIS=" + Fs((0, -1, 0), 10, 5),
    " DETECTOR_DISTANCE=" + F(150.5, 10, 3),
    " ORGX=" + F(1231.5, 10, 2) + "  ORGY=" + F(1263.5, 10, 2),
    " POWDER_CENTER_CORRECTION=" + Fs((1.0, -2.0), 8, 1) + F(0.001, 10, 5),
    " corrected  ORGX=" + F(1232.25, 10, 2) + "  ORGY=" + F(1261.75, 10, 2),
    " NUMBER OF DETECTOR SEGMENTS" + I(3, 4),
]
for rng, ox, oy, fs, x, y in SEGMENTS:
    zoduva_lines += [
        " SEGMENT=" + "".join(I(v, 5) for v in rng) + "  ! x1,x2,y1,y2 (pixel units)",
        "    SEGMENT_ORGX=" + F(ox, 10, 2) + "   SEGMENT_ORGY=" + F(oy, 10, 2),
        "    SEGMENT_DISTANCE=" + F(fs, 9, 2),
        "    DIRECTION_OF_SEGMENT_X-AXIS=" + Fs(x, 10, 6),
        "    DIRECTION_OF_SEGMENT_Y-AXIS=" + Fs(y, 10, 6),
    ]

integrate_lines = head("INTEGRATE", DASH24) + [
    " NUMBER OF IMAGES USED FOR INTEGRATION " + I(250, 8),
    " NX=" + I(2463, 6) + "  NY=" + I(2527, 6) + "  QX=" + F(0.172, 10, 6) + " QY="
    + F(0.172, 10, 6),
    " MINIMUM_VALID_PIXEL_VALUE=" + I(0, 5) + "   OVERLOAD=" + I(1048576, 8),
    " NUMBER OF DETECTOR SEGMENTS" + I(3, 4),
    " NBX=" + I(3, 4) + "   NBY=" + I(3, 4),
    " BACKGROUND_PIXEL=" + F(6.0, 6, 1) + "   SIGNAL_PIXEL=" + F(3.0, 6, 1),
    " MAXIMUM_ERROR_OF_SPOT_POSITION=" + F(3.0, 6, 1),
    " MINIMUM_ZETA=" + F(0.05, 8, 4),
    " NUMBER_OF_PROFILE_GRID_POINTS_ALONG_ALPHA/BETA=" + I(9, 3),
    " BEAM_DIVERGENCE=" + F(0.05, 7, 2),
    " BEAM_DIVERGENCE_E.S.D.=" + F(0.2, 7, 3),
    " REFLECTING_RANGE_E.S.D.=" + ES(0.005, 12, 4) + ES(0.1, 12, 4),
    " AIR=" + ES(0.00123, 11, 4) + "   SILICON=" + ES(3.3, 11, 4) + "  SENSOR_THICKNESS="
    + ES(0.45, 11, 4),
    " FRACTION_OF_POLARIZATION=" + F(0.99, 7, 3) + " POLARIZATION_PLANE_NORMAL="
    + Fs((0, 1, 0), 8, 4),
    " CUT=" + F(2.0, 8, 2),
    " MINPK=" + F(75.0, 10, 5),
    " PROFILE_FITTING=" + " TRUE ",
    " INCLUDE_RESOLUTION_RANGE= " + Fs((50.0, 1.5), 10, 3),
    "",
] + [" EXCLUDE_RESOLUTION_RANGE= " + Fs(r, 10, 3) for r in EXCLUDED] + [
    " REFINE_ZODUVA= ORIENTATION CELL BEAM",
]

for name, lines in (("FILTER", filter_lines), ("COLSPOT", colspot_lines),
                    ("ZODUVA", zoduva_lines), ("INTEGRATE", integrate_lines)):
    with open(name + "_header.txt", "w") as f:
        f.write("".join(l + "\n" for l in lines))
