// The start-up's patching of auto-imported data, replaced for the stub.
//
// Before main, the C runtime's start-up patches every reference to data that a
// DLL exports (its pseudo relocations); that code brings a section lookup, an
// error report through the C library's formatter and unwind tables, 3 KB. The
// stub is linked with --disable-auto-import and --disable-runtime-pseudo-reloc
// (app/CMakeLists.txt): the linker refuses any reference that would need such a
// patch, so there is never anything to patch.
extern "C" void _pei386_runtime_relocator() {}
