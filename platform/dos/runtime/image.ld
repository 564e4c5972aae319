/* The DOS image: a 32-byte MZ header without relocations, then the load module, whose
   offsets are the addresses the program sees. The real-mode start-up comes first, so it
   lies in the first 64 KB; the uninitialised data, the stack and the heap follow the file
   image in the memory DOS gives the program. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dos_entry)

kHeaderSize = 32;

SECTIONS
{
  .mz_header 0x200000 : AT(0)
  {
    SHORT(0x5a4d)
    SHORT((kHeaderSize + __load_end) % 512)
    SHORT((kHeaderSize + __load_end + 511) / 512)
    SHORT(0)                                      /* relocations */
    SHORT(kHeaderSize / 16)
    SHORT((__image_end - __load_end + 15) / 16)   /* paragraphs needed past the file */
    SHORT(0xffff)                                 /* and all the memory there is */
    SHORT(0)                                      /* SS, from the load segment */
    SHORT(real_stack_top)
    SHORT(0)                                      /* checksum */
    SHORT(dos_entry)
    SHORT(0)                                      /* CS, from the load segment */
    SHORT(0x1c)                                   /* relocation table */
    SHORT(0)                                      /* overlay */
    LONG(0)
  }

  /* 16-bit code, the 32-bit code it jumps to, and the data both reach by 16-bit offsets:
     apart, so the instruction check decodes each in its own mode. */
  .text16 0 : AT(kHeaderSize) { *(.text16) }
  .text16_32 : { *(.text16_32) }
  .data16 : { *(.data16) }
  ASSERT(. <= 0x10000, "the real-mode part must fit in the first 64 KB")

  .text : { *(.text.unlikely .text.unlikely.*) *(.text.startup .text.startup.*) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .eh_frame : ALIGN(4)
  {
    __eh_frame_start = .;
    KEEP(*(.eh_frame))
    LONG(0)                                       /* the unwinder stops at a zero length */
  }
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .init_array : ALIGN(4)
  {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : ALIGN(16) { *(.data .data.*) }
  /* What a static non-PIC link leaves empty; checked so a GOT user is noticed. */
  .got : { *(.got) *(.igot) *(.got.plt) *(.igot.plt) }
  .plt : { *(.plt) *(.iplt) }
  .rel.dyn : { *(.rel.*) }
  ASSERT(SIZEOF(.plt) == 0 && SIZEOF(.rel.dyn) == 0, "no dynamic relocation or PLT in a DOS image")
  __load_end = .;

  .bss : ALIGN(16)
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __image_end = .;

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame_hdr) *(.debug*) *(.gnu.warning*) }
}
