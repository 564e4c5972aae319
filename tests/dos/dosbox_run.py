#!/usr/bin/env python3
"""Runs DOS programs under DOSBox, headless, for the tests.

One run: a configuration is written (machine, a 386 processor, the mounts), the
host folders of the drives are staged, a batch file runs the given commands, and
DOSBox is stopped after a time-out. What comes back: the exit status of the last
command (through IF ERRORLEVEL), the files the run left on the harness drive, and the
screens the program waited on or left standing while it closed or renamed a file
(through KEYTSR.COM, which also serves scripted keys).

Drive D: is the harness's own: KEYTSR.COM, SNAP.COM, the keys, the batch file and
everything the run brings back live there, so a full or write-protected C: never
stops the harness itself.

As a command, for a look at a run by hand (each COMMAND is one line of the batch file):
  dosbox_run.py --tsr KEYTSR.COM --snap SNAP.COM --mount C=DIR [--stage NAME=FILE]
                [--keys TEXT] [--break-on-write N] [--machine hercules] OUTPUT_DIR COMMAND...
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

# Key words as int 16h returns them: scan code in the high byte, character in the low.
ENTER = 0x1C0D
ESC = 0x011B
BACKSPACE = 0x0E08
TAB = 0x0F09
UP = 0x4800
DOWN = 0x5000
LEFT = 0x4B00
RIGHT = 0x4D00
HOME = 0x4700
END = 0x4F00
INSERT = 0x5200
DELETE = 0x5300
# The empty word the BIOS leaves for Ctrl-Break: KEYTSR.COM raises the break as it serves it.
CTRL_BREAK = 0x0000


def function_key(number):
    """F1-F10."""
    return (0x3A + number) << 8


# The US keyboard: each printable character's key, unshifted and shifted.
_KEY_ROWS = [
    (0x02, "1234567890-=", "!@#$%^&*()_+"),
    (0x10, "qwertyuiop[]", "QWERTYUIOP{}"),
    (0x1E, "asdfghjkl;'`", 'ASDFGHJKL:"~'),
    (0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"),
]
_SCAN_CODES = {" ": 0x39}
for first, plain, shifted in _KEY_ROWS:
    for offset, (a, b) in enumerate(zip(plain, shifted)):
        _SCAN_CODES[a] = _SCAN_CODES[b] = first + offset


def key_words(keys):
    """The words for `keys`: strings are typed character by character, ints are taken
    as key words (ENTER, UP, ...)."""
    words = []
    for item in keys:
        if isinstance(item, int):
            words.append(item)
            continue
        for char in item:
            if char not in _SCAN_CODES:
                raise ValueError(f"no key types {char!r}")
            words.append(_SCAN_CODES[char] << 8 | ord(char))
    return words


SNAPSHOT_BYTES = 4008
MONOCHROME_PORT = 0x3B4


@dataclass
class Snapshot:
    """A screen the program waited on (or stood on as it closed or renamed a file), as
    KEYTSR.COM saved it."""

    path: Path
    data: bytes

    @property
    def cells(self):
        return self.data[:4000]

    @property
    def cursor(self):
        """(row, column), 1-based."""
        return self.data[4001] + 1, self.data[4000] + 1

    @property
    def cursor_lines(self):
        """(start, end) as the BIOS keeps them; bit 5 of start hides the cursor."""
        return self.data[4003], self.data[4002]

    @property
    def crt_port(self):
        return int.from_bytes(self.data[4004:4006], "little")

    @property
    def keys_served(self):
        return int.from_bytes(self.data[4006:4008], "little")

    def row_text(self, row):
        """The characters of a row (1-25) as code page 437 text."""
        start = (row - 1) * 160
        return self.cells[start:start + 160:2].decode("cp437")


@dataclass
class Drive:
    """A host folder mounted as a DOS drive. free_mb limits the free space DOSBox
    reports (only that: DOSBox 0.74 still lets writes past it succeed); read_only
    mounts it as a CD-ROM, where every create and write fails."""

    folder: Path
    free_mb: int = None
    read_only: bool = False


@dataclass
class Result:
    status: int  # None when the run timed out or the status was not brought back
    timed_out: bool
    snapshots: list
    harness: Path  # the folder of drive D:
    log: str
    keys_given: int = 0

    def file(self, name):
        """A file the run left on D:, by its DOS name (any letter case)."""
        for entry in self.harness.iterdir():
            if entry.name.upper() == name.upper():
                return entry.read_bytes()
        raise FileNotFoundError(f"the run left no {name} on D: (log:\n{self.log})")

    def describe(self):
        """What went on, for a test's failure message."""
        lines = [f"status {self.status}, timed out {self.timed_out}, "
                 f"{len(self.snapshots)} snapshots, {self.keys_given} keys given"]
        if self.timed_out and self.snapshots:
            last = self.snapshots[-1]
            if last.keys_served >= self.keys_given:
                lines.append("the program waited for a key after the script ran out")
            lines.append("last screen:")
            lines += [last.row_text(row).rstrip() for row in range(1, 26)]
        lines.append("DOSBox log (tail):")
        # The exit status ladder's redirections say nothing.
        lines += [line for line in self.log.splitlines()
                  if not line.startswith("SHELL:Redirect output to D:\\STATUS.TXT")][-15:]
        return "\n".join(lines)


def _config(machine, drives, harness, cycles):
    mounts = []
    for letter, drive in sorted(drives.items()):
        options = []
        if drive.free_mb is not None:
            options.append(f"-freesize {drive.free_mb}")
        suffix = " -t cdrom" if drive.read_only else ""
        mounts.append(" ".join(["mount", *options, letter, f'"{drive.folder}"']) + suffix)
    mounts.append(f'mount d "{harness}"')
    return f"""[sdl]
fullscreen=false
output=surface
[dosbox]
machine={machine}
memsize=16
[render]
frameskip=0
[cpu]
core=normal
cputype=386
cycles={cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
keyboardlayout=none
[autoexec]
{chr(10).join(mounts)}
D:
call D:\\RUN.BAT
exit
"""


def _batch(commands, with_tsr, snap_after, break_on_write=None):
    # IF ERRORLEVEL n is true for a status of n or more, so the last number written
    # is the status. DOSBox opens the redirection even when the IF is false: append.
    lines = ["@echo off"]
    if with_tsr:
        lines.append("D:\\KEYTSR.COM" + (f" {break_on_write}" if break_on_write else ""))
    lines += commands
    lines += [f"IF ERRORLEVEL {n} ECHO {n} >>D:\\STATUS.TXT" for n in range(256)]
    if snap_after:
        lines.append("D:\\SNAP.COM")
    return "\r\n".join(lines) + "\r\n"


def run(commands, *, drives, dosbox="dosbox", tsr=None, snap=None, keys=(), machine="svga_s3",
        timeout=30, harness=None, cycles="max", stage=None, break_on_write=None):
    """Runs the batch `commands` (lines of DOS commands; the last one's exit status is
    brought back). `drives` maps drive letters (not d) to Drive; `tsr` is KEYTSR.COM,
    needed for `keys` and snapshots; `snap` is SNAP.COM, for a snapshot after the
    commands; `stage` maps names on D: to host files to copy there first;
    `break_on_write` N has KEYTSR.COM raise Ctrl-Break on the Nth write to a file of
    the program's own (CTRL_BREAK among the keys raises one there). Returns a
    Result; DOSBox is killed after `timeout` seconds."""
    harness = Path(harness or tempfile.mkdtemp(prefix="dosbox-run-"))
    if harness.exists():
        shutil.rmtree(harness)
    harness.mkdir(parents=True)
    if any(letter.lower() == "d" for letter in drives):
        raise ValueError("drive D: is the harness's own")
    for name, source in (stage or {}).items():
        shutil.copyfile(source, harness / name)
    words = key_words(keys)
    if tsr:
        shutil.copyfile(tsr, harness / "KEYTSR.COM")
        (harness / "KEYS.BIN").write_bytes(b"".join(w.to_bytes(2, "little") for w in words))
    elif words or break_on_write:
        raise ValueError("scripted keys and breaks need KEYTSR.COM")
    if snap:
        shutil.copyfile(snap, harness / "SNAP.COM")
    batch = _batch(commands, tsr is not None, snap is not None, break_on_write)
    (harness / "RUN.BAT").write_bytes(batch.encode("ascii"))
    config = harness.parent / (harness.name + ".conf")
    config.write_text(_config(machine, drives, harness, cycles))

    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    # DOSBox keeps its own settings file under HOME: one of our own leaves the user's alone.
    environment["HOME"] = str(harness.parent / (harness.name + ".home"))
    # A session of its own, so a time-out ends DOSBox and anything it started.
    process = subprocess.Popen([dosbox, "-conf", str(config), "-noconsole", "-exit"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, env=environment, start_new_session=True)
    timed_out = False
    try:
        log, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        log, _ = process.communicate()

    status = None
    status_file = harness / "STATUS.TXT"
    if not timed_out and status_file.exists():
        status = int(status_file.read_text().split()[-1])
    snapshots = [Snapshot(path, path.read_bytes())
                 for path in sorted(harness.glob("S[0-9][0-9][0-9][0-9].BIN"))]
    for snapshot in snapshots:
        if len(snapshot.data) != SNAPSHOT_BYTES:
            raise RuntimeError(f"{snapshot.path} holds {len(snapshot.data)} bytes")
    return Result(status, timed_out, snapshots, harness, log.decode(errors="replace"), len(words))


def _main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--tsr")
    parser.add_argument("--snap")
    parser.add_argument("--machine", default="svga_s3")
    parser.add_argument("--mount", action="append", default=[], metavar="L=DIR")
    parser.add_argument("--stage", action="append", default=[], metavar="NAME=FILE",
                        help="a file to copy to D: first")
    parser.add_argument("--keys", default="", help="typed text; \\r for Enter, \\e for Esc")
    parser.add_argument("--break-on-write", type=int, metavar="N",
                        help="Ctrl-Break on the program's Nth write to a file")
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("output")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    drives = {}
    for mount in args.mount:
        letter, folder = mount.split("=", 1)
        drives[letter] = Drive(Path(folder).resolve())
    keys = [ENTER if part == "\\r" else ESC if part == "\\e" else part
            for part in re.split(r"(\\r|\\e)", args.keys) if part]
    stage = dict(item.split("=", 1) for item in args.stage)
    result = run(args.command, drives=drives, stage=stage, dosbox=args.dosbox, tsr=args.tsr,
                 snap=args.snap, keys=keys, machine=args.machine, timeout=args.timeout,
                 harness=Path(args.output).resolve(), break_on_write=args.break_on_write)
    print(result.describe())
    return 0 if result.status is not None else 1


if __name__ == "__main__":
    sys.exit(_main())
