// Pieces of the C runtime's start-up, replaced for the stub.
//
// Before main, the C runtime's start-up patches every reference to data that a
// DLL exports (its pseudo relocations); that code brings a section lookup, an
// error report through the C library's formatter and unwind tables, 3 KB. The
// stub is linked with --disable-auto-import and --disable-runtime-pseudo-reloc
// (app/CMakeLists.txt): the linker refuses any reference that would need such a
// patch, so there is never anything to patch.
#include <math.h>

extern "C" void _pei386_runtime_relocator() {}

// The start-up hands the C library this handler of errors in its math
// functions. The runtime's default writes a line to the standard error, which
// the stub, a GUI program, does not have, and brings fprintf and its texts
// along; answering 0 ("not handled") as that default does leaves the library's
// own handling (errno and the function's result) unchanged.
extern "C" int __cdecl _matherr(struct _exception*) { return 0; }
