#!/usr/bin/env python3
"""What the DOS zip is packed from: the programs as built, and two texts a DOS
editor or TYPE shows as they are meant (CR LF line ends, 80 columns).

  zip_contents_test.py TEXTS_DIR PROGRAMS_DIR SOURCE_DIR [NAME=BUILT_FILE...]"""

import sys
import unittest
from pathlib import Path

TEXTS = STAGED_PROGRAMS = SOURCE = None
PROGRAMS = {}


def dos_lines(data):
    """The lines of a DOS text; fails on a line end other than CR LF."""
    text = data.decode("ascii")
    lines = text.split("\r\n")
    for number, line in enumerate(lines, 1):
        if "\r" in line or "\n" in line:
            raise AssertionError(f"line {number} has a bare CR or LF: {line!r}")
    if lines[-1] != "":
        raise AssertionError("the last line has no CR LF")
    return lines[:-1]


class ZipContentsTest(unittest.TestCase):
    def test_texts_are_dos_texts(self):
        self.assertEqual(sorted(p.name for p in TEXTS.iterdir()), ["LICENSE.TXT", "README.TXT"])
        for name in ("README.TXT", "LICENSE.TXT"):
            with self.subTest(name=name):
                lines = dos_lines((TEXTS / name).read_bytes())
                self.assertEqual([n for n, line in enumerate(lines, 1) if len(line) > 80], [])

    def test_licence_is_the_projects_and_names_the_third_parties(self):
        licence = "\r\n".join(dos_lines((TEXTS / "LICENSE.TXT").read_bytes()))
        own = (SOURCE / "LICENSE").read_text().rstrip("\n").replace("\n", "\r\n")
        self.assertTrue(licence.startswith(own))
        for party in ("GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1",
                      "Copyright (c) 2021 The fast_float authors"):
            self.assertIn(party, licence[len(own):])

    def test_programs_are_the_built_ones(self):
        self.assertEqual(sorted(p.name for p in STAGED_PROGRAMS.iterdir()), sorted(PROGRAMS))
        for name, built in PROGRAMS.items():
            with self.subTest(name=name):
                self.assertEqual((STAGED_PROGRAMS / name).read_bytes(), Path(built).read_bytes())


if __name__ == "__main__":
    TEXTS, STAGED_PROGRAMS, SOURCE = (Path(arg) for arg in sys.argv[1:4])
    PROGRAMS = dict(arg.split("=", 1) for arg in sys.argv[4:])
    unittest.main(argv=sys.argv[:1])
