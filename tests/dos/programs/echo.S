# ECHO.COM: for each key, a peek and then a read, "PPPP RRRR" in hex on standard
# output; the even keys through the AT calls (11h, 10h), the odd ones through 01h, 00h.
# Ends after Esc.
        .code16
        .text
        .globl _start
_start:
        xor %bp, %bp
next:
        mov $0x11, %ah
        test $1, %bp
        jz 1f
        mov $0x01, %ah
1:
        push %ax
        int $0x16
        pop %cx
        jnz 2f
        mov %cx, %ax
        jmp 1b
2:
        mov $line, %di
        call hex
        movb $' ', (%di)
        inc %di
        mov $0x10, %ah
        test $1, %bp
        jz 3f
        mov $0x00, %ah
3:
        int $0x16
        push %ax
        call hex
        mov $0x40, %ah
        mov $1, %bx
        mov $11, %cx
        mov $line, %dx
        int $0x21
        inc %bp
        pop %ax
        cmp $0x011b, %ax
        jne next
        mov $0x4c00, %ax
        int $0x21

# Four hex digits of ax at di, di moved past them.
hex:
        mov $4, %cx
4:
        rol $4, %ax
        push %ax
        and $0x0f, %al
        add $'0', %al
        cmp $'9', %al
        jbe 5f
        add $'A' - '9' - 1, %al
5:
        mov %al, (%di)
        inc %di
        pop %ax
        loop 4b
        ret

line:   .ascii "0000 0000\r\n"
