"""What the DOS tests share: where the harness's files are (from the environment
ctest gives them), runs in folders of their own, and screens as the golden files
show them."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

import dosbox_run


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set: run the DOS tests through ctest --preset dos")
    return value


class DosTestCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.dosbox = setting("DOSBOX")
        cls.com_dir = Path(setting("DOS_COM_DIR"))
        cls.host_bin = Path(setting("HOST_BIN_DIR"))
        cls.source_dir = Path(setting("UPDATER_SOURCE_DIR"))
        cls.run_root = Path(setting("DOS_RUN_DIR"))

    def folder(self, name):
        """An empty folder for this test, kept after the run for a look at a failure."""
        path = self.run_root / self.id().rsplit(".", 1)[-1] / name
        if path.exists():
            shutil.rmtree(path)
        path.mkdir(parents=True)
        return path

    def run_dos(self, commands, *, drives=None, keys=(), stage=None, machine="svga_s3",
                timeout=30, name="run", snap_after=True, break_on_write=None):
        return dosbox_run.run(commands, drives=drives or {}, dosbox=self.dosbox,
                              tsr=self.com_dir / "KEYTSR.COM",
                              snap=self.com_dir / "SNAP.COM" if snap_after else None,
                              keys=keys, stage=stage, machine=machine, timeout=timeout,
                              harness=self.folder(name + "-d"), break_on_write=break_on_write)

    def dump(self, snapshot):
        """The snapshot as DumpScreen text, by the host build's snapshot_dump."""
        done = subprocess.run([str(self.host_bin / "snapshot_dump"), str(snapshot.path)],
                              capture_output=True, check=True)
        return done.stdout.decode("utf-8")

    def golden(self, name):
        return (self.source_dir / "tests" / "golden" / name).read_text(encoding="utf-8")

    def assertRanToTheEnd(self, result):
        self.assertFalse(result.timed_out, result.describe())
        self.assertIsNotNone(result.status, result.describe())

    def assertShowsInOrder(self, result, expected, after=-1):
        """Each of `expected` (dump texts) is one of the run's snapshots, in this order,
        all past snapshot `after`; returns their indices."""
        dumps = [self.dump(snapshot) for snapshot in result.snapshots]
        found = []
        for name, text in expected:
            for index in range(after + 1, len(dumps)):
                if dumps[index] == text:
                    found.append(index)
                    after = index
                    break
            else:
                self.fail(f"no snapshot after {after} shows {name}:\n{text}\n"
                          f"{self._closest(result, dumps, text, after)}\n{result.describe()}")
        return found

    @staticmethod
    def _closest(result, dumps, text, after):
        """The snapshot that comes nearest to `text`, and the lines where it differs."""
        wanted = text.splitlines()
        candidates = range(after + 1, len(dumps))
        if not candidates:
            return f"the run has no snapshot after {after} ({len(dumps)} in all)"

        def differing(index):
            lines = dumps[index].splitlines()
            return [n + 1 for n in range(max(len(lines), len(wanted)))
                    if n >= len(lines) or n >= len(wanted) or lines[n] != wanted[n]]
        best = min(candidates, key=lambda index: len(differing(index)))
        return (f"nearest: snapshot {best} of {len(dumps)} ({result.snapshots[best].path}), "
                f"differing in lines {differing(best)}:\n{dumps[best]}")
