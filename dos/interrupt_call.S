/* SPDX-License-Identifier: GPL-2.0-or-later */
// callInt21 and callInt1A: one software interrupt with the registers of a DosRegisters
// block (dos/dos_registers.h), the carry flag cleared before the call and returned after.
// Every register the caller keeps (EBX, ESI, EDI, EBP) is saved, since a BIOS may change
// any 32-bit register it does not document as an output.
        .code16gcc

        .macro interrupt_call name, number
        .section .text.\name,"ax",@progbits
        .globl \name
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp    // the register block, past the four saved registers
        pushl   %ebp
        movw    0(%ebp), %ax
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        clc
        int     $\number
        popl    %ebp              // neither popl nor movw changes the carry flag
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        setc    12(%ebp)
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .endm

        interrupt_call callInt21, 0x21
        interrupt_call callInt1A, 0x1A
