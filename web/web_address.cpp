/*
 * Parses and checks the server and path values of the web slots, and lays out a slot's bytes.
 * parseWebAddress removes an optional scheme and leaves host and port to parseWebServer, adjusting
 * the default port for HTTPS. The parsers write their outputs only once the whole value has been
 * accepted.
 */
#include "web_slots.h"

#include <cstring>

// The slot initialiser in web_slots.cpp spells out the same marker texts, so the two must change
// together.
const char kWebServerMarker[] = "WEBADDR***";
const char kWebPathMarker[] = "ETUP-WEBPATH***";

namespace {

bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Five digits at most keep value within 99999, so it cannot overflow before the range check.
bool parsePort(const std::string& text, unsigned& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

bool parseWebAddress(const std::string& value, WebAddress& address) {
  static const char kHttp[] = "http://";
  static const char kHttps[] = "https://";
  // Schemes are case-insensitive.
  std::string scheme = value.substr(0, value.find("://") == std::string::npos ? 0 : value.find("://") + 3);
  for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::string rest = value;
  bool secure = false;
  if (scheme == kHttps) {
    secure = true;
    rest = rest.substr(sizeof kHttps - 1);
  } else if (scheme == kHttp) {
    rest = rest.substr(sizeof kHttp - 1);
  }
  std::string host;
  unsigned port = 0;
  if (!parseWebServer(rest, host, port)) return false;
  if (secure && rest.find(':') == std::string::npos) port = kDefaultSecureWebPort;
  address.host = host;
  address.port = port;
  address.secure = secure;
  return true;
}

bool parseWebServer(const std::string& value, std::string& host, unsigned& port) {
  const std::size_t colon = value.find(':');
  const std::string name = value.substr(0, colon);
  unsigned number = kDefaultWebPort;
  if (colon != std::string::npos && !parsePort(value.substr(colon + 1), number)) return false;
  // "host:" has already failed on its empty port; an empty name, as in ":80", fails here.
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    if (!isHostCharacter(c)) return false;
  }
  if (name.find("..") != std::string::npos) return false;
  host = name;
  port = number;
  return true;
}

bool isValidWebPath(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.back() != '/') return false;
  for (char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain && std::strchr("-._~%/", c) == nullptr) return false;
  }
  return true;
}

bool formatWebSlot(const std::string& value, const char* marker, unsigned char* slot) {
  return formatMarkedSlot(value, marker, slot, kWebSlotSize);
}

bool formatMarkedSlot(const std::string& value, const char* marker, unsigned char* slot, std::size_t slotSize) {
  const std::size_t markerLength = std::strlen(marker);
  // Checked before the slot is touched, so a refused value leaves it unchanged. With the
  // 10-character server marker, a 4096-byte slot takes at most 4085 characters.
  if (value.find('\0') != std::string::npos || value.size() + 1 + markerLength > slotSize) return false;
  std::memset(slot, 0, slotSize);
  std::memcpy(slot, value.data(), value.size());
  std::memcpy(slot + value.size() + 1, marker, markerLength);
  return true;
}
