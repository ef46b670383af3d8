#!/usr/bin/python3
"""Checks of the still-image simulator that need no image reader.

    check_simulator.py [--zirp PATH] [unittest arguments, e.g. a class name]

Options: every option is documented and bad values are refused.
Reproducible: the same options give the same bytes whatever --jobs; another
seed gives other images. Truth: symmetry mates share the intensity of their
unique reflection as gemmi maps them, re-indexed images use a twin law of
the lattice and keep its metric, a centred lattice has none of its absent
reflections, image kinds are placed as asked. ZirpInput: the driver reads
the written ZIRP.INP without a keyword error (with --zirp).
"""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import gemmi

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SIMULATOR = os.path.join(HERE, "simulate_stills.py")
PYTHON = "/usr/bin/python3"
ZIRP = None

SMALL = ["--detector", "small", "--jobs", "2"]


def simulate(out, *options):
    """Runs the simulator; returns (exit status, standard error)."""
    p = subprocess.run([PYTHON, SIMULATOR, "--out", out, *options], capture_output=True,
                       text=True)
    return p.returncode, p.stderr


def table(path):
    with open(path) as f:
        names = f.readline().split()
        rows = [line.split() for line in f if line.strip()]
    return {n: [r[i] for r in rows] for i, n in enumerate(names)}


def ints(col):
    return np.array([int(v) for v in col])


class Options(unittest.TestCase):
    def test_every_option_is_documented(self):
        sys.path.insert(0, HERE)
        import simulate_stills
        parser = simulate_stills.option_parser()
        help_text = parser.format_help()
        for action in parser._actions:
            for flag in action.option_strings:
                self.assertIn(flag, help_text)
            self.assertTrue(action.help and len(action.help) > 10, action.option_strings)

    def test_bad_values_are_refused(self):
        cases = [
            ["--images", "0"],
            ["--template", "images/still.cbf"],
            ["--template", "a?b?.cbf"],
            ["--images", "120", "--template", "s??.cbf"],
            ["--space-group", "P 99 99"],
            ["--space-group", "P 1"],                       # no cell given
            ["--space-group", "P 41 21 2", "--cell", "79.1", "79.1", "38", "90", "90", "90",
             "--ambiguity"],                                # no twin law
            ["--images", "4", "--zero-images", "5"],
            ["--blank-fraction", "1.5"],
            ["--gain", "0"],
        ]
        with tempfile.TemporaryDirectory() as out:
            for case in cases:
                status, err = simulate(os.path.join(out, "run"), *SMALL, *case)
                self.assertEqual(status, 2, case)
                self.assertIn("error", err, case)


class Reproducible(unittest.TestCase):
    def test_same_seed_same_bytes_whatever_the_jobs(self):
        opts = [*SMALL, "--images", "5", "--seed", "3", "--zero-images", "2",
                "--odd-size-images", "4", "--two-segments"]
        with tempfile.TemporaryDirectory() as out:
            one, three, other = (os.path.join(out, n) for n in ("one", "three", "other"))
            self.assertEqual(simulate(one, *opts, "--jobs", "1")[0], 0)
            self.assertEqual(simulate(three, *opts, "--jobs", "3")[0], 0)
            self.assertEqual(simulate(other, *opts, "--seed", "4")[0], 0)
            files = sorted(os.path.relpath(os.path.join(d, f), one)
                           for d, _, fs in os.walk(one) for f in fs)
            self.assertEqual(len(files), 5 + 6)
            match, mismatch, errors = filecmp.cmpfiles(one, three, files, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))
            images = [f for f in files if f.endswith(".cbf")]
            _, mismatch, _ = filecmp.cmpfiles(one, other, images, shallow=False)
            # The all-zero image is the same under every seed.
            self.assertEqual(sorted(mismatch), sorted(f for f in images if "00002" not in f))


class Truth(unittest.TestCase):
    def test_reindexed_images_share_the_intensities_of_gemmi_asu(self):
        with tempfile.TemporaryDirectory() as out:
            status, err = simulate(out, *SMALL, "--images", "8", "--seed", "11",
                                   "--blank-fraction", "0",
                                   "--space-group", "P 4", "--cell", "79.1", "79.1", "38.0",
                                   "90", "90", "90", "--ambiguity")
            self.assertEqual(status, 0, err)
            im = table(os.path.join(out, "truth_images.txt"))
            refl = table(os.path.join(out, "truth_reflections.txt"))
            uniq = table(os.path.join(out, "truth_unique.txt"))
        sg = gemmi.SpaceGroup("P 4")
        ops = sg.operations()
        cell = gemmi.UnitCell(79.1, 79.1, 38.0, 90, 90, 90)
        asu = gemmi.ReciprocalAsu(sg)
        laws = [np.array([op.apply_to_hkl(list(e)) for e in np.eye(3, dtype=int)]).T
                for op in gemmi.find_twin_laws(cell, sg, 0.05, False)]
        allowed = [np.eye(3, dtype=int)] + laws
        intensity = {(h, k, l): float(i) for h, k, l, i in
                     zip(ints(uniq["h"]), ints(uniq["k"]), ints(uniq["l"]), uniq["i_true"])}
        used = set()
        for n, kind in enumerate(im["kind"]):
            self.assertEqual(kind, "hit")
            r = np.array([int(im["r%d%d" % (i, j)][n]) for i in (1, 2, 3) for j in (1, 2, 3)])
            r = r.reshape(3, 3)
            self.assertTrue(any((r == m).all() for m in allowed), r)
            used.add(r.tobytes())
            basis = np.array([[float(im[v + x][n]) for v in "abc"] for x in "xyz"])
            g = basis.T @ basis
            lengths = np.sqrt(np.diag(g))
            np.testing.assert_allclose(lengths, [79.1, 79.1, 38.0], atol=1e-3)
            np.testing.assert_allclose(g - np.diag(np.diag(g)), 0, atol=1e-2)
            rows = [i for i, v in enumerate(refl["image"]) if int(v) == n + 1]
            self.assertGreater(len(rows), 100)
            for i in rows:
                img = np.array([int(refl[c][i]) for c in "hkl"])
                ref = np.array([int(refl[c + "_ref"][i]) for c in "hkl"])
                np.testing.assert_array_equal(img, r @ ref)
                key = tuple(asu.to_asu(list(map(int, ref)), ops)[0])
                self.assertEqual(key, tuple(int(refl[c + "_asu"][i]) for c in "hkl"))
                self.assertAlmostEqual(float(refl["i_true"][i]) / intensity[key], 1.0, places=5)
        self.assertGreater(len(used), 1)    # both settings occur among 8 images

    def test_centred_lattice_and_image_kinds(self):
        with tempfile.TemporaryDirectory() as out:
            status, err = simulate(out, *SMALL, "--images", "12", "--seed", "2",
                                   "--space-group", "C 2 2 21", "--cell", "64", "86", "58",
                                   "90", "90", "90", "--blank-images", "3-5",
                                   "--zero-images", "7", "--odd-size-images", "9",
                                   "--blank-fraction", "0.25")
            self.assertEqual(status, 0, err)
            im = table(os.path.join(out, "truth_images.txt"))
            refl = table(os.path.join(out, "truth_reflections.txt"))
            uniq = table(os.path.join(out, "truth_unique.txt"))
        kinds = im["kind"]
        self.assertEqual(kinds[2:5], ["blank"] * 3)
        self.assertEqual((kinds[6], kinds[8]), ("zero", "size"))
        self.assertEqual((int(im["nx"][8]), int(im["ny"][8])), (256, 256))
        # A quarter of the 9 images not named are blank.
        self.assertEqual(kinds.count("blank"), 3 + 2)
        hits = {i + 1 for i, k in enumerate(kinds) if k == "hit"}
        self.assertEqual({int(v) for v in refl["image"]}, hits)
        ops = gemmi.SpaceGroup("C 2 2 21").operations()
        for h, k, l in [*zip(ints(refl["h"]), ints(refl["k"]), ints(refl["l"])),
                        *zip(ints(uniq["h"]), ints(uniq["k"]), ints(uniq["l"]))]:
            self.assertFalse(ops.is_systematically_absent([int(h), int(k), int(l)]))
            self.assertEqual((h + k) % 2, 0)


class ZirpInput(unittest.TestCase):
    def test_driver_reads_the_written_input(self):
        if ZIRP is None:
            self.skipTest("no --zirp given")
        steps = "XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT"
        for extra in ([], ["--two-segments", "--job", steps]):
            with tempfile.TemporaryDirectory() as out:
                status, err = simulate(out, *SMALL, "--images", "3", *extra)
                self.assertEqual(status, 0, err)
                with open(os.path.join(out, "ZIRP.INP")) as f:
                    text = f.read()
                if extra:
                    self.assertIn("\nJOB= " + steps + "\n", text)
                    self.assertEqual(text.count("SEGMENT= "), 2)
                else:
                    self.assertNotIn("JOB=", text)
                    with open(os.path.join(out, "ZIRP.INP"), "a") as f:
                        f.write("JOB= XYCORR\n")
                p = subprocess.run([ZIRP], cwd=out, capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL, timeout=120)
                # The parse is complete when the first step starts: it either
                # runs or is missing from this build.
                self.assertNotIn("ILLEGAL", p.stdout)
                if p.returncode != 0:
                    self.assertRegex(p.stdout, r"STEP [A-Z]+ NOT AVAILABLE IN THIS BUILD")
                with open(os.path.join(out, "SHOTNUMBERS")) as f:
                    self.assertEqual(f.read().split(), ["1", "2", "3"])


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[:1] == ["--zirp"]:
        ZIRP = args[1]
        args = args[2:]
    unittest.main(argv=[sys.argv[0], *args])
