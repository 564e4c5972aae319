# The atomic operations GCC calls for a 386, which has neither XADD nor CMPXCHG. The
# program has one thread and runs protected mode with interrupts disabled, so plain
# loads and stores are atomic here.

        .text
        .code32

        .macro fetch_op name, op
        .globl __atomic_fetch_\name\()_4
__atomic_fetch_\name\()_4:
        mov     4(%esp), %edx
        mov     (%edx), %eax
        mov     8(%esp), %ecx
        \op     %eax, %ecx
        mov     %ecx, (%edx)
        ret
        .globl __atomic_\name\()_fetch_4
__atomic_\name\()_fetch_4:
        mov     4(%esp), %edx
        mov     (%edx), %ecx
        mov     8(%esp), %eax
        \op     %ecx, %eax
        mov     %eax, (%edx)
        ret
        .endm

        fetch_op add, add
        fetch_op and, and
        fetch_op or, or
        fetch_op xor, xor

        # ecx = old, eax = value: old - value
        .globl __atomic_fetch_sub_4
__atomic_fetch_sub_4:
        mov     4(%esp), %edx
        mov     (%edx), %eax
        mov     %eax, %ecx
        sub     8(%esp), %ecx
        mov     %ecx, (%edx)
        ret
        .globl __atomic_sub_fetch_4
__atomic_sub_fetch_4:
        mov     4(%esp), %edx
        mov     (%edx), %eax
        sub     8(%esp), %eax
        mov     %eax, (%edx)
        ret

        .irp size, 1, 2, 4
        .globl __atomic_exchange_\size
__atomic_exchange_\size:
        mov     4(%esp), %edx
        mov     8(%esp), %ecx
        .if \size == 1
        movzbl  (%edx), %eax
        mov     %cl, (%edx)
        .elseif \size == 2
        movzwl  (%edx), %eax
        mov     %cx, (%edx)
        .else
        mov     (%edx), %eax
        mov     %ecx, (%edx)
        .endif
        ret

        # (pointer, expected pointer, desired, orders): true and stored when equal,
        # else false and the value seen written to *expected.
        .globl __atomic_compare_exchange_\size
__atomic_compare_exchange_\size:
        mov     4(%esp), %edx
        mov     8(%esp), %ecx
        .if \size == 1
        movb    (%edx), %al
        cmpb    (%ecx), %al
        jne     1f
        movb    12(%esp), %al
        movb    %al, (%edx)
        .elseif \size == 2
        movw    (%edx), %ax
        cmpw    (%ecx), %ax
        jne     1f
        movw    12(%esp), %ax
        movw    %ax, (%edx)
        .else
        mov     (%edx), %eax
        cmp     (%ecx), %eax
        jne     1f
        mov     12(%esp), %eax
        mov     %eax, (%edx)
        .endif
        mov     $1, %eax
        ret
1:
        .if \size == 1
        movb    %al, (%ecx)
        .elseif \size == 2
        movw    %ax, (%ecx)
        .else
        mov     %eax, (%ecx)
        .endif
        xor     %eax, %eax
        ret
        .endr

        .globl __sync_synchronize
__sync_synchronize:
        ret

        .section .note.GNU-stack, "", @progbits
