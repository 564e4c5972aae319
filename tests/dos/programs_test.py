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


def monochrome(golden):
    """A golden screen as a monochrome adapter shows it: the console model puts the
    cursor's bottom line at scan line 12 there instead of 7, its shapes measured from it."""
    def shape(match):
        start, end = int(match.group(1)), int(match.group(2))
        return f"shape {start if start == 0 else start + 5}-{end + 5}"
    return re.sub(r"shape (\d+)-(\d+)\n$", lambda m: shape(m) + "\n", golden)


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
                found = self.assertShowsInOrder(result, [
                    (f"{program}_{screen}.txt", self.golden(f"{program}_{screen}.txt"))
                    for screen in ("missing_map", "exit_after_missing_map")])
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
        notice, end = self.assertShowsInOrder(result, [
            ("the path not found notice", self.golden("failure_trap_notice.txt")),
            ("exit_after_esc_at_directory.txt", self.golden("exit_after_esc_at_directory.txt"))])
        self.assertLeadsBackTo(result, notice, self.golden("quvant_directory_prompt.txt"))
        self.assertEqual(end, len(result.snapshots) - 1)

    def test_drive_letter_notice(self):
        root = self.start_world("quvant")
        result = self.run_full_screen("quvant", root,
                                      ["x", TARGET_TYPED, ENTER, "C:", ENTER, "k", ESC])
        self.assertRanToTheEnd(result)
        notice, end = self.assertShowsInOrder(result, [
            ("drive_letter_notice.txt", self.golden("drive_letter_notice.txt")),
            ("exit_after_esc_at_file_name.txt", self.golden("exit_after_esc_at_file_name.txt"))])
        self.assertLeadsBackTo(result, notice, self.golden("quvant_file_name_prompt.txt"))
        self.assertEqual(sorted(p.name for p in (root / "SYSOP" / "TARGET").iterdir()),
                         [DEMO_INPUTS["quvant"]])

    def test_failure_trap_on_a_write_protected_drive(self):
        # C: as a CD-ROM: the new file cannot be made, and the trap's notice leads back
        # to the directory prompt. (DOSBox's -freesize only changes the free space it
        # reports, so a "full" drive still takes the file.)
        root = self.start_world("quvant")
        result = self.run_full_screen("quvant", root, self.whole_run_keys("quvant")[:-1] + [ESC],
                                      read_only=True)
        self.assertRanToTheEnd(result)
        self.assertEqual(result.status, 0)
        _, trap = self.assertShowsInOrder(result, [
            ("quvant_file_name_prompt.txt", self.golden("quvant_file_name_prompt.txt")),
            ("failure_trap_notice.txt", self.golden("failure_trap_notice.txt"))])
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
        self.assertEqual(dos, posix)

    def test_batch_run(self):
        for program in self.programs:
            with self.subTest(program=program):
                result, dos_folder, status, output, posix_folder = self.run_without_screens(
                    program, [".", DEMO_INPUTS[program]], f"batch-{program}")
                self.assertEqual(status, 0)
                self.assertEqual(result.status, status)
                # Text output on DOS: CR LF line ends.
                self.assertEqual(result.file("OUT.TXT"), output.replace(b"\n", b"\r\n"))
                self.assertSameFiles(dos_folder, posix_folder)

    def test_preview(self):
        for program in self.programs:
            with self.subTest(program=program):
                result, dos_folder, status, output, posix_folder = self.run_without_screens(
                    program, ["-n", ".", DEMO_INPUTS[program]], f"preview-{program}")
                self.assertEqual(status, 0)
                self.assertEqual(result.status, status)
                # The diff describes bytes: written as they are.
                self.assertEqual(result.file("OUT.TXT"), output)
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
