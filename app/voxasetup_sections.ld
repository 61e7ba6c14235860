/* Added to the linker's own script for the setup stub (INSERT keeps that one).
   The stub has no unwinder, so nothing reads unwind tables; the C runtime's
   objects carry them anyway, and ld keeps every one. Only the start-up's own
   pair stays: crtbegin.o hands its table to a libgcc DLL that happens to be
   loaded in the process, and with crtend.o's end marker it is a valid, empty
   list. */
SECTIONS
{
  /DISCARD/ : { *(EXCLUDE_FILE(*crtbegin.o *crtend.o) .eh_frame) }
}
INSERT BEFORE .text;
