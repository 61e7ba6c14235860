// Message catalogue: the installer's numbered texts (1 to 44) in the user's language.
//
// On Windows a text is looked up in the executable's string tables with no
// language given, so the system picks the English, French or Chinese variant,
// and is converted to the thread's ANSI code page. The host build serves the
// same texts as UTF-8 from a table generated from res/messages.tsv.
#pragma once

#include <string>

#include "message_ids.h"

std::string loadMessage(unsigned number);

// loadMessage, then printf-style formatting with the arguments ("%s" takes const char*).
std::string formatMessage(unsigned number, ...);

// printf-style formatting of a text of any length ("%s" takes const char*; the
// stub's formatter knows %s, %d, %u and %x, no length modifiers).
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef _WIN32
// Message 40 is handed to the system's restart prompt as UTF-16 (at most 1024 characters).
std::wstring loadMessageWide(unsigned number);
#else
// Host build: which variant loadMessage serves (0 English, 1 French, 2 Chinese).
void selectCatalogueLanguage(int variant);
#endif
