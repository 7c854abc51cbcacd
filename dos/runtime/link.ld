/* SPDX-License-Identifier: BSD-2-Clause */
/* A .COM image: everything in one 64 KiB segment from offset 100h, the stack at its top. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __stack_top = 0xFFFC;
    __stack_room = __stack_top - __bss_end;
    /* The deepest stack measured, KORVEL /S /U over nested directories, was 1.7 KiB; Ctrl-C's
       clean-up runs on top of the depth it interrupts, and interrupt handlers borrow some. */
    ASSERT(__stack_room >= 0x0E00, "the program leaves less than 3.5 KiB of stack in its segment")
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gcc_except_table*) *(.debug*) }
}
