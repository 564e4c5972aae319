# BREAK.COM: counts the breaks that reach its int 1Bh handler. It writes a byte to a
# new file D:\W.BIN up to 20 times, stopping after the write a break came during, then
# peeks at a key and reads it. On standard output: the writes made, the breaks before
# the key, the key word, the breaks after it (bytes, the word low byte first).
        .code16
        .text
        .globl _start
_start:
        mov $0x351b, %ax
        int $0x21
        mov %bx, oldBreak
        mov %es, oldBreak + 2
        mov $0x251b, %ax
        mov $onBreak, %dx
        int $0x21
        mov $0x3c, %ah
        xor %cx, %cx
        mov $name, %dx
        int $0x21
        mov %ax, %bx
1:
        mov $0x40, %ah
        mov $1, %cx
        mov $name, %dx
        int $0x21
        incb report
        cmpb $0, breaks
        jne 2f
        cmpb $20, report
        jb 1b
2:
        mov $0x3e, %ah
        int $0x21
        mov breaks, %al
        mov %al, report + 1
        mov $0x01, %ah
        int $0x16
        mov $0x00, %ah
        int $0x16
        mov %ax, report + 2
        mov breaks, %al
        mov %al, report + 4
        push %ds
        lds oldBreak, %dx
        mov $0x251b, %ax
        int $0x21
        pop %ds
        mov $0x40, %ah
        mov $1, %bx
        mov $5, %cx
        mov $report, %dx
        int $0x21
        mov $0x4c00, %ax
        int $0x21

onBreak:
        incb %cs:breaks
        iret

oldBreak:   .long 0
breaks:     .byte 0
report:     .space 5
name:       .asciz "D:\\W.BIN"
