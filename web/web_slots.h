// The web server and web path slots: two 512-byte areas of the setup's
// initialised data naming where entries are fetched from when no package is
// appended. Each holds its value, a NUL, a marker text and zeros; the marker
// lets voxapack find the area in the executable file and write another value.
// The program only reads them.
#pragma once

#include <cstddef>
#include <string>

// Room for the longest server value ("https://", a DNS name of 253 characters,
// ":65535") and a path of nearly 500 characters, with NUL and marker; every byte
// of it is carried by every setup.
constexpr std::size_t kWebSlotSize = 512;
constexpr unsigned kDefaultWebPort = 80;

// The marker texts behind each slot's value.
extern const char kWebServerMarker[];  // "WEBADDR***"
extern const char kWebPathMarker[];    // "ETUP-WEBPATH***"

// The slots' current values: "host" or "host:port", "/path/", and the
// entries' digests (web_digests.h; empty in a setup built without them).
const char* webServerSlot();
const char* webPathSlot();
const char* webDigestSlot();

constexpr unsigned kDefaultSecureWebPort = 443;

// A server value: "host", "host:port", optionally behind "http://" or
// "https://" (HTTPS, default port 443, the system's certificate checks on).
struct WebAddress {
  std::string host;
  unsigned port = kDefaultWebPort;
  bool secure = false;
};
bool parseWebAddress(const std::string& value, WebAddress& address);

// Splits a server value into host name and port (80 without ":port"). False
// for a host that is not a plain DNS name or IPv4 address, or a bad port.
bool parseWebServer(const std::string& value, std::string& host, unsigned& port);

// Whether a web path can be used: leading and trailing "/", and only the
// characters a URL path carries unescaped (letters, digits, "-._~%/").
bool isValidWebPath(const std::string& path);

// The kWebSlotSize bytes of a slot holding value: value, NUL, marker, zeros. False when
// value, its NUL and the marker do not fit, or value holds a NUL.
bool formatWebSlot(const std::string& value, const char* marker, unsigned char* slot);
// The same for a slot of slotSize bytes (the digest slot has kWebDigestSlotSize).
bool formatMarkedSlot(const std::string& value, const char* marker, unsigned char* slot, std::size_t slotSize);
