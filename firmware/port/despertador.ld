/* Layout of a firmware image on the S3CEV40: loaded by the boot monitor at
   0x0c100000, below the welcome bitmap (0x0c120000). Order: code, read-only
   data, initialised data, the framebuffer, zero-initialised data.

   The framebuffer and the zero-initialised data take no room in the file
   (NOLOAD: no bytes in the ELF, none in the .bin, none moved by a JTAG load);
   the program segment's memory size still covers them, so a loader clears
   them, as it clears the zero-initialised data. */
ENTRY(main)

MEMORY
{
  IMAGE (rwx) : ORIGIN = 0x0c100000, LENGTH = 0x20000
}

SECTIONS
{
  .text : ALIGN(4)
  {
    _code_start = .;
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    . = ALIGN(4);
    _code_end = .;
  } > IMAGE

  .rodata : ALIGN(4)
  {
    _data_start = .;
    _rodata_start = .;
    *(.rodata .rodata.*)
    . = ALIGN(4);
    _rodata_end = .;
  } > IMAGE

  .data : ALIGN(4)
  {
    _idata_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    _idata_end = .;
  } > IMAGE

  .lcdbuffer (NOLOAD) : ALIGN(4)
  {
    _lcdbuffer_start = .;
    KEEP(*(.lcdbuffer))
    . = ALIGN(4);
    _lcdbuffer_end = .;
  } > IMAGE

  .bss (NOLOAD) : ALIGN(4)
  {
    _bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    _bss_end = .;
  } > IMAGE

  _data_end = .;
  _image_end = .;
  _code_size = _code_end - _code_start;
  _data_size = (_rodata_end - _rodata_start) + (_idata_end - _idata_start) + (_bss_end - _bss_start);
  _total_size = _code_size + _data_size;

  ASSERT(_image_end <= 0x0c120000, "image overlaps the welcome bitmap at 0x0c120000")
  ASSERT((_lcdbuffer_start >> 22) == ((_lcdbuffer_end - 1) >> 22) || _lcdbuffer_end == _lcdbuffer_start,
         "lcd_buffer crosses a 4 MiB SDRAM bank")

  /* Start-up runs no constructors: an object that needs one is a build error. */
  .init_array (NOLOAD) : { _init_array_start = .; KEEP(*(.init_array* .ctors*)) _init_array_end = .; } > IMAGE
  ASSERT(_init_array_end == _init_array_start, "a global object needs a static constructor")

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.fini_array*) *(.dtors) *(.comment) }
}
