/* SPDX-License-Identifier: BSD-2-Clause */
/* Entry of a .COM program: stack, cleared data, real-mode check, flat segment limits, then
   the C++ start; with the interrupt gates the C++ side calls DOS and the BIOS through. */
        .code16
        .section .text.start, "ax"
        .globl _start
_start:
        /* Everything up to processor_checked is 8086 code, so that an 8086 or a 286 shows the
           message instead of meeting a 32-bit instruction. On an 8086 flags bits 12-15 stay
           set whatever is popped into them; on a 286 in real mode bits 12-14 stay clear. */
        pushfw                          /* the flags DOS gave, put back after the test */
        xorw    %ax, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      no_386
        movw    $0x7000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        testw   $0x7000, %ax
        jz      no_386
        popfw
        jmp     processor_checked
no_386:
        popfw
        movw    $no_386_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
        int     $0x20                   /* DOS 1 knows no 4Ch */
        .globl processor_checked
processor_checked:
        /* Under a virtual-8086 memory manager segment limits cannot be lifted. */
        smsww   %ax
        testb   $1, %al
        jnz     virtual_8086
        /* DOS gives a .COM every segment register equal to its PSP and all free memory; the
           stack lies at the top of the 64 KiB segment. The rest of what the start needs (the
           buffer for DOS and a heap) is checked once the heap is laid out. */
        movw    0x02, %ax               /* segment just past the memory DOS gave us */
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $0x1000, %ax
        jb      no_room
        movl    $__stack_top, %esp
        cld
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        addr32 rep stosb
        calll   enter_flat_mode
        calll   dos_start               /* never returns */
no_room:
        movw    $start_refused_text, %dx
        jmp     refuse
virtual_8086:
        movw    $virtual_8086_text, %dx
refuse:
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

/* Segment limits of 4 GiB in DS, ES, FS, GS and SS, kept when the processor returns to real
   mode: 32-bit offsets then reach all memory from the program's own segment base. */
        .text
        .globl enter_flat_mode
enter_flat_mode:
        pushfw
        pushl   %eax
        pushw   %bx
        pushw   %cx
        movw    %cs, %cx
        xorl    %eax, %eax
        movw    %cx, %ax
        shll    $4, %eax
        addl    $flat_table, %eax
        movl    %eax, %cs:flat_table_pointer + 2
        cli
        lgdtl   %cs:flat_table_pointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    $8, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %fs
        movw    %bx, %gs
        movw    %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    %cx, %ds
        movw    %cx, %es
        movw    %cx, %fs
        movw    %cx, %gs
        movw    %cx, %ss
        popw    %cx
        popw    %bx
        popl    %eax
        popfw
        retl

/* interrupt_NN(Registers*): loads eax..edi, ds, es from the block, raises the interrupt and
   stores the registers and flags back. SS:SP are kept aside because a DOS program load may
   lose them. The segment limits are lifted again after every call: a BIOS block move, a RAM
   disk, a disk cache or a loaded program may have gone through protected mode and left 64 KiB
   limits behind, which the next heap access beyond 64 KiB would fault on. */
        .macro interrupt_gate number
        .globl interrupt_\number
interrupt_\number:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    24(%esp), %ebp
        movl    0(%ebp), %eax
        movl    4(%ebp), %ebx
        movl    8(%ebp), %ecx
        movl    12(%ebp), %edx
        movl    16(%ebp), %esi
        movl    20(%ebp), %edi
        movw    26(%ebp), %es
        pushl   %ebp
        movw    %sp, %cs:kept_stack_pointer
        movw    24(%ebp), %ds
        int     $0x\number
        cli
        movw    %cs, %bp
        movw    %bp, %ss
        movw    %cs:kept_stack_pointer, %sp
        sti
        pushw   %ds
        pushw   %es
        calll   enter_flat_mode         /* the call may have passed through protected mode */
        popw    %es
        popw    %ds
        popl    %ebp
        pushfw
        popw    28(%ebp)
        movl    %eax, 0(%ebp)
        movl    %ebx, 4(%ebp)
        movl    %ecx, 8(%ebp)
        movl    %edx, 12(%ebp)
        movl    %esi, 16(%ebp)
        movl    %edi, 20(%ebp)
        movw    %ds, 24(%ebp)
        movw    %es, 26(%ebp)
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
        .endm

        interrupt_gate 10
        interrupt_gate 21
        interrupt_gate 2f

/* xms_call(Registers*): the extended-memory driver's entry, a far call with AH the function. */
        .globl xms_call
xms_call:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp
        movl    0(%ebp), %eax
        movl    4(%ebp), %ebx
        movl    12(%ebp), %edx
        movl    16(%ebp), %esi
        pushl   %ebp
        lcallw  *%cs:xms_entry
        calll   enter_flat_mode
        popl    %ebp
        movl    %eax, 0(%ebp)
        movl    %ebx, 4(%ebp)
        movl    %edx, 12(%ebp)
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

/* memcpy, memmove and memset with 32-bit addressing: a string instruction without the
   address-size prefix would use SI, DI and CX and wrap inside 64 KiB. The compiler is kept from
   writing string instructions of its own (the build checks for them). */
        .globl memcpy
memcpy:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cld
        addr32 rep movsb
        popl    %edi
        popl    %esi
        retl

        .globl memmove
memmove:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpl    %esi, %edi
        jbe     1f
        leal    -1(%esi,%ecx), %esi
        leal    -1(%edi,%ecx), %edi
        std
        addr32 rep movsb
        cld
        jmp     2f
1:      cld
        addr32 rep movsb
2:      popl    %edi
        popl    %esi
        retl

        .globl memset
memset:
        pushl   %edi
        movl    8(%esp), %edi
        movl    12(%esp), %eax
        movl    16(%esp), %ecx
        pushl   %edi
        cld
        addr32 rep stosb
        popl    %eax
        popl    %edi
        retl

/* Ctrl-C or Ctrl-Break, raised by DOS during one of the program's calls: the program's files
   are flushed and closed, its work files removed and the extended memory given back
   (run_broken), then DOS ends the program (a far return with the carry flag set asks it to).
   DOS may have left SS on its own stack; the C++ side needs its own segment in SS. */
        .globl control_break_handler
control_break_handler:
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        calll   to_own_stack
        calll   run_broken
        calll   from_own_stack
        stc
        lretw

/* A critical error (drive not ready, write protect) fails the call instead of asking. Where DOS
   does not allow "fail" it is an abort, which ends the program without a word to it: the
   extended memory goes back first. Only the driver is called here, never DOS. */
        .globl critical_error_handler
critical_error_handler:
        testb   $0x08, %ah
        jz      1f
        movb    $3, %al
        iret
1:      pushw   %ds
        pushw   %es
        pushal
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        calll   to_own_stack
        calll   release_extended_memory
        calll   from_own_stack
        popal
        popw    %es
        popw    %ds
        movb    $2, %al
        iret

/* Moves the caller onto the program's stack, below the frame the last interrupt gate left
   there, unless it is on it already; from_own_stack moves it back. The return address goes
   along. */
to_own_stack:
        popl    %eax
        movw    %ss, %cs:broken_stack_segment
        movw    %sp, %cs:broken_stack_pointer
        movw    %cs, %bx
        movw    %ss, %cx
        cmpw    %bx, %cx
        je      1f
        cli
        movw    %bx, %ss
        movw    %cs:kept_stack_pointer, %sp
        subw    $0x100, %sp
        sti
1:      movzwl  %sp, %esp
        pushl   %eax
        retl
from_own_stack:
        popl    %eax
        cli
        movw    %cs:broken_stack_segment, %ss
        movw    %cs:broken_stack_pointer, %sp
        sti
        pushl   %eax
        retl

        .globl xms_entry
        .data
        .balign 8
flat_table:
        .quad   0
        .word   0xFFFF, 0x0000
        .byte   0x00, 0x92, 0x8F, 0x00
flat_table_pointer:
        .word   15
        .long   0
kept_stack_pointer:
        .word   0
broken_stack_segment:
        .word   0
broken_stack_pointer:
        .word   0
xms_entry:
        .long   0
        .globl start_refused_text
start_refused_text:
        .ascii  "Not enough memory to start.\r\n$"
no_386_text:
        .ascii  "This program needs an 80386 or later.\r\n$"
virtual_8086_text:
        .ascii  "This program needs real mode: remove the memory manager (EMM386) and start again.\r\n$"
        .section .note.GNU-stack, "", @progbits
