#!/usr/bin/env python3
"""The DOSBox harness on small programs of its own: what it brings back from a run
(the exit status, the keys it typed, the screens) is what the program did."""

import sys
import unittest

import dosbox_run
from dos_test_support import DosTestCase


class HarnessTest(DosTestCase):
    def stage(self, *names):
        return {name: self.com_dir / name for name in names}

    def test_exit_status_comes_back(self):
        for status in (0, 1, 7, 128, 254, 255):
            with self.subTest(status=status):
                result = self.run_dos([f"D:\\EXIT.COM {status}"], stage=self.stage("EXIT.COM"),
                                      snap_after=False, name=f"exit{status}")
                self.assertRanToTheEnd(result)
                self.assertEqual(result.status, status)

    def test_scripted_keys_reach_the_program(self):
        # The PC keyboard's words for a few keys, as the BIOS gives them.
        self.assertEqual(dosbox_run.key_words(["a", "A", "\\", dosbox_run.ENTER]),
                         [0x1E61, 0x1E41, 0x2B5C, 0x1C0D])
        keys = ["..\\Target", dosbox_run.ENTER, "x 9!", dosbox_run.UP,
                dosbox_run.function_key(1), dosbox_run.BACKSPACE, dosbox_run.ESC]
        result = self.run_dos(["D:\\ECHO.COM >D:\\ECHO.TXT"], stage=self.stage("ECHO.COM"),
                              keys=keys)
        self.assertRanToTheEnd(result)
        # Each key seen by a peek and then by a read, in the order scripted.
        words = dosbox_run.key_words(keys)
        expected = "".join(f"{word:04X} {word:04X}\r\n" for word in words)
        self.assertEqual(result.file("ECHO.TXT").decode("ascii"), expected)

    def test_snapshots_keep_each_new_screen(self):
        # SCREEN.COM waits four times: on its screen, on a changed cell, on the same
        # screen again, on the hidden cursor; then SNAP.COM looks at what it left.
        result = self.run_dos(["D:\\SCREEN.COM"], stage=self.stage("SCREEN.COM"), keys=["abcd"])
        self.assertRanToTheEnd(result)
        self.assertEqual(result.status, ord("d"))
        self.assertEqual([s.keys_served for s in result.snapshots], [0, 1, 3], result.describe())
        self.assertEqual([s.path.name for s in result.snapshots],
                         ["S0000.BIN", "S0001.BIN", "S0002.BIN"])
        first, changed, hidden = (self.dump(s).splitlines() for s in result.snapshots)
        self.assertEqual(first[0][:11], "01|HARNESS ")
        # "NN|", 80 glyphs, "|", 80 attribute letters.
        self.assertEqual(first[0][84:], "A" * 7 + "B" * 73)
        self.assertEqual(first[24][82] + first[24][-1], "ZC")
        self.assertEqual(first[25], "attributes: A=1F white on blue, B=07 light grey on black, "
                                    "C=4E yellow on red")
        self.assertEqual(first[26], "cursor: row 12 column 40 visible shape 6-7")
        self.assertEqual(changed[1][:5], "02|X ")
        self.assertEqual(changed[2:], first[2:])
        self.assertEqual(hidden[:26], changed[:26])
        self.assertEqual(hidden[26], "cursor: row 12 column 40 hidden shape 6-7")

    def test_snapshots_follow_the_adapter(self):
        for machine, port in (("svga_s3", 0x3D4), ("hercules", 0x3B4)):
            with self.subTest(machine=machine):
                result = self.run_dos(["D:\\SCREEN.COM"], stage=self.stage("SCREEN.COM"),
                                      keys=["abcd"], machine=machine, name=machine)
                self.assertRanToTheEnd(result)
                snapshot = result.snapshots[0]
                self.assertEqual(snapshot.crt_port, port)
                self.assertEqual(snapshot.row_text(1).rstrip(), "HARNESS")
                self.assertEqual(snapshot.row_text(25).strip(), "Z")

    def test_every_byte_of_the_screen_comes_back(self):
        # Every character with varied attributes, blinking ones too, and the cursor
        # shown and hidden: the snapshot holds exactly what text memory and the BIOS held.
        cells = b"".join(bytes([k % 256, (k * 7 + 3) % 256]) for k in range(2000))
        for what, cursor in (("shown", bytes([79, 24, 7, 6])), ("hidden", bytes([0, 0, 7, 0x27]))):
            with self.subTest(cursor=what):
                screen = self.folder(what) / "SCREEN.BIN"
                screen.write_bytes(cells + cursor)
                result = self.run_dos(["D:\\SHOW.COM"], keys=["x"], name=what + "-run",
                                      stage={**self.stage("SHOW.COM"), "SCREEN.BIN": screen})
                self.assertRanToTheEnd(result)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.snapshots[-1].data[:4004], cells + cursor)

    def test_files_closed_and_renamed_take_snapshots(self):
        result = self.run_dos(["D:\\FILES.COM"], stage=self.stage("FILES.COM"))
        self.assertRanToTheEnd(result)
        self.assertEqual(result.file("B.TXT"), b"")
        self.assertEqual([s.row_text(1)[:6] for s in result.snapshots], ["CLOSE ", "RENAME"],
                         result.describe())

    def test_a_run_past_the_script_times_out(self):
        result = self.run_dos(["D:\\SCREEN.COM"], stage=self.stage("SCREEN.COM"), keys=["a"],
                              timeout=5)
        self.assertTrue(result.timed_out)
        self.assertIsNone(result.status)
        self.assertEqual(result.snapshots[-1].keys_served, 1)
        self.assertIn("waited for a key after the script ran out", result.describe())

    def test_breaks_come_on_cue(self):
        # BREAK.COM writes up to 20 bytes, stopping at a break, then peeks at a key and
        # reads it: (writes, breaks before the key, the key word, breaks after it).
        a = dosbox_run.key_words(["a"])[0]
        cases = [
            ("on the 7th write", 7, ["a"], (7, 1, a, 1)),
            ("on the first write", 1, ["a"], (1, 1, a, 1)),
            ("past the last write", 30, ["a"], (20, 0, a, 0)),
            ("with the key, once for its peek and read", None, [dosbox_run.CTRL_BREAK],
             (20, 0, 0, 1)),
            ("both", 3, [dosbox_run.CTRL_BREAK], (3, 1, 0, 2)),
        ]
        for number, (what, write, keys, expected) in enumerate(cases):
            with self.subTest(what):
                result = self.run_dos(["D:\\BREAK.COM >D:\\BREAK.BIN"],
                                      stage=self.stage("BREAK.COM"), keys=keys,
                                      break_on_write=write, snap_after=False,
                                      name=f"break{number}")
                self.assertRanToTheEnd(result)
                report = result.file("BREAK.BIN")
                self.assertEqual((report[0], report[1], int.from_bytes(report[2:4], "little"),
                                  report[4]), expected, result.describe())
                self.assertEqual(len(result.file("W.BIN")), expected[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
