#!/usr/bin/env python3
"""Draws two screens of QUVANT.EXE under DOSBox as SVG pictures for docs/, beside
the console model's own: the progress box as the pass ends and the final screen.
They are taken from text memory (KEYTSR.COM's snapshots) and drawn by the host
build's snapshot_dump, as docs/screen-*.svg are drawn from the model.

  dos_pictures.py --dosbox DOSBOX --com-dir DIR --snapshot-dump FILE --exe QUVANT.EXE OUT_DIR

The run is the one of tools/screen_pictures.cpp: the demo files, the file to update
in a folder of its own (corvan), typed at the prompts."""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import dosbox_run
from dosbox_run import ENTER, Drive

TARGET_FOLDER = "corvan"
TARGET_FILE = "THORNLAY.CFG"
PICTURES = [
    # file name, title, what picks its snapshot (the last one that shows it)
    ("screen-dos-progress.svg", "QUVANT on DOS: the progress box at the end of the pass",
     lambda s: "New Line: " in s.row_text(12)),
    ("screen-dos-final.svg", "QUVANT on DOS: the final screen",
     lambda s: "was Saved as" in s.row_text(10)),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dosbox", default="dosbox")
    parser.add_argument("--com-dir", required=True, type=Path)
    parser.add_argument("--snapshot-dump", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--demo", type=Path, default=Path(__file__).resolve().parents[2] / "demo")
    parser.add_argument("output", type=Path)
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="dos-pictures-"))
    try:
        drive = work / "c"
        (drive / TARGET_FOLDER.upper()).mkdir(parents=True)
        shutil.copyfile(args.demo / "UPDATE.DAT", drive / "UPDATE.DAT")
        shutil.copyfile(args.demo / TARGET_FILE, drive / TARGET_FOLDER.upper() / TARGET_FILE)
        result = dosbox_run.run(
            ["C:", "D:\\QUVANT.EXE"], drives={"c": Drive(drive)}, dosbox=args.dosbox,
            tsr=args.com_dir / "KEYTSR.COM", stage={"QUVANT.EXE": args.exe},
            keys=["x", TARGET_FOLDER, ENTER, TARGET_FILE, ENTER, "x"], harness=work / "d")
        if result.status is None:
            print(f"dos_pictures: the run did not end:\n{result.describe()}", file=sys.stderr)
            return 1
        status = 0
        args.output.mkdir(parents=True, exist_ok=True)
        for name, title, shows in PICTURES:
            chosen = [s for s in result.snapshots if shows(s)]
            if not chosen:
                print(f"dos_pictures: no snapshot shows {title}", file=sys.stderr)
                status = 1
                continue
            svg = subprocess.run([args.snapshot_dump, "--svg", title, str(chosen[-1].path)],
                                 check=True, capture_output=True).stdout
            (args.output / name).write_bytes(svg)
        return status
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
