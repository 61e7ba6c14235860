// The slots themselves, as the setup carries them. A zeroed lead keeps the
// byte before the server slot a NUL, so a tool scanning back from the marker
// finds where the slot starts; the server slot's zero tail does the same for
// the path slot.
#include "web_slots.h"

#include "web_digests.h"

#ifndef VOXA_DEFAULT_WEB_HOST
#define VOXA_DEFAULT_WEB_HOST "localhost"
#endif

struct WebSlots {
  char lead[16];
  char server[kWebSlotSize];
  char path[kWebSlotSize];
  char digests[kWebDigestSlotSize];
};

static_assert(sizeof(VOXA_DEFAULT_WEB_HOST) + sizeof("WEBADDR***") <= kWebSlotSize, "default web host too long");

// Not const: the values are written into the file after the build, so the
// compiler must not fold the defaults into the code.
extern "C" WebSlots voxaWebSlots;
WebSlots voxaWebSlots = {{0}, VOXA_DEFAULT_WEB_HOST "\0WEBADDR***", "/dlpak/\0ETUP-WEBPATH***", "\0ETUP-WEBDIGEST***"};

const char* webServerSlot() { return voxaWebSlots.server; }
const char* webPathSlot() { return voxaWebSlots.path; }
const char* webDigestSlot() { return voxaWebSlots.digests; }
