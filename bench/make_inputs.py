#!/usr/bin/env python3
"""Writes the benchmark's inputs into DIR: a conference map (UPDATE.DAT) and, for each
rule, a file of LINES lines (link.cfg, number.cfg, area.cfg).

KIND "varied" (the default) makes files shaped like real ones, from a fixed seed: about
half the lines are conference lines with CONF=, conf= or Conf= (or an area number,
written plain, with leading zeros or blanks), their numbers spread over the whole map
and one in twenty not in it; the rest are comments, KEY=value and blank lines; lines
run from 0 to 400 bytes, 25 on average, one in fifty with a tail of 200 to 400 bytes.
KIND "regular" makes the older, uniform files: every second line a conference line of
40-45 bytes that the map lists, with a full 32767-record map.
The same arguments always give the same bytes."""
import random
import struct
import sys

RECORDS = 32767


def scrambled(k):
    return (k * 7919) % RECORDS + 1, (k * 104729) % RECORDS + 1


def write_map(directory, records):
    with open(f"{directory}/UPDATE.DAT", "wb") as out:
        out.write(b"".join(struct.pack("<hh", old, new) for old, new in records))


def regular(directory, lines):
    write_map(directory, (scrambled(k) for k in range(RECORDS)))
    makers = {
        "link": lambda i: f"CONF={i % 300},{i % RECORDS} Conference number {i}",
        "number": lambda i: f"CONF={i % RECORDS + 1} Conference number {i}",
        "area": lambda i: f"{i % 999 + 1} AREA{i} Conference area {i}",
    }
    for rule, conference in makers.items():
        with open(f"{directory}/{rule}.cfg", "w", newline="") as out:
            out.writelines(
                (conference(i) if i % 2 else f"; a comment line of the configuration {i}") + "\r\n"
                for i in range(lines))


WORDS = ["Net", "Echo", "Mail", "Files", "Local", "Sysop", "Chat", "Ham", "Linux", "Games",
         "News", "Trade", "Help", "Art", "Music", "Weather", "Ask", "Code"]
KEYS = ["Path", "NodeNumber", "Modem", "Baud", "Inbound", "Outbound", "Origin", "Areas",
        "Swap", "LogFile", "ConfigName", "Confirm"]
PREFIXES = ["CONF=", "conf=", "Conf="]


LETTERS = "abcdefghijklmnopqrstuvwxyz .,-_/:0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def text(rng, size):
    return "".join(rng.choices(LETTERS, k=size))


def tail(rng):
    # One line in fifty carries a long description. A word first: a digit, or an exponent
    # letter and digits, after the blank would carry the number on.
    if rng.random() < 0.02:
        return " " + rng.choice(WORDS) + " " + text(rng, rng.randint(200, 400))
    return rng.choice(["", " " + rng.choice(WORDS), " " + rng.choice(WORDS) + " " + rng.choice(WORDS)])


def conference_number(rng, highest):
    # One in twenty is a number the map leaves out.
    number = rng.randint(1, highest)
    if rng.random() < 0.05:
        return number - number % 20 if number >= 20 else 20
    return number + 1 if number % 20 == 0 else number


def plain_line(rng):
    roll = rng.random()
    if roll < 0.2:
        return ""
    if roll < 0.6:
        return f"{rng.choice(KEYS)}={text(rng, rng.randint(0, 24))}"
    if roll < 0.62:
        return f"; {rng.choice(WORDS)}\t{text(rng, rng.randint(0, 30))}"
    return "; " + text(rng, rng.randint(0, 36)) + tail(rng)


def area_number(rng):
    number = conference_number(rng, 999)
    roll = rng.random()
    if roll < 0.1:
        return f"{number:03d}"
    if roll < 0.2:
        return f"{number:3d}"
    return str(number)


def varied(directory, lines):
    # Every old number but the multiples of 20, scrambled, to a scrambled new number.
    write_map(directory, (scrambled(k) for k in range(RECORDS) if scrambled(k)[0] % 20 != 0))
    makers = {
        "link": lambda rng: (f"{rng.choice(PREFIXES)}{rng.randint(0, 999)},"
                             f"{conference_number(rng, RECORDS) - 1}{tail(rng)}"),
        "number": lambda rng: f"{rng.choice(PREFIXES)}{conference_number(rng, RECORDS)}{tail(rng)}",
        "area": lambda rng: f"{area_number(rng)} {rng.choice(WORDS).upper()}{tail(rng)}",
    }
    for seed, (rule, conference) in enumerate(makers.items()):
        rng = random.Random(seed)
        with open(f"{directory}/{rule}.cfg", "w", newline="") as out:
            out.writelines((conference(rng) if rng.random() < 0.5 else plain_line(rng)) + "\r\n"
                           for _ in range(lines))


def main():
    directory = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    kind = sys.argv[3] if len(sys.argv) > 3 else "varied"
    {"varied": varied, "regular": regular}[kind](directory, lines)


if __name__ == "__main__":
    main()
