#!/usr/bin/env python3
"""The full-screen programs on a terminal against their batch runs, on the same files.

Each program runs in its own tmux server (80 x 25) on the varied inputs of
make_inputs.py (1M lines); the time taken is from the Enter that accepts the file name
(once tmux has handed it to the program) to the last output of the final screen, which
tmux hands, as it arrives, to a small reader that notes the time of each piece. In turn with each terminal run, the batch run
of the same program on the same file is timed from its start to its end. Prints the
median of each and the median of the paired ratios terminal / batch, per program.

Usage: bench/terminal.py [BUILD_DIR] [RUNS]
Without BUILD_DIR (or with "") it times the Release build the package is made from
(the gcc-release preset), building it first. Needs tmux.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = {"quvant": "link", "quvar": "number", "brimo": "area"}
PATIENCE = 60  # seconds for any one screen to appear

# Notes the time of each piece of output tmux hands on: the first line of the log says
# the reader is running.
STAMPER = r"""
import os, sys, time
log = open(sys.argv[1], "w", buffering=1)
log.write("ready\n")
while True:
    piece = os.read(0, 65536)
    if not piece:
        break
    log.write(f"{time.monotonic()}\n")
"""


def build_dir():
    if len(sys.argv) > 1 and sys.argv[1]:
        return os.path.abspath(sys.argv[1])
    root = os.path.join(HERE, "..")
    subprocess.run(["cmake", "--preset", "gcc-release"], cwd=root, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "gcc-release", "--target", *PROGRAMS],
                   cwd=root, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(root, "build-gcc-release")


class Pane:
    def __init__(self, work, command):
        self.socket = f"terminal-bench-{os.getpid()}"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-s", "run", "-x", "80", "-y", "25",
                  f"cd {work} && TERM=tmux-256color LANG=C.UTF-8 exec {command}")
        self.socket_path = self.tmux("display-message", "-p", "#{socket_path}").strip()

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.socket, *arguments], check=True,
                              capture_output=True, text=True).stdout

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "run")

    def wait_for(self, words):
        deadline = time.monotonic() + PATIENCE
        while words not in self.text():
            if time.monotonic() > deadline:
                sys.exit(f"terminal.py: no \"{words}\" on the screen:\n{self.text()}")
            time.sleep(0.02)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        # The server leaves its socket behind.
        if os.path.exists(self.socket_path):
            os.remove(self.socket_path)


def stamps(log):
    with open(log) as lines:
        return [float(line) for line in lines if line.strip() != "ready"]


def terminal_run(binary, work, rule, scratch):
    pane = Pane(work, binary)
    try:
        pane.wait_for("Hit Any Key")
        pane.tmux("send-keys", "-t", "run", "Space")
        pane.wait_for("Enter Full Path")
        pane.tmux("send-keys", "-t", "run", "-l", rule)
        pane.tmux("send-keys", "-t", "run", "Enter")
        pane.wait_for("Enter Name of")
        pane.tmux("send-keys", "-t", "run", "-l", f"{rule}.cfg")
        log = os.path.join(scratch, "stamps")
        if os.path.exists(log):
            os.remove(log)
        reader = os.path.join(scratch, "stamper.py")
        pane.tmux("pipe-pane", "-t", "run", "-o", f"exec {sys.executable} -u {reader} {log}")
        deadline = time.monotonic() + PATIENCE
        while not os.path.exists(log) or os.path.getsize(log) == 0:
            if time.monotonic() > deadline:
                sys.exit("terminal.py: the output reader did not start")
            time.sleep(0.01)
        pane.tmux("send-keys", "-t", "run", "Enter")
        # tmux has handed the key on by the time the command returns; the few ms the
        # command itself takes to start are not the program's.
        start = time.monotonic()
        pane.wait_for("was Saved as")
        # The final screen is complete once its output has stopped.
        while True:
            seen = stamps(log)
            if seen and time.monotonic() - seen[-1] > 0.3:
                return seen[-1] - start
            time.sleep(0.05)
    finally:
        pane.close()


def batch_run(binary, work, rule):
    start = time.monotonic()
    subprocess.run([binary, rule, f"{rule}.cfg"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    if shutil.which("tmux") is None:
        sys.exit("terminal.py: needs tmux (on Debian and Ubuntu: apt-get install tmux)")
    build = build_dir()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_inputs.py"), work, "1000000",
                        "varied"], check=True)
        with open(os.path.join(work, "stamper.py"), "w") as out:
            out.write(STAMPER)
        for rule in PROGRAMS.values():
            os.mkdir(os.path.join(work, rule))
            os.rename(os.path.join(work, f"{rule}.cfg"), os.path.join(work, rule, f"{rule}.cfg"))
        print(f"{'program':8} {'terminal (s)':>13} {'batch (s)':>10} {'terminal/batch':>15}")
        for program, rule in PROGRAMS.items():
            binary = os.path.join(build, "bin", program)
            pairs = []
            batch_run(binary, work, rule)  # the file into the page cache
            for _ in range(runs):
                pairs.append((terminal_run(binary, work, rule, work), batch_run(binary, work, rule)))
            terminal = statistics.median(t for t, _ in pairs)
            batch = statistics.median(b for _, b in pairs)
            ratio = statistics.median(t / b for t, b in pairs)
            print(f"{program:8} {terminal:13.4f} {batch:10.4f} {ratio:15.2f}")
        print("(median of each over the runs; the terminal from Enter to the final screen)")


if __name__ == "__main__":
    main()
