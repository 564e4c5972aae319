#!/usr/bin/env python3
"""Fails when a DOS image holds an instruction the 386 (with a 387) does not have.

no_post_386.py [--objdump PATH] IMAGE.elf...   check the linked images
no_post_386.py [--objdump PATH] --self-test    check the check on assembled samples

Each image's code is disassembled from the ELF file the .EXE is copied from: .text16 as
16-bit code, .text16_32 and .text as 32-bit code (the flat .EXE alone does not tell code
from data, nor 16-bit from 32-bit code). Any instruction of the 486 or later fails, as
does any MMX/SSE register and anything objdump cannot decode.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SECTIONS = {".text16": "i8086", ".text16_32": "i386", ".text": "i386"}

# 486: bswap cmpxchg xadd invd wbinvd invlpg; Pentium: cmpxchg8b cpuid rdtsc rdmsr wrmsr
# rsm; Pentium Pro: cmov fcmov fcomi fucomi rdpmc sysenter, the long NOP; later: the rest.
FORBIDDEN = {
    "bswap", "cmpxchg", "cmpxchg8b", "cmpxchg16b", "xadd", "invd", "wbinvd", "invlpg",
    "cpuid", "rdtsc", "rdtscp", "rdmsr", "wrmsr", "rsm", "rdpmc", "sysenter", "sysexit",
    "syscall", "sysret", "fcomi", "fcomip", "fucomi", "fucomip", "fisttp", "fisttpl",
    "fisttpll", "fisttps", "endbr32", "endbr64", "rdrand", "rdseed", "popcnt", "lzcnt",
    "tzcnt", "movbe", "crc32", "emms", "femms", "sfence", "lfence", "mfence", "clflush",
    "prefetch", "prefetchw", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2",
    "movnti", "andn", "blsi", "blsr", "blsmsk", "bzhi", "pdep", "pext", "rorx", "sarx",
    "shlx", "shrx", "adcx", "adox", "xgetbv", "xsave", "xrstor", "ud1", "cldemote",
}
FORBIDDEN_PATTERNS = [
    re.compile(r"^cmov"),
    re.compile(r"^fcmov"),
    re.compile(r"^nop[wl]$"),   # 0F 1F: the long NOP of the Pentium Pro
    re.compile(r"^v"),          # AVX; no 386 mnemonic starts with v except verr/verw
    re.compile(r"^bnd"),        # MPX
]
ALLOWED_V = {"verr", "verw"}
VECTOR_REGISTER = re.compile(r"%(x|y|z)?mm\d|%k\d")
PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "data16", "data32", "addr16",
            "addr32", "cs", "ds", "es", "fs", "gs", "ss", "notrack", "bnd"}


def offending(instruction):
    """Why `instruction` (objdump's text) is not for a 386, or None."""
    words = instruction.split("#")[0].split()
    while words and words[0] in PREFIXES:
        words.pop(0)
    if not words:
        return None
    mnemonic = words[0]
    operands = " ".join(words[1:])
    if mnemonic == "(bad)" or mnemonic.startswith("."):
        return "cannot be decoded"
    if mnemonic in FORBIDDEN:
        return "not on a 386"
    if mnemonic not in ALLOWED_V and any(p.search(mnemonic) for p in FORBIDDEN_PATTERNS):
        return "not on a 386"
    if mnemonic == "nop" and operands:
        return "the long NOP is not on a 386"
    if VECTOR_REGISTER.search(operands):
        return "MMX/SSE register"
    return None


def check(objdump, path, sections=SECTIONS):
    faults = []
    for section, machine in sections.items():
        result = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-m", machine,
                                 "-j", section, path],
                                capture_output=True, text=True, check=False)
        if result.returncode != 0 and "not found" not in result.stderr + result.stdout:
            faults.append(f"{path}: objdump failed: {result.stderr.strip()}")
            continue
        for line in result.stdout.splitlines():
            match = re.match(r"^\s*([0-9a-f]+):\t(.*)$", line)
            if not match:
                continue
            why = offending(match.group(2))
            if why:
                faults.append(f"{path} {section} {match.group(1)}: {match.group(2).strip()}: {why}")
    return faults


# Each bad line alone must be caught; the good ones, all 386 code, must pass.
BAD_32 = [
    "cmovne %eax, %ebx", "fcmovb %st(1), %st", "fcomi %st(1), %st", "fucomip %st(1), %st",
    "nopw 0x0(%eax,%eax,1)", "nopl 0x0(%eax)", "endbr32", "bswap %eax", "cmpxchg %ebx, (%ecx)",
    "lock cmpxchg8b (%eax)", "xadd %eax, (%ebx)", "cpuid", "rdtsc", "invlpg (%eax)", "wbinvd",
    "movq %mm0, %mm1", "movaps %xmm0, %xmm1", "addsd %xmm1, %xmm0", "emms", "pause; lfence",
    "fisttpl (%eax)", "popcnt %eax, %ebx", "tzcnt %eax, %ebx", "rdrand %eax", "sysenter",
    "vaddps %ymm0, %ymm1, %ymm2", "movbe (%eax), %ebx",
]
GOOD_32 = [
    "mov %eax, %ebx", "movzbl (%eax), %ecx", "bsf %eax, %ebx", "shld $3, %eax, %ebx",
    "setne %al", "rep movsb", "lock incl (%eax)", "fldcw (%eax)", "fprem", "fsin",
    "fucompp", "fnstsw %ax", "nop", "xchg %eax, (%ebx)", "lgdtl (%eax)", "ud2", "verr %ax",
    "pause", "cld; std", "imul $7, %eax, %ebx", "cwtl", "cltd", "iret",
]
GOOD_16 = [
    "mov %ax, %ds", "smsw %ax", "pushf", "popf", "mov %cr0, %eax", "lret", "int $0x21",
    "movzwl (%bx), %eax", "shl $4, %eax", "ljmpl $8, $0x1234",
]
BAD_16 = ["cmovne %ax, %bx", "cpuid", "bswap %eax"]


def assemble(source, code16, workdir, name):
    path = os.path.join(workdir, name)
    with open(path + ".s", "w") as f:
        f.write((".code16\n" if code16 else ".code32\n") + source + "\n")
    subprocess.run(["as", "--32", "-o", path + ".o", path + ".s"], check=True)
    return path + ".o"


def self_test(objdump):
    failures = []
    with tempfile.TemporaryDirectory() as workdir:
        for code16, bad, good in ((False, BAD_32, GOOD_32), (True, BAD_16, GOOD_16)):
            sections = {".text": "i8086" if code16 else "i386"}
            for i, line in enumerate(bad):
                sample = assemble(line.replace("; ", "\n"), code16, workdir, f"bad{int(code16)}_{i}")
                if not check(objdump, sample, sections):
                    failures.append(f"not caught: {line}")
            sample = assemble("\n".join(l.replace("; ", "\n") for l in good), code16, workdir,
                              f"good{int(code16)}")
            failures.extend(f"wrongly caught: {fault}" for fault in check(objdump, sample, sections))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("images", nargs="*")
    options = parser.parse_args()
    if options.self_test:
        return self_test(options.objdump)
    if not options.images:
        parser.error("no image to check")
    faults = []
    for image in options.images:
        if not os.path.exists(image):
            faults.append(f"{image}: missing")
            continue
        faults.extend(check(options.objdump, image))
    for fault in faults[:200]:
        print(fault)
    if len(faults) > 200:
        print(f"... and {len(faults) - 200} more")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
