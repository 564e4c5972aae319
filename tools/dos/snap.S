# SNAP.COM: one int 16h peek, so KEYTSR takes a snapshot of the screen a program
# left behind when it ended (nothing waits for a key then).
        .code16
        .text
        .globl _start
_start:
        mov $0x01, %ah
        int $0x16
        mov $0x4c00, %ax
        int $0x21
