# KEYTSR.COM: scripted keys and screen snapshots for test runs under DOS.
#
# Installed from the test batch file before the program under test, it loads
# D:\KEYS.BIN (key words as int 16h returns them: scan code high, character low) and
# hooks int 16h. Whenever a read or a peek finds the BIOS buffer empty, the next
# scripted key is served; a run past the script falls through to the BIOS and waits.
# At each such call it saves the text screen and the cursor to D:\Snnnn.BIN if they
# differ from the last saved ones, so every screen the program waited on is kept.
# It does the same when the program closes or renames a file through int 21h: the
# screen that stands while a finished file is put in place (the progress box at the
# end of a pass) is one nobody waits on.
#
# A snapshot is 4008 bytes: the 4000 bytes of text memory, then the BIOS words at
# 0040:0050 (cursor column, row), 0040:0060 (cursor end, start line) and 0040:0063
# (CRT controller port: 3B4h for a monochrome adapter), then how many scripted keys
# had been served when it was taken. A run keeps up to 2048 keys and 10000 snapshots.
#
# It raises Ctrl-Break on cue, as the BIOS does: int 1Bh, outside DOS (while DOS is in a
# call it waits for the next int 16h or int 21h call that finds DOS idle). The cues: a
# scripted key word 0000h, the empty word the BIOS leaves for Ctrl-Break, which is
# served as it is; and "KEYTSR N" on the command line, the Nth int 21h write (AH=40h)
# to a handle of 5 or more, the first five being the standard ones, raised as it starts.

        .code16
        .text
        .globl _start
_start:
        jmp install

        .equ kMaxKeys, 2048
        .equ kScreenBytes, 4000
        .equ kCompareBytes, kScreenBytes + 6
        .equ kRecordBytes, kScreenBytes + 8

oldVector:  .long 0
oldDos:     .long 0
inDos:      .long 0
ownPsp:     .word 0
keyCount:   .word 0
keyNext:    .word 0
callerSs:   .word 0
callerSp:   .word 0
breakAfter: .word 0
writesSeen: .word 0
brokenAtKey: .word 0
busy:       .byte 0
breakOwed:  .byte 0
snapName:   .asciz "D:\\S0000.BIN"

handler:
        pushf
        call raiseOwedBreak
        cmpb $0x00, %ah
        je read
        cmpb $0x10, %ah
        je read
        cmpb $0x01, %ah
        je peek
        cmpb $0x11, %ah
        je peek
chain:
        popf
        ljmp *%cs:oldVector

dosHandler:
        pushf
        cmpb $0x40, %ah
        jne 3f
        call countWrite
3:
        call raiseOwedBreak
        cmpb $0x3e, %ah
        je 1f
        cmpb $0x56, %ah
        jne 2f
1:
        call snapshot
2:
        popf
        ljmp *%cs:oldDos

# Zero flag clear when the BIOS buffer (head at 0040:001A, tail at 0040:001C) holds a key.
biosHasKey:
        push %ds
        push %ax
        mov $0x40, %ax
        mov %ax, %ds
        mov 0x1a, %ax
        cmp 0x1c, %ax
        pop %ax
        pop %ds
        ret

read:
        call biosHasKey
        jne chain
        call snapshot
        call scriptedKey
        jc chain
        incw %cs:keyNext
        popf
        iret

peek:
        call biosHasKey
        jne chain
        call snapshot
        call scriptedKey
        jc chain
        popf
        # The caller's flags sit above its return address: clear their zero flag.
        push %bp
        mov %sp, %bp
        andw $0xffbf, 6(%bp)
        pop %bp
        iret

# The next scripted key in ax, carry clear; carry set and ax as it was (the BIOS
# function for the chained call) when the script has run out. The empty word breaks
# once, on the first peek or read that serves it.
scriptedKey:
        push %bx
        mov %cs:keyNext, %bx
        cmp %cs:keyCount, %bx
        jae 1f
        inc %bx
        push %bx
        dec %bx
        shl $1, %bx
        mov %cs:keys(%bx), %ax
        pop %bx
        test %ax, %ax
        jnz 2f
        cmp %cs:brokenAtKey, %bx
        je 2f
        mov %bx, %cs:brokenAtKey
        movb $1, %cs:breakOwed
        call raiseOwedBreak
2:
        pop %bx
        clc
        ret
1:
        pop %bx
        stc
        ret

# A write of the program's (not one of the snapshots) to a file of its own: the one
# that KEYTSR N names owes a break.
countWrite:
        cmpb $0, %cs:busy
        jne 1f
        cmpw $0, %cs:breakAfter
        je 1f
        cmp $5, %bx
        jb 1f
        incw %cs:writesSeen
        push %ax
        mov %cs:writesSeen, %ax
        cmp %cs:breakAfter, %ax
        pop %ax
        jne 1f
        movb $1, %cs:breakOwed
1:
        ret

# Raises the owed break, if any, unless DOS is in a call or the TSR is saving a screen.
# Every register and flag stays.
raiseOwedBreak:
        pushf
        cmpb $0, %cs:breakOwed
        je 1f
        cmpb $0, %cs:busy
        jne 1f
        push %es
        push %bx
        les %cs:inDos, %bx
        cmpb $0, %es:(%bx)
        pop %bx
        pop %es
        jne 1f
        movb $0, %cs:breakOwed
        int $0x1b
1:
        popf
        ret

# Saves the screen if it changed, on a stack of its own (the caller's may be small),
# and only while DOS is not in the middle of a call.
snapshot:
        cli
        cmpb $0, %cs:busy
        jne 9f
        movb $1, %cs:busy
        mov %ss, %cs:callerSs
        mov %sp, %cs:callerSp
        push %cs
        pop %ss
        mov $stackTop, %sp
        sti
        pusha
        push %ds
        push %es
        push %cs
        pop %ds
        les inDos, %bx
        cmpb $0, %es:(%bx)
        jne 8f
        call takeRecord
        call recordChanged
        jne 8f
        call saveRecord
8:
        pop %es
        pop %ds
        popa
        cli
        mov %cs:callerSs, %ss
        mov %cs:callerSp, %sp
        movb $0, %cs:busy
9:
        sti
        ret

# Copies text memory and the cursor words into `current`.
takeRecord:
        push %ds
        mov $0x40, %ax
        mov %ax, %ds
        mov 0x63, %dx
        mov $0xb800, %ax
        cmp $0x3b4, %dx
        jne 1f
        mov $0xb000, %ax
1:
        push %cs
        pop %es
        mov $current, %di
        mov %ax, %ds
        xor %si, %si
        mov $kScreenBytes, %cx
        cld
        rep movsb
        mov $0x40, %ax
        mov %ax, %ds
        mov 0x50, %ax
        stosw
        mov 0x60, %ax
        stosw
        mov %dx, %ax
        stosw
        pop %ds
        mov keyNext, %ax
        stosw
        ret

# Zero flag set when `current` differs from `last` (or nothing was saved yet);
# then `current` becomes `last`.
recordChanged:
        push %cs
        pop %es
        cmpb $0, haveLast
        je 2f
        mov $current, %si
        mov $last, %di
        mov $kCompareBytes, %cx
        cld
        repe cmpsb
        je 3f
2:
        movb $1, haveLast
        mov $current, %si
        mov $last, %di
        mov $kRecordBytes, %cx
        rep movsb
        xor %ax, %ax
        ret
3:
        or $1, %ax
        ret

# Writes `current` to the next numbered file, as this program's own process so the
# program under test keeps its file handles.
saveRecord:
        mov $0x51, %ah
        int $0x21
        push %bx
        mov $0x50, %ah
        mov ownPsp, %bx
        int $0x21
        mov $0x3c, %ah
        xor %cx, %cx
        mov $snapName, %dx
        int $0x21
        jc 4f
        mov %ax, %bx
        mov $0x40, %ah
        mov $kRecordBytes, %cx
        mov $current, %dx
        int $0x21
        mov $0x3e, %ah
        int $0x21
        # The next name: count up the four digits.
        mov $snapName + 7, %si
5:
        incb (%si)
        cmpb $'9', (%si)
        jbe 4f
        movb $'0', (%si)
        dec %si
        jmp 5b
4:
        mov $0x50, %ah
        pop %bx
        int $0x21
        ret

haveLast:   .byte 0
        .balign 2
current:    .space kRecordBytes
last:       .space kRecordBytes
stack:      .space 512
stackTop:
keys:       .space kMaxKeys * 2
residentEnd:

keysName:   .asciz "D:\\KEYS.BIN"

install:
        mov %cs, ownPsp
        # The command tail: the decimal number of the write that breaks, if any.
        mov $0x81, %si
        xor %bx, %bx
        cld
1:
        lodsb
        cmp $' ', %al
        je 1b
        sub $'0', %al
        cmp $9, %al
        ja 2f
        xor %ah, %ah
        push %ax
        mov %bx, %ax
        mov $10, %cx
        mul %cx
        pop %bx
        add %ax, %bx
        jmp 1b
2:
        mov %bx, breakAfter
        mov $0x34, %ah
        int $0x21
        mov %bx, inDos
        mov %es, inDos + 2
        mov $0x3d00, %ax
        mov $keysName, %dx
        int $0x21
        jc 6f
        mov %ax, %bx
        mov $0x3f, %ah
        mov $kMaxKeys * 2, %cx
        mov $keys, %dx
        int $0x21
        jc 7f
        shr $1, %ax
        mov %ax, keyCount
7:
        mov $0x3e, %ah
        int $0x21
6:
        mov $0x3516, %ax
        int $0x21
        mov %bx, oldVector
        mov %es, oldVector + 2
        mov $0x2516, %ax
        mov $handler, %dx
        int $0x21
        mov $0x3521, %ax
        int $0x21
        mov %bx, oldDos
        mov %es, oldDos + 2
        mov $0x2521, %ax
        mov $dosHandler, %dx
        int $0x21
        mov $0x3100, %ax
        mov $(residentEnd - _start + 0x100 + 15) / 16, %dx
        int $0x21
