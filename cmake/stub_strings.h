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
// Without exceptions the library's error texts have no reader: every one goes to
// a throw function of the stub's runtime that ends the process without looking
// at it (app/runtime_win32.cpp). The library marks them with __N for
// translation; here they become the empty text. Each object carried its own
// copies otherwise, since the linker does not merge texts between objects.
#if defined(__cplusplus) && !defined(__EXCEPTIONS)
#undef __N
#define __N(msgid) ("")
#endif
