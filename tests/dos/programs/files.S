# FILES.COM: writes "CLOSE" at the top left of the colour text memory and closes a new
# file D:\A.TXT, then writes "RENAME" there and renames the file to D:\B.TXT. It
# never reads a key.
        .code16
        .text
        .globl _start
_start:
        mov $0xb800, %ax
        mov %ax, %es
        mov $close, %si
        call show
        mov $0x3c, %ah
        xor %cx, %cx
        mov $nameA, %dx
        int $0x21
        mov %ax, %bx
        mov $0x3e, %ah
        int $0x21
        mov $rename, %si
        call show
        push %ds
        pop %es
        mov $0x56, %ah
        mov $nameA, %dx
        mov $nameB, %di
        int $0x21
        mov $0x4c00, %ax
        int $0x21

# The text at si in the top left corner, white on blue.
show:
        xor %di, %di
        mov $0x1f, %ah
        cld
1:
        lodsb
        test %al, %al
        jz 2f
        stosw
        jmp 1b
2:
        ret

close:  .asciz "CLOSE "
rename: .asciz "RENAME"
nameA:  .asciz "D:\\A.TXT"
nameB:  .asciz "D:\\B.TXT"
