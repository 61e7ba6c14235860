// The logo picture: a package's "setuplogo.bmp" shown for five seconds in a
// borderless topmost window centred on the primary display. Windows only;
// everything runs on the worker thread, which owns the logo window. The
// checks of the file's layout are in bitmap_layout.h: a file they refuse
// gives no bitmap, so no window, and the installation goes on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// A bitmap compatible with `dc` made from the bitmap file, with its width and
// height (16-bit, see bitmap_layout.h); null when the file cannot be opened or
// read, is no bitmap or is refused, or the system cannot make it.
HBITMAP loadBitmapFile(HDC dc, const std::string& file, uint16_t& width, uint16_t& height);

// Shows the bitmap in a "STATIC" popup of the given size at the centre of the
// primary display (negative coordinates for a picture larger than the
// screen), painted once with a one-pixel black frame on its edge; returns
// after 5 seconds, the window destroyed. Returns at once when the window
// cannot be created.
void showLogo(HBITMAP bitmap, uint16_t width, uint16_t height);

// The worker's logo step on a written bitmap file: loads it with the screen's
// device context (the progress window belongs to another thread; its context
// would make the same bitmap), shows it and deletes the bitmap. The file is
// left for the caller to delete.
void showLogoFile(const std::string& path);
