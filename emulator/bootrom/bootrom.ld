/* The boot monitor's ROM image, from address 0. */
ENTRY(_start)
SECTIONS
{
  . = 0x00000000;
  .text : { *(.text*) }
  ASSERT(entry_point == 0x100, "the entry word must sit at 0x100")
}
