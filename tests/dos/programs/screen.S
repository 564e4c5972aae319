# SCREEN.COM: draws a known screen in the text memory the adapter uses (0040:0063),
# waits for a key, changes one cell and waits twice, hides the cursor and waits once
# more; then ends with the last key's character as exit status.
#   row 1: "HARNESS" white on blue; row 25, column 80: "Z" yellow on red; the rest
#   blank, light grey on black; cursor at row 12, column 40, scan lines 6-7.
#   after the first key: "X" at row 2, column 1, light grey on black.
        .code16
        .text
        .globl _start
_start:
        mov $0x40, %ax
        mov %ax, %es
        mov $0xb800, %ax
        cmpw $0x3b4, %es:0x63
        jne 1f
        mov $0xb000, %ax
1:
        mov %ax, %es
        xor %di, %di
        mov $0x0720, %ax
        mov $2000, %cx
        cld
        rep stosw
        xor %di, %di
        mov $title, %si
        mov $0x1f, %ah
2:
        lodsb
        test %al, %al
        jz 3f
        stosw
        jmp 2b
3:
        mov $0x4e5a, %ax
        mov %ax, %es:3998
        mov $0x02, %ah
        xor %bh, %bh
        mov $0x0b27, %dx
        int $0x10
        mov $0x01, %ah
        mov $0x0607, %cx
        int $0x10
        xor %ah, %ah
        int $0x16
        mov $0x0758, %ax
        mov %ax, %es:160
        xor %ah, %ah
        int $0x16
        xor %ah, %ah
        int $0x16
        mov $0x01, %ah
        mov $0x2607, %cx
        int $0x10
        xor %ah, %ah
        int $0x16
        mov $0x4c, %ah
        int $0x21

title:  .asciz "HARNESS"
