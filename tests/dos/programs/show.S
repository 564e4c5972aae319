# SHOW.COM: puts D:\SCREEN.BIN into colour text memory (4000 bytes of cells, then the
# cursor's column and row, end and start line, as KEYTSR.COM saves them) and waits
# for a key.
        .code16
        .text
        .globl _start
_start:
        mov $0x3d00, %ax
        mov $name, %dx
        int $0x21
        jc 1f
        mov %ax, %bx
        push %ds
        mov $0xb800, %ax
        mov %ax, %ds
        mov $0x3f, %ah
        mov $4000, %cx
        xor %dx, %dx
        int $0x21
        pop %ds
        mov $0x3f, %ah
        mov $4, %cx
        mov $cursor, %dx
        int $0x21
        mov $0x02, %ah
        xor %bh, %bh
        mov cursor, %dx
        int $0x10
        mov $0x01, %ah
        mov cursor + 2, %cx
        int $0x10
        xor %ah, %ah
        int $0x16
        mov $0x4c00, %ax
        int $0x21
1:
        mov $0x4c01, %ax
        int $0x21

name:   .asciz "D:\\SCREEN.BIN"
cursor: .word 0, 0
