# Start-up and mode switch of the DOS programs. DOS enters in real mode at dos_entry with
# DS = ES = the PSP. After the checks (a 386 in real mode, not V86) the code installs the
# break and critical-error handlers, fills in the descriptors with the load address and
# enters 32-bit protected mode for good; dos_real_mode_call drops back to real mode for one
# interrupt and returns. Everything here lies in the image's first 64 KB, so real-mode code
# reaches it with a 16-bit offset from the load segment.

        .set kCode32, 0x08
        .set kData32, 0x10
        .set kLinear, 0x18
        .set kCode16, 0x20
        .set kData16, 0x28
        .set kRealStackSize, 4096

        .section .text16, "ax"
        .code16
        .globl dos_entry
dos_entry:
        cld
        mov     %es, %ax
        mov     %cs, %bx
        mov     %bx, %ds
        mov     %ax, dos_psp_segment
        mov     %bx, dos_load_segment

        # An 8086 keeps flags bits 12-15 set, a 286 in real mode keeps them clear. Until
        # the answer, only 8086 instructions: no near conditional jump (0F 8x) either.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0fff, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xf000, %ax
        cmp     $0xf000, %ax
        jne     1f
        jmp     .Lnot_386
1:
        mov     %cx, %ax
        or      $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        push    %cx
        popf
        test    $0x7000, %ax
        jnz     2f
        jmp     .Lnot_386
2:

        # Under EMM386 or a Windows DOS box the CPU runs us in V86 mode: no mode switch there.
        smsw    %ax
        test    $1, %al
        jnz     .Lvirtual_8086

        fninit
        movw    $0x5a5a, dos_fpu_status
        fnstsw  dos_fpu_status
        cmpb    $0, dos_fpu_status
        jne     .Lno_fpu

        mov     $0x30, %ah
        int     $0x21
        mov     %al, dos_version_major

        mov     $0x351b, %ax
        int     $0x21
        mov     %bx, dos_old_break_vector
        mov     %es, dos_old_break_vector + 2
        mov     $0x251b, %ax
        mov     $break_handler, %dx
        int     $0x21
        mov     $0x2523, %ax
        mov     $break_handler, %dx
        int     $0x21
        mov     $0x2524, %ax
        mov     $critical_handler, %dx
        int     $0x21

        # Every segment of the flat space starts at the load address and ends at 1 MB.
        movzwl  dos_load_segment, %eax
        shl     $4, %eax
        mov     %eax, dos_image_base
        mov     $0xfffff, %edx
        sub     %eax, %edx
        mov     $gdt + kCode32, %bx
        call    set_descriptor
        mov     $gdt + kData32, %bx
        call    set_descriptor
        mov     $0xffff, %edx
        mov     $gdt + kCode16, %bx
        call    set_descriptor
        mov     $gdt + kData16, %bx
        call    set_descriptor
        add     %eax, gdt_register + 2
        add     %eax, idt_register + 2

        cli
        lgdtl   gdt_register
        lidtl   idt_register
        mov     %cr0, %eax
        or      $1, %al
        mov     %eax, %cr0
        ljmpl   $kCode32, $protected_start

.Lnot_386:
        mov     $not_386_text, %dx
        mov     $not_386_end - not_386_text, %cx
        jmp     refuse
.Lvirtual_8086:
        mov     $virtual_8086_text, %dx
        mov     $virtual_8086_end - virtual_8086_text, %cx
        jmp     refuse
.Lno_fpu:
        mov     $no_fpu_text, %dx
        mov     $no_fpu_end - no_fpu_text, %cx
refuse:
        mov     $0x40, %ah
        mov     $2, %bx
        int     $0x21
        mov     $0x4c01, %ax
        int     $0x21

# bx: the descriptor, eax: its base, edx: its limit (20 bits, byte granular).
set_descriptor:
        mov     %dx, (%bx)
        mov     %ax, 2(%bx)
        push    %eax
        shr     $16, %eax
        mov     %al, 4(%bx)
        mov     %ah, 7(%bx)
        pop     %eax
        push    %edx
        shr     $16, %edx
        and     $0x0f, %dl
        andb    $0xf0, 6(%bx)
        or      %dl, 6(%bx)
        pop     %edx
        ret

# Ctrl-Break (int 1Bh) and Ctrl-C (int 23h): note it; IRET lets DOS go on.
        .globl dos_break_handler
dos_break_handler:
break_handler:
        movb    $1, %cs:dos_break_pending
        iret

# A critical error (int 24h): note the code in DI and answer Fail.
critical_handler:
        mov     %di, %cs:dos_critical_code
        movb    $1, %cs:dos_critical_pending
        mov     $3, %al
        iret

        .section .text16_32, "ax"
        .code32
protected_start:
        mov     $kData32, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %ss
        mov     $kLinear, %ax
        mov     %ax, %gs
        mov     $__bss_start, %edi
        mov     $__bss_end, %ecx
        sub     %edi, %ecx
        shr     $2, %ecx                # both ends are 16-byte aligned (image.ld)
        xor     %eax, %eax
        rep stosl
        mov     $dos_stack_top, %esp
        call    DosPrepare
        push    dos_argv
        push    dos_argc
        call    main
        push    %eax
        call    exit

# Runs the interrupt described by dos_real_mode_block in real mode. Interrupts stay
# disabled in protected mode (there is no handler for them there) and are enabled for the
# call only; the real-mode code runs on its own stack in the first 64 KB.
        .globl dos_real_mode_call
dos_real_mode_call:
        push    %ebp
        push    %ebx
        push    %esi
        push    %edi
        mov     %esp, protected_stack
        ljmp    $kCode16, $to_real_mode

        .section .text16, "ax"
        .code16
to_real_mode:
        mov     $kData16, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
        mov     $real_stack_top, %esp
        lidtl   real_idt_register
        mov     %cr0, %eax
        and     $0xfe, %al
        mov     %eax, %cr0
        pushw   dos_load_segment
        pushw   $in_real_mode
        lret
in_real_mode:
        mov     %cs, %ax
        mov     %ax, %ss
        mov     %ax, %ds
        xor     %ax, %ax
        mov     %ax, %fs
        mov     %ax, %gs
        mov     dos_real_mode_block + 30, %es
        mov     dos_real_mode_block + 4, %ebx
        mov     dos_real_mode_block + 8, %ecx
        mov     dos_real_mode_block + 12, %edx
        mov     dos_real_mode_block + 16, %esi
        mov     dos_real_mode_block + 20, %edi
        mov     dos_real_mode_block + 24, %ebp
        mov     dos_real_mode_block + 0, %eax
        mov     dos_real_mode_block + 28, %ds
        # As INT does: the handler starts with IF clear, its IRET sets it again.
        sti
        pushfw
        cli
        lcallw  *%cs:dos_real_mode_block + 36
        pushfw
        cli
        mov     %eax, %cs:dos_real_mode_block + 0
        mov     %ebx, %cs:dos_real_mode_block + 4
        mov     %ecx, %cs:dos_real_mode_block + 8
        mov     %edx, %cs:dos_real_mode_block + 12
        mov     %esi, %cs:dos_real_mode_block + 16
        mov     %edi, %cs:dos_real_mode_block + 20
        mov     %ebp, %cs:dos_real_mode_block + 24
        mov     %ds, %cs:dos_real_mode_block + 28
        mov     %es, %cs:dos_real_mode_block + 30
        popw    %cs:dos_real_mode_block + 32
        mov     %cs, %ax
        mov     %ax, %ds
        # A BIOS call (int 15h AH=87h) may have loaded a GDT of its own.
        lgdtl   gdt_register
        lidtl   idt_register
        mov     %cr0, %eax
        or      $1, %al
        mov     %eax, %cr0
        ljmpl   $kCode32, $back_in_protected_mode

        .section .text16_32, "ax"
        .code32
back_in_protected_mode:
        mov     $kData32, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %ss
        mov     $kLinear, %ax
        mov     %ax, %gs
        mov     protected_stack, %esp
        cld
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        ret

# A CPU exception in protected mode: report it from a fresh stack and leave.
        .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
exception_\vector:
        push    $\vector
        jmp     exception_common
        .endr
exception_common:
        pop     %ecx
        mov     $kData32, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %ss
        mov     $kLinear, %ax
        mov     %ax, %gs
        mov     $dos_stack_top, %esp
        cld
        push    %ecx
        call    DosCpuException

        .section .data16, "aw"
        .balign 8
gdt:
        .quad   0
        .byte   0, 0, 0, 0, 0, 0x9a, 0x40, 0  # 32-bit code
        .byte   0, 0, 0, 0, 0, 0x92, 0x40, 0  # 32-bit data
        .byte   0xff, 0xff, 0, 0, 0, 0x92, 0x4f, 0  # 32-bit data at 0, up to 1 MB
        .byte   0, 0, 0, 0, 0, 0x9a, 0x00, 0  # 16-bit code, 64 KB as real mode has it
        .byte   0, 0, 0, 0, 0, 0x92, 0x00, 0  # 16-bit data, 64 KB
gdt_end:

        .balign 8
idt:
        .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
        .word   exception_\vector, kCode32, 0x8e00, 0
        .endr
idt_end:

        .balign 4
gdt_register:
        .word   gdt_end - gdt - 1
        .long   gdt
        .balign 4
idt_register:
        .word   idt_end - idt - 1
        .long   idt
        .balign 4
real_idt_register:
        .word   0x3ff
        .long   0

        .balign 4
        .globl dos_real_mode_block
dos_real_mode_block:
        .fill   40, 1, 0
        .globl dos_image_base
dos_image_base:
        .long   0
protected_stack:
        .long   0
        .globl dos_old_break_vector
dos_old_break_vector:
        .long   0
        .globl dos_psp_segment
dos_psp_segment:
        .word   0
        .globl dos_load_segment
dos_load_segment:
        .word   0
        .globl dos_critical_code
dos_critical_code:
        .word   0
dos_fpu_status:
        .word   0
        .globl dos_break_pending
dos_break_pending:
        .byte   0
        .globl dos_critical_pending
dos_critical_pending:
        .byte   0
        .globl dos_version_major
dos_version_major:
        .byte   0

not_386_text:
        .ascii  "This program needs an 80386 or later processor.\r\n"
not_386_end:
virtual_8086_text:
        .ascii  "This program cannot run in virtual 8086 mode: start it without EMM386 or"
        .ascii  " another memory manager, and outside Windows.\r\n"
virtual_8086_end:
no_fpu_text:
        .ascii  "This program needs a math coprocessor (80387 or later).\r\n"
no_fpu_end:

        .balign 16
        .globl real_stack_top
real_stack:
        .fill   kRealStackSize, 1, 0
real_stack_top:

        .section .bss.dos_stack, "aw", @nobits
        .balign 16
        .skip   65536
        .globl dos_stack_top
dos_stack_top:

        .section .note.GNU-stack, "", @progbits
