// Force-included into the setup stub's C++ code (win32 tree): the library's
// strings are instantiated where they are used instead of being taken from its
// prebuilt instantiations. Those come as whole objects that the linker cannot
// trim (their unwind tables are always kept, and keep every function alive),
// which made up a fifth of the stub. The value -1 is the library's own switch
// for exactly this, limited to basic_string.
#ifdef __cplusplus
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
#endif
