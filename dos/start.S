/* SPDX-License-Identifier: GPL-2.0-or-later */
// The program's entry point. DOS enters with CS:IP and SS:SP from the MZ header and
// DS = ES = the PSP. The code runs in real mode as 32-bit code with operand-size
// prefixes, so it addresses the stack through ESP and memory through 32-bit offsets:
// their high halves must be zero.
        .code16gcc

// CS:0, the null pointer of code: a call through a null function pointer lands here and
// ends the program with a message instead of starting it again.
        .section .text.null,"ax",@progbits
        call    dosNullCall       // never returns; the faulty call's return address is its argument

        .section .text.start,"ax",@progbits
        .globl _start
_start:
        movw    %ss, %ax          // the data segment: SS = DS = ES from here on
        movw    %ax, %es
        movzwl  %sp, %esp         // DOS leaves the high half of ESP undefined
        cld

        // DOS does not clear the memory past the file's image: .bss is zeroed here.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb

        // The command tail (PSP:80h, length byte then text), still read through DS = PSP.
        movl    $dosCommandTail, %edi
        movl    $0x80, %esi
        movl    $128, %ecx            // dosCommandTailSize
        rep movsb

        // Only now DS becomes the data segment: a store to a variable before this line
        // would land in the PSP's segment, on the program's own code.
        movw    %ds, %bx
        movw    %es, %ax
        movw    %ax, %ds
        movw    %bx, dosPspSegment
        call    dosStart          // runs main and ends the program; never returns
1:      hlt
        jmp     1b
