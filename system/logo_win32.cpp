#include "logo.h"

#include <cstdio>

#include "bitmap_layout.h"

namespace {

constexpr std::size_t kReadPiece = 32768;
constexpr DWORD kLogoTimeMs = 5000;

// The rest of the file after its header, in one movable global block; null
// when the file is shorter than it says or cannot be read.
HGLOBAL readAfterFileHeader(std::FILE* file, std::size_t& size) {
  const long position = std::ftell(file);
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return nullptr;
  const long length = std::ftell(file);
  if (length < position || std::fseek(file, position, SEEK_SET) != 0) return nullptr;
  size = static_cast<std::size_t>(length - position);
  // A movable block of size 0 would come back discarded and could not be locked, so an empty rest
  // still asks for one byte; `size` stays 0.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (!block) return nullptr;
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  std::size_t done = 0;
  while (bytes && done < size) {
    // The last piece is only what remains: 70000 bytes are read as 32768, 32768 and 4464.
    const std::size_t piece = size - done < kReadPiece ? size - done : kReadPiece;
    if (std::fread(bytes + done, 1, piece, file) != piece) break;
    done += piece;
  }
  if (bytes) GlobalUnlock(block);
  if (!bytes || done != size) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

HGLOBAL readBitmapBlock(const std::string& file, std::size_t& size) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) return nullptr;
  unsigned char header[kBitmapFileHeaderSize];
  const std::size_t headerRead = std::fread(header, 1, sizeof header, stream);
  // Reading the header has moved the stream past it, so the block starts with the bitmap's info
  // header. `size` is left alone when the header is refused.
  HGLOBAL block = isBitmapFileHeader(header, headerRead) ? readAfterFileHeader(stream, size) : nullptr;
  std::fclose(stream);
  return block;
}

HBITMAP makeBitmap(HDC dc, const unsigned char* block, std::size_t size, uint16_t& width, uint16_t& height) {
  BitmapLayout layout;
  if (!locateBitmapBits(block, size, layout)) return nullptr;
  width = layout.width;
  height = layout.height;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(block);
  // CBM_INIT copies the pixels into the new bitmap, so the block may be unlocked and freed
  // afterwards. The bits offset counts from the start of the block, not of the file.
  return CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, block + layout.bitsOffset, info, DIB_RGB_COLORS);
}

void paintLogo(HWND window, HBITMAP bitmap, int width, int height) {
  HDC windowDc = GetWindowDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  HGDIOBJ oldBitmap = SelectObject(memoryDc, bitmap);
  BitBlt(windowDc, 0, 0, width, height, memoryDc, 0, 0, SRCCOPY);
  // With the window's default brush Rectangle would fill its inside and cover the logo; the null
  // brush leaves just a black frame on the outermost pixels.
  HGDIOBJ oldBrush = SelectObject(windowDc, GetStockObject(NULL_BRUSH));
  HGDIOBJ oldPen = SelectObject(windowDc, GetStockObject(BLACK_PEN));
  Rectangle(windowDc, 0, 0, width, height);
  SelectObject(windowDc, oldPen);
  SelectObject(windowDc, oldBrush);
  // The bitmap must leave the memory DC before its owner can delete it.
  SelectObject(memoryDc, oldBitmap);
  DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  // Nothing paints the window again while it is shown. Some systems (Wine)
  // put a window's drawing on the screen only when its thread looks at its
  // messages: look once, without taking any.
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

}  // namespace

HBITMAP loadBitmapFile(HDC dc, const std::string& file, uint16_t& width, uint16_t& height) {
  std::size_t size = 0;
  HGLOBAL block = readBitmapBlock(file, size);
  if (!block) return nullptr;
  HBITMAP bitmap = nullptr;
  if (const auto* bytes = static_cast<const unsigned char*>(GlobalLock(block))) {
    bitmap = makeBitmap(dc, bytes, size, width, height);
    GlobalUnlock(block);
  }
  GlobalFree(block);
  return bitmap;
}

void showLogo(HBITMAP bitmap, uint16_t width, uint16_t height) {
  // The sizes are computed as int: a 400 wide logo on a 1920 wide screen starts at 760, and one
  // wider than the screen gets a negative start and stays centred.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  paintLogo(window, bitmap, width, height);
  Sleep(kLogoTimeMs);
  DestroyWindow(window);
}

void showLogoFile(const std::string& path) {
  uint16_t width = 0;
  uint16_t height = 0;
  HDC dc = GetDC(nullptr);
  HBITMAP bitmap = loadBitmapFile(dc, path, width, height);
  ReleaseDC(nullptr, dc);
  if (!bitmap) return;
  showLogo(bitmap, width, height);
  DeleteObject(bitmap);
}
