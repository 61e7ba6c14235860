/*
 * Runs parseWebAddress over a table of server values: the scheme, in either case, decides between
 * HTTPS and plain HTTP, and a port in the value replaces the default 443 or 80.
 */
#include <gtest/gtest.h>

#include "web_slots.h"

TEST(WebAddress, SchemeSelectsHttpsAndItsDefaultPort) {
  const struct {
    const char* value;
    bool ok;
    const char* host;
    unsigned port;
    bool secure;
  } cases[] = {
      {"example.com", true, "example.com", 80, false},
      {"example.com:8080", true, "example.com", 8080, false},
      {"http://example.com", true, "example.com", 80, false},
      {"https://example.com", true, "example.com", 443, true},
      {"https://127.0.0.1:8443", true, "127.0.0.1", 8443, true},
      {"ftp://example.com", false, "", 0, false},
      {"https://", false, "", 0, false},
      {"https://exa mple.com", false, "", 0, false},
      {"HTTPS://example.com", true, "example.com", 443, true},
  };
  for (const auto& c : cases) {
    WebAddress address;
    ASSERT_EQ(parseWebAddress(c.value, address), c.ok) << c.value;
    // A refused value promises nothing about the address, so its fields are not compared and the
    // table leaves them blank.
    if (!c.ok) continue;
    EXPECT_EQ(address.host, c.host) << c.value;
    EXPECT_EQ(address.port, c.port) << c.value;
    EXPECT_EQ(address.secure, c.secure) << c.value;
  }
}
