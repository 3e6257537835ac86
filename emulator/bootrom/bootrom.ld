/* The boot monitor's ROM image, from address 0. */
ENTRY(_start)
SECTIONS
{
  . = 0x00000000;
  .text : { *(.text*) }
  ASSERT(entry_point == 0x100, "the entry word must sit at 0x100")
  ASSERT(unexpected == 0x104 && program_returned == 0x108, "the ROM traps must sit at 0x104 and 0x108")
}
