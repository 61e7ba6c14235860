// Signing a built setup (Authenticode, through osslsigncode) and telling a
// signed setup from an unsigned one. The installer finds its package right
// before the certificate table, so signing after packaging keeps it working.
//
// A password is never taken from the command line, where every user of the
// machine can read it: it comes from an environment variable or a file and
// reaches osslsigncode in a file only this user can read.
#pragma once

#include <ostream>
#include <string>

namespace voxapack {

struct SignOptions {
  std::string certificate;   // PEM certificate chain, with `key`
  std::string key;           // PEM private key
  std::string pkcs12;        // or a PKCS#12 file instead of both
  std::string passwordEnv;   // name of the environment variable holding the password
  std::string passwordFile;  // or a file whose first line is the password
  std::string timestampUrl;  // optional RFC 3161 time-stamping server
  bool wanted() const { return !certificate.empty() || !key.empty() || !pkcs12.empty(); }
};

// The options' faults before anything is built: a key without a certificate,
// both forms at once, a missing file, an unset variable. Empty when usable.
std::string checkSignOptions(const SignOptions& options);

// Signs `setup` in place (through a temporary file beside it). false with
// `error` naming the file and osslsigncode's reason.
bool signSetup(const std::string& setup, const SignOptions& options, std::string& error);

// "signed" / "unsigned" for verify; for a signed setup the signature's
// message digest must match the file (osslsigncode computes both). Returns
// false, with the fault on err, when a signature does not match.
bool reportSignature(const std::string& setup, std::ostream& out, std::ostream& err);

}  // namespace voxapack
