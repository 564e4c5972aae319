#!/usr/bin/env python3
"""The four DOS programs under DOSBox, on the demo files: what they write is what the
POSIX programs of the same sources write, and the screens they wait on are the
golden screens of the console model.

The screens are arranged as tests/update_flow_test.cpp made the golden files: the
program starts in C:\\SYSOP\\FIDO (where UPDATE.DAT is looked for) and the directory
is typed as ..\\target."""

import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

import dosbox_run
from dosbox_run import ENTER, ESC, Drive
from dos_test_support import DosTestCase, setting

# Each program and the demo file it updates.
DEMO_INPUTS = {"quvant": "THORNLAY.CFG", "quvar": "CORVAN.CFG", "pelk": "PELLIX.CFG",
               "brimo": "BRAREAS.BBS"}
TARGET_TYPED = "..\\target"
# The new file every program writes, as DOS names it.
NEW_FILE = "CORVAN.NEW"
# The write to the new file that a break comes with: the DOS programs write it 32 KB
# at a time, so well inside the pass of big_input.
BREAK_ON_WRITE = 40


def monochrome(golden):
    """A golden screen as a monochrome adapter shows it: the console model puts the
    cursor's bottom line at scan line 12 there instead of 7, its shapes measured from it."""
    def shape(match):
        start, end = int(match.group(1)), int(match.group(2))
        return f"shape {start if start == 0 else start + 5}-{end + 5}"
    return re.sub(r"shape (\d+)-(\d+)\n$", lambda m: shape(m) + "\n", golden)


# DOSBox's own cursor on a colour adapter, which every way out of a program puts back.
DOS_CURSOR_SHAPE = "6-7"


def after_exit(golden):
    """A golden screen of the program's end as DOS shows it: the cursor back as it was
    before the program started, shown and in DOSBox's shape, not the model's last."""
    return re.sub(r"(visible|hidden) shape \d+-\d+\n$", f"visible shape {DOS_CURSOR_SHAPE}\n",
                  golden)


def with_row_text(golden, number, old, new):
    """`golden` with the centred text `old` of row `number` replaced by `new`, centred
    as PrintCentered centres it; the row's attributes stay."""
    lines = golden.splitlines(keepends=True)
    head, glyphs, attributes = lines[number - 1].split("|", 2)
    start = (80 - len(old)) // 2
    assert glyphs[start:start + len(old)] == old, (glyphs, old)
    blank = glyphs[:start] + " " * len(old) + glyphs[start + len(old):]
    start = (80 - len(new)) // 2
    lines[number - 1] = "|".join(
        [head, blank[:start] + new + blank[start + len(new):], attributes])
    return "".join(lines)


def big_input(demo_file, size=3 << 20):
    """`demo_file`'s conference lines over and over, under its first three lines, to
    `size` bytes or a little more: a pass of about a hundred writes of the new file."""
    lines = demo_file.split(b"\n")
    conferences = b"".join(line + b"\n" for line in lines if line.upper().startswith(b"CONF="))
    parts = [b"".join(line + b"\n" for line in lines[:3])]
    total = len(parts[0])
    while total < size:
        parts.append(b"; block %d\n" % len(parts) + conferences)
        total += len(parts[-1])
    return b"".join(parts)


def parse_dump(dump):
    """(rows of (glyphs, attribute bytes), {attribute byte: its name}, cursor line)."""
    lines = dump.splitlines()
    legend = {}
    for entry in re.findall(r"([A-Z])=([0-9A-F]{2}) ([^,]*)", lines[25]):
        legend[entry[0]] = (int(entry[1], 16), entry[2])
    rows = [(line[3:83], [legend[c][0] for c in line[84:164]]) for line in lines[:25]]
    return rows, {byte: name for byte, name in legend.values()}, lines[26]


def over(base, below, *, glyphs_of, rows_of):
    """The screen `base` (a box and its shadow drawn on a fresh backdrop) as drawn over
    the screen `below` instead: the rows `rows_of` stay as `below` has them, and in the
    rows `glyphs_of`, which the shadow only darkens, `below`'s characters stay."""
    rows, names, cursor = parse_dump(base)
    below_rows, below_names, _ = parse_dump(below)
    names.update(below_names)
    for number in rows_of:
        rows[number - 1] = below_rows[number - 1]
    for number in glyphs_of:
        rows[number - 1] = (below_rows[number - 1][0], rows[number - 1][1])
    letters = {}
    out = []
    for number, (glyphs, attributes) in enumerate(rows, 1):
        for byte in attributes:
            letters.setdefault(byte, chr(ord("A") + len(letters)))
        out.append(f"{number:02d}|{glyphs}|{''.join(letters[b] for b in attributes)}\n")
    legend = ", ".join(f"{letter}={byte:02X} {names[byte]}" for byte, letter in letters.items())
    return "".join(out) + f"attributes: {legend}\n{cursor}\n"


class ProgramTest(DosTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.programs = dict(item.split("=", 1) for item in setting("DOS_PROGRAMS").split(","))
        cls.demo = cls.source_dir / "demo"

    def exe(self, program):
        return {program.upper() + ".EXE": Path(self.programs[program])}

    def start_world(self, name, *, with_map=True, with_target=True, program="quvant"):
        """C: as the golden screens had it: SYSOP\\FIDO to start in, with UPDATE.DAT,
        and SYSOP\\TARGET with the program's demo file."""
        root = self.folder(name)
        start = root / "SYSOP" / "FIDO"
        start.mkdir(parents=True)
        if with_map:
            shutil.copyfile(self.demo / "UPDATE.DAT", start / "UPDATE.DAT")
        if with_target:
            (root / "SYSOP" / "TARGET").mkdir()
            shutil.copyfile(self.demo / DEMO_INPUTS[program],
                            root / "SYSOP" / "TARGET" / DEMO_INPUTS[program])
        return root

    def run_full_screen(self, program, root, keys, *, machine="svga_s3", read_only=False,
                        name="run"):
        return self.run_dos(["C:", "CD \\SYSOP\\FIDO", f"D:\\{program.upper()}.EXE"],
                            drives={"c": Drive(root, read_only=read_only)}, keys=keys,
                            stage=self.exe(program), machine=machine, name=name)

    def run_posix(self, program, args, folder):
        """The POSIX program of the host build, run in `folder`: (status, stdout)."""
        done = subprocess.run([str(self.host_bin / program), *args], cwd=folder,
                              capture_output=True, timeout=30)
        return done.returncode, done.stdout

    def posix_new_file(self, program):
        """The new file of a POSIX batch run on the demo files: (name, bytes)."""
        folder = self.folder(f"posix-{program}")
        for name in ("UPDATE.DAT", DEMO_INPUTS[program]):
            shutil.copyfile(self.demo / name, folder / name)
        status, _ = self.run_posix(program, [".", DEMO_INPUTS[program]], folder)
        self.assertEqual(status, 0)
        made = [p for p in folder.iterdir() if p.name not in ("UPDATE.DAT", DEMO_INPUTS[program])]
        self.assertEqual(len(made), 1, made)
        return made[0].name, made[0].read_bytes()

    def read_dos_file(self, folder, name):
        """A file a DOS program wrote, by its name in any letter case."""
        for entry in folder.iterdir():
            if entry.name.upper() == name.upper():
                return entry.read_bytes()
        self.fail(f"no {name} in {folder}: {sorted(p.name for p in folder.iterdir())}")

    def whole_run_keys(self, program):
        return ["x", TARGET_TYPED, ENTER, DEMO_INPUTS[program], ENTER, "x"]

    def row(self, golden, number):
        return golden.splitlines()[number - 1]

    def test_whole_run_on_the_demo_files(self):
        for program in self.programs:
            with self.subTest(program=program):
                root = self.start_world(program, program=program)
                result = self.run_full_screen(program, root, self.whole_run_keys(program),
                                              name=program)
                self.assertRanToTheEnd(result)
                self.assertEqual(result.status, 0)
                self.assertShowsInOrder(result, [
                    (f"{program}_{screen}.txt", self.golden(f"{program}_{screen}.txt"))
                    for screen in ("intro", "directory_prompt", "file_name_prompt", "final")])
                target = root / "SYSOP" / "TARGET"
                name, expected = self.posix_new_file(program)
                self.assertEqual(self.read_dos_file(target, name), expected)
                self.assertEqual(self.read_dos_file(target, DEMO_INPUTS[program]),
                                 (self.demo / DEMO_INPUTS[program]).read_bytes())

    def test_missing_map(self):
        for program in self.programs:
            with self.subTest(program=program):
                root = self.start_world(program, with_map=False, program=program)
                result = self.run_full_screen(program, root, ["x"], name=program)
                self.assertRanToTheEnd(result)
                self.assertEqual(result.status, 0)
                # The last one is what the program left on the screen when it ended.
                # The map is looked for under the current directory with its drive.
                missing = with_row_text(self.golden(f"{program}_missing_map.txt"), 10,
                                        "\\SYSOP\\FIDO\\UPDATE.DAT",
                                        "C:\\SYSOP\\FIDO\\UPDATE.DAT")
                found = self.assertShowsInOrder(result, [
                    (f"{program}_missing_map.txt, drive C:", missing),
                    (f"{program}_exit_after_missing_map.txt",
                     after_exit(self.golden(f"{program}_exit_after_missing_map.txt")))])
                self.assertEqual(found[-1], len(result.snapshots) - 1)

    def assertLeadsBackTo(self, result, after, prompt_golden):
        """The snapshot after `after` is the prompt again: its question, an empty field
        and the cursor at the field's start, as in `prompt_golden`."""
        self.assertGreater(len(result.snapshots), after + 1, result.describe())
        back = self.dump(result.snapshots[after + 1])
        for number in (10, 14, 26, 27):
            self.assertEqual(self.row(back, number), self.row(prompt_golden, number),
                             f"line {number} of the prompt after the notice:\n{back}")

    def test_notice_and_its_way_back(self):
        # A directory that is not there: its notice, then the directory prompt again,
        # where Esc ends the program.
        root = self.start_world("quvant", with_target=False)
        result = self.run_full_screen("quvant", root, ["x", TARGET_TYPED, ENTER, "k", ESC])
        self.assertRanToTheEnd(result)
        self.assertEqual(result.status, 0)
        # The notice's box ends a row above the prompt's, whose bottom and shadow stay.
        notice_over_prompt = over(self.golden("failure_trap_notice.txt"),
                                  self.golden("quvant_directory_prompt.txt"),
                                  glyphs_of=[15], rows_of=[16])
        notice, end = self.assertShowsInOrder(result, [
            ("the path not found notice over the directory prompt", notice_over_prompt),
            ("exit_after_esc_at_directory.txt",
             after_exit(self.golden("exit_after_esc_at_directory.txt")))])
        self.assertLeadsBackTo(result, notice, self.golden("quvant_directory_prompt.txt"))
        self.assertEqual(end, len(result.snapshots) - 1)

    def test_drive_letter_notice(self):
        root = self.start_world("quvant")
        result = self.run_full_screen("quvant", root,
                                      ["x", TARGET_TYPED, ENTER, "C:", ENTER, "k", ESC])
        self.assertRanToTheEnd(result)
        notice, end = self.assertShowsInOrder(result, [
            ("drive_letter_notice.txt", self.golden("drive_letter_notice.txt")),
            ("exit_after_esc_at_file_name.txt",
             after_exit(self.golden("exit_after_esc_at_file_name.txt")))])
        self.assertLeadsBackTo(result, notice, self.golden("quvant_file_name_prompt.txt"))
        self.assertEqual(sorted(p.name for p in (root / "SYSOP" / "TARGET").iterdir()),
                         [DEMO_INPUTS["quvant"]])

    def test_failure_trap_on_a_write_protected_drive(self):
        # C: as a CD-ROM: the new file cannot be made, and the trap's notice leads back
        # to the directory prompt. (DOSBox's -freesize only changes the free space it
        # reports, so a "full" drive still takes the file.)
        root = self.start_world("quvant")
        result = self.run_full_screen("quvant", root, self.whole_run_keys("quvant")[:-1] + ["k", ESC],
                                      read_only=True)
        self.assertRanToTheEnd(result)
        self.assertEqual(result.status, 0)
        # The new file is refused as it is opened, before the pass: the notice lies
        # over the file-name prompt.
        trap_over_prompt = over(self.golden("failure_trap_notice.txt"),
                                self.golden("quvant_file_name_prompt.txt"),
                                glyphs_of=[15], rows_of=[16])
        _, trap = self.assertShowsInOrder(result, [
            ("quvant_file_name_prompt.txt", self.golden("quvant_file_name_prompt.txt")),
            ("failure_trap_notice.txt over the file-name prompt", trap_over_prompt)])
        self.assertLeadsBackTo(result, trap, self.golden("quvant_directory_prompt.txt"))
        self.assertEqual(sorted(p.name for p in (root / "SYSOP" / "TARGET").iterdir()),
                         [DEMO_INPUTS["quvant"]])

    def test_monochrome_adapter(self):
        # machine=hercules: text memory at B000h, and the cursor's 13 scan lines.
        for program in self.programs:
            with self.subTest(program=program):
                root = self.start_world(program, program=program)
                result = self.run_full_screen(program, root, self.whole_run_keys(program),
                                              machine="hercules", name=program)
                self.assertRanToTheEnd(result)
                self.assertEqual(result.snapshots[0].crt_port, dosbox_run.MONOCHROME_PORT)
                self.assertShowsInOrder(result, [
                    (f"{program}_{screen}.txt on a monochrome adapter",
                     monochrome(self.golden(f"{program}_{screen}.txt")))
                    for screen in ("intro", "directory_prompt", "file_name_prompt", "final")])
                name, expected = self.posix_new_file(program)
                self.assertEqual(self.read_dos_file(root / "SYSOP" / "TARGET", name), expected)

    def break_world(self, folder):
        """In `folder`, a big input and an older new file: (input, older)."""
        data = big_input((self.demo / DEMO_INPUTS["quvant"]).read_bytes())
        (folder / DEMO_INPUTS["quvant"]).write_bytes(data)
        older = b"; the new file of an older run\r\n"
        (folder / NEW_FILE).write_bytes(older)
        return data, older

    def assertLeftAsItWas(self, folder, data, older, others=()):
        """The input and the older new file as they were, and no temporary file left."""
        self.assertEqual(sorted(p.name.upper() for p in folder.iterdir()),
                         sorted([DEMO_INPUTS["quvant"], NEW_FILE, *others]))
        self.assertEqual(self.read_dos_file(folder, NEW_FILE), older)
        self.assertEqual(self.read_dos_file(folder, DEMO_INPUTS["quvant"]), data)

    def test_break_during_the_pass(self):
        root = self.start_world("quvant", with_target=False)
        target = root / "SYSOP" / "TARGET"
        target.mkdir()
        data, older = self.break_world(target)
        keys = self.whole_run_keys("quvant")
        result = self.run_dos(["C:", "CD \\SYSOP\\FIDO", "D:\\QUVANT.EXE"],
                              drives={"c": Drive(root)}, keys=keys, stage=self.exe("quvant"),
                              break_on_write=BREAK_ON_WRITE)
        self.assertRanToTheEnd(result)
        self.assertEqual(result.status, 130, result.describe())
        self.assertLeftAsItWas(target, data, older)
        # What stands after the end is the pass's box, the key of the final screen never
        # asked for; the box's two changing lines aside, it is the golden one (under this
        # program's title), with DOSBox's cursor shown again.
        end = result.snapshots[-1]
        self.assertEqual(end.keys_served, len(dosbox_run.key_words(keys)) - 1, result.describe())
        shown = self.dump(end).splitlines()
        golden = self.golden("progress_hub.txt").splitlines()
        golden[1] = self.row(self.golden("quvant_final.txt"), 2)
        for number in (10, 12, 27):
            shown[number - 1] = golden[number - 1] = ""
        self.assertEqual(shown, golden, self.dump(end))
        self.assertRegex(self.dump(end).splitlines()[26],
                         rf"^cursor: row \d+ column \d+ visible shape {DOS_CURSOR_SHAPE}$")

    def test_break_at_a_prompt(self):
        # The BIOS's wait for a key ends with the empty word Ctrl-Break leaves: the run
        # ends there, the prompt standing with DOSBox's cursor.
        root = self.start_world("quvant")
        result = self.run_full_screen("quvant", root, ["x", dosbox_run.CTRL_BREAK, ESC])
        self.assertRanToTheEnd(result)
        self.assertEqual(result.status, 130, result.describe())
        # The Esc after the break is never asked for.
        end = self.assertShowsInOrder(result, [
            ("quvant_directory_prompt.txt after the end",
             after_exit(self.golden("quvant_directory_prompt.txt")))])[-1]
        self.assertEqual(end, len(result.snapshots) - 1)
        self.assertEqual(result.snapshots[end].keys_served, 2)
        self.assertEqual(sorted(p.name for p in (root / "SYSOP" / "TARGET").iterdir()),
                         [DEMO_INPUTS["quvant"]])

    def test_break_during_a_batch_run(self):
        folder = self.folder("c")
        shutil.copyfile(self.demo / "UPDATE.DAT", folder / "UPDATE.DAT")
        data, older = self.break_world(folder)
        result = self.run_dos(["C:", f"D:\\QUVANT.EXE . {DEMO_INPUTS['quvant']} >D:\\OUT.TXT"],
                              drives={"c": Drive(folder)}, stage=self.exe("quvant"),
                              snap_after=False, break_on_write=BREAK_ON_WRITE)
        self.assertRanToTheEnd(result)
        self.assertEqual(result.status, 130, result.describe())
        self.assertLeftAsItWas(folder, data, older, others=["UPDATE.DAT"])
        # No summary: the run did not get to the end it would describe.
        self.assertEqual(result.file("OUT.TXT"), b"")

    def run_without_screens(self, program, args, name):
        """The program with `args` on a copy of the demo files, on DOS and on POSIX:
        (DOS result, DOS folder, POSIX status, POSIX stdout, POSIX folder)."""
        dos_folder = self.folder(f"{name}-dos")
        posix_folder = self.folder(f"{name}-posix")
        for folder in (dos_folder, posix_folder):
            shutil.copytree(self.demo, folder, dirs_exist_ok=True)
        result = self.run_dos(["C:", f"D:\\{program.upper()}.EXE {' '.join(args)} >D:\\OUT.TXT"],
                              drives={"c": Drive(dos_folder)}, stage=self.exe(program),
                              snap_after=False, name=name)
        self.assertRanToTheEnd(result)
        status, output = self.run_posix(program, args, posix_folder)
        return result, dos_folder, status, output, posix_folder

    def assertSameFiles(self, dos_folder, posix_folder):
        """The same files with the same bytes, names compared as DOS does."""
        posix = {p.name.upper(): p.read_bytes() for p in posix_folder.iterdir()}
        dos = {p.name.upper(): p.read_bytes() for p in dos_folder.iterdir()}
        self.assertEqual(sorted(dos), sorted(posix))
        for name, expected in posix.items():
            got = dos[name]
            if got != expected:
                at = next((k for k, (a, b) in enumerate(zip(got, expected)) if a != b),
                          min(len(got), len(expected)))
                self.fail(f"{name}: {len(got)} bytes on DOS, {len(expected)} on POSIX;"
                          f" first difference at byte {at}")

    def test_batch_run(self):
        for program in self.programs:
            with self.subTest(program=program):
                result, dos_folder, status, output, posix_folder = self.run_without_screens(
                    program, [".", DEMO_INPUTS[program]], f"batch-{program}")
                self.assertEqual(status, 0)
                self.assertEqual(result.status, status)
                # Text output on DOS: CR LF line ends, and the new file named the DOS way.
                expected = output.replace(b" new file ./", b" new file .\\")
                self.assertEqual(result.file("OUT.TXT"), expected.replace(b"\n", b"\r\n"))
                self.assertSameFiles(dos_folder, posix_folder)

    def test_lines_longer_than_the_write_buffer(self):
        # The DOS programs write through 32 KB: lines of 40 and 50 KB, one of them a
        # conference line the map lists, come out whole, as on POSIX.
        name = "long-lines"
        dos_folder = self.folder(f"{name}-dos")
        posix_folder = self.folder(f"{name}-posix")
        for folder in (dos_folder, posix_folder):
            shutil.copytree(self.demo, folder, dirs_exist_ok=True)
            demo = (folder / DEMO_INPUTS["quvant"]).read_bytes()
            first = next(line for line in demo.split(b"\n") if line.upper().startswith(b"CONF="))
            long_conference = first.rstrip(b"\r") + b" " + b"t" * 40000 + b"\r\n"
            (folder / "LONG.CFG").write_bytes(
                b"; " + b"a" * 50000 + b"\r\n" + long_conference + demo + long_conference)
        args = [".", "LONG.CFG"]
        result = self.run_dos(["C:", f"D:\\QUVANT.EXE {' '.join(args)} >D:\\OUT.TXT"],
                              drives={"c": Drive(dos_folder)}, stage=self.exe("quvant"),
                              snap_after=False, name=name)
        self.assertRanToTheEnd(result)
        status, _ = self.run_posix("quvant", args, posix_folder)
        self.assertEqual(status, 0)
        self.assertEqual(result.status, status)
        self.assertSameFiles(dos_folder, posix_folder)

    def test_preview(self):
        for program in self.programs:
            with self.subTest(program=program):
                result, dos_folder, status, output, posix_folder = self.run_without_screens(
                    program, ["-n", ".", DEMO_INPUTS[program]], f"preview-{program}")
                self.assertEqual(status, 0)
                self.assertEqual(result.status, status)
                # The diff describes bytes: written as they are, the headers naming the
                # files the DOS way.
                expected = re.sub(rb"^(---|\+\+\+) \./", rb"\1 .\\", output, flags=re.M)
                self.assertEqual(result.file("OUT.TXT"), expected)
                self.assertSameFiles(dos_folder, posix_folder)

    def test_exit_status(self):
        cases = [
            ("a file that is not there", [".", "NOPE.CFG"]),
            ("a directory that is not there", ["NODIR", "X.CFG"]),
            ("an unknown option", ["-q"]),
            ("one argument too few", ["."]),
        ]
        for number, (what, args) in enumerate(cases):
            for program in self.programs:
                with self.subTest(what=what, program=program):
                    result, _, status, _, _ = self.run_without_screens(
                        program, args, f"status-{program}-{number}")
                    self.assertNotEqual(status, 0)
                    self.assertEqual(result.status, status)


if __name__ == "__main__":
    unittest.main(argv=sys.argv)
