#!/usr/bin/env python3
"""Runs one DOS program in DOSBox (a 386, headless) and checks what it wrote.

run_in_dosbox.py [--dosbox PATH] [--expect FILE] [--status N] [--keep DIR]
                 [--arguments=ARGS] [--first=ARGS] PROGRAM.EXE

PROGRAM.EXE is copied into a fresh folder mounted as C:, run there with ARGS (one string,
as typed at the DOS prompt) and its standard output redirected to OUT.TXT. Exit status 0
when the output matches FILE and the program's exit status is N (default 0); without
--expect the output is printed. With --first, the program runs once before with those
arguments, its output discarded. In FILE, lines end in CR LF on the DOS side; a line that
ends in a literal backslash-n stands for a line ended by LF alone.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

CONFIG = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[dos]
xms=true
ems=true
umb=true
[autoexec]
mount c "{folder}"
c:
{first}{name} {arguments} > OUT.TXT
if errorlevel {status} {below_next}echo matched> STATUS.TXT
exit
"""


def expected_bytes(path):
    lines = open(path, "rb").read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    out = b""
    for line in lines:
        out += line[:-2] + b"\n" if line.endswith(b"\\n") else line + b"\r\n"
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--expect")
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--keep")
    parser.add_argument("program")
    parser.add_argument("--arguments", default="")
    parser.add_argument("--first")
    options = parser.parse_args()

    folder = options.keep or tempfile.mkdtemp(prefix="dosbox-")
    os.makedirs(folder, exist_ok=True)
    name = os.path.basename(options.program).upper()
    shutil.copy(options.program, os.path.join(folder, name))
    config = os.path.join(folder, "dosbox.conf")
    first = f"{name} {options.first} > NUL\n" if options.first is not None else ""
    # ERRORLEVEL counts to 255 only; "at least N and not N + 1" is exactly N.
    below_next = f"if not errorlevel {options.status + 1} " if options.status < 255 else ""
    with open(config, "w") as f:
        f.write(CONFIG.format(folder=folder, name=name, arguments=options.arguments,
                              status=options.status,
                              below_next=below_next, first=first))
    environment = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    try:
        subprocess.run([options.dosbox, "-conf", config, "-noconsole"], env=environment,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120,
                       check=False, cwd=folder)
    except subprocess.TimeoutExpired:
        print("DOSBox did not finish within 120 s")
        return 1
    output_path = os.path.join(folder, "OUT.TXT")
    output = open(output_path, "rb").read() if os.path.exists(output_path) else None
    # The shell opens the redirection before it tests the condition: the file is always
    # there, and holds the word only when the status matched.
    status_path = os.path.join(folder, "STATUS.TXT")
    status_matched = (os.path.exists(status_path) and
                      open(status_path, "rb").read().strip() == b"matched")
    if not options.keep:
        shutil.rmtree(folder)
    if output is None:
        print("the program wrote no OUT.TXT")
        return 1
    if options.expect is None:
        sys.stdout.write(output.decode("cp437"))
        return 0 if status_matched else 1
    wanted = expected_bytes(options.expect)
    failed = False
    if output != wanted:
        print("output differs; got:")
        print(repr(output.decode("cp437")))
        print("wanted:")
        print(repr(wanted.decode("cp437")))
        failed = True
    if not status_matched:
        print("exit status was not", options.status)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
