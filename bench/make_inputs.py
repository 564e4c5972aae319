#!/usr/bin/env python3
"""Writes the benchmark's inputs into DIR: a 32767-record map (UPDATE.DAT) and, for
each rule, a file of LINES lines of which every second one is a conference line that
the map lists. The same arguments always give the same bytes."""
import struct
import sys


def main():
    directory = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    records = 32767
    with open(f"{directory}/UPDATE.DAT", "wb") as out:
        # Every old number 1..32767 once, in a scrambled order, to a scrambled new number.
        out.write(b"".join(
            struct.pack("<hh", (k * 7919) % records + 1, (k * 104729) % records + 1)
            for k in range(records)))
    makers = {
        "link": lambda i: f"CONF={i % 300},{i % records} Conference number {i}",
        "number": lambda i: f"CONF={i % records + 1} Conference number {i}",
        "area": lambda i: f"{i % 999 + 1} AREA{i} Conference area {i}",
    }
    for rule, conference in makers.items():
        with open(f"{directory}/{rule}.cfg", "w", newline="") as out:
            out.writelines(
                (conference(i) if i % 2 else f"; a comment line of the configuration {i}") + "\r\n"
                for i in range(lines))


if __name__ == "__main__":
    main()
