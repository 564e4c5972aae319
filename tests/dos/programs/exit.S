# EXIT.COM N: ends with exit status N (decimal, 0-255), as the program under test would.
        .code16
        .text
        .globl _start
_start:
        mov $0x81, %si
        xor %bx, %bx
        cld
1:
        lodsb
        cmp $' ', %al
        je 1b
2:
        sub $'0', %al
        cmp $9, %al
        ja 3f
        imul $10, %bx, %bx
        xor %ah, %ah
        add %ax, %bx
        lodsb
        jmp 2b
3:
        mov %bl, %al
        mov $0x4c, %ah
        int $0x21
