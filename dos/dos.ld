/* SPDX-License-Identifier: GPL-2.0-or-later */
/* A small-model DOS program in an MZ executable, written as a flat binary whose first
 * 32 bytes are the MZ header computed here.
 *
 * - Code: the load module's first bytes, at CS:0, up to 64 KB. At CS:0 itself stands a
 *   trap for calls through a null function pointer; start-up follows it.
 * - Data: read-only data, .init_array, data and .bss, then the stack, all in one 64 KB
 *   segment; SS = DS = ES. Its first 16 bytes are zeros that no object uses, so that
 *   no object lives at offset 0, the null pointer, and a write through a null pointer
 *   lands there (start-up checks them at the end of the program).
 * No address needs a relocation: code and data addresses are offsets in their segments,
 * and the data segment is known to start-up as SS, which DOS relocates itself. */
OUTPUT_FORMAT("binary")
ENTRY(_start)

HEADER_SIZE = 0x20;
NULL_GUARD_SIZE = 0x10;
STACK_SIZE = 0x3000;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__image_size % 512)                       /* bytes in the last page */
    SHORT((__image_size + 511) / 512)               /* pages of 512 bytes */
    SHORT(0)                                        /* relocations */
    SHORT(HEADER_SIZE / 16)                         /* header paragraphs */
    SHORT(__extra_paragraphs)                       /* memory needed past the image */
    SHORT(__extra_paragraphs)                       /* and no more */
    SHORT(__data_segment)                           /* SS, relative to the load segment */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum, not checked by DOS */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS, relative to the load segment */
    SHORT(0x1C)                                     /* relocation table offset */
    SHORT(0)                                        /* overlay number */
    LONG(0)                                         /* to 32 bytes */
  }

  .text 0 : AT(HEADER_SIZE)
  {
    KEEP(*(.text.null))
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  __code_size = SIZEOF(.text);

  /* The data's place in the file: the first paragraph boundary after the code. */
  __data_load = ALIGN(HEADER_SIZE + __code_size, 16);
  __data_segment = (__data_load - HEADER_SIZE) / 16;

  .data 0 : AT(__data_load)
  {
    . = NULL_GUARD_SIZE;                            /* the null guard: zeros */
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(2);
  }
  __data_end = .;
  __image_size = __data_load + SIZEOF(.data);

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(2);
    __bss_end = .;
  }
  __data_size = SIZEOF(.data);
  __bss_size = SIZEOF(.bss);
  __stack_size = STACK_SIZE;
  __stack_top = ALIGN(__bss_end, 16) + STACK_SIZE;
  __extra_paragraphs = (__stack_top - __data_end + 15) / 16;

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) *(.debug*) }
}

ASSERT(__code_size <= 0x10000, "code does not fit in its 64 KB segment")
ASSERT(__stack_top <= 0xFFFE, "data, bss and stack do not fit in one 64 KB segment")
