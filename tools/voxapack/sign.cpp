/*
 * Runs osslsigncode as a child process to sign a setup or to check its signature. Signing turns
 * the options into an argument list, lets the tool write a copy beside the setup and renames that
 * copy over it only after exit code 0. Checking first looks for a certificate table in the PE
 * headers, then compares two digests found in the tool's printed text. Options go through
 * checkSignOptions before signSetup, which takes a complete key form for granted.
 */
#include "sign.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "host_files.h"
#include "signature.h"

extern char** environ;

namespace voxapack {

namespace {

const char kSigner[] = "osslsigncode";

// Runs a program found on PATH with no input; its standard output and error
// come back in `output`. -1 when it cannot start.
int runTool(const std::vector<std::string>& arguments, std::string& output) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  // posix_spawnp wants non-const pointers but leaves the strings alone; they point into arguments,
  // which outlives the call.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the reading starts: while it is open, read never
  // reports the end of the output and the loop below would wait forever.
  close(out[1]);
  if (started != 0) {
    close(out[0]);
    return -1;
  }
  char buffer[4096];
  // The pipe is drained before waitpid, since a child that fills it blocks on its write and would
  // never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(child, &status, 0) < 0) return -1;
  // Exit codes run from 0 to 255, so -1 stays distinct; a child ended by a signal gives -1 too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environment variable comes before the file. With neither, password stays empty and the call
// succeeds; signSetup then passes no -readpass.
bool readPassword(const SignOptions& options, std::string& password, std::string& error) {
  if (!options.passwordEnv.empty()) {
    const char* value = std::getenv(options.passwordEnv.c_str());
    if (!value) {
      error = "the environment variable " + options.passwordEnv + " is not set";
      return false;
    }
    password = value;
  } else if (!options.passwordFile.empty()) {
    std::ifstream file(options.passwordFile);
    if (!file || !std::getline(file, password)) {
      error = options.passwordFile + ": cannot read the password";
      return false;
    }
  }
  // getline removes only the \n, so a file with Windows line ends would leave a \r in the
  // password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// The tool's last lines, which say why it failed, joined into one.
std::string lastLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  std::string text;
  // Starts at the third line from the end: of 5 lines, those at index 2, 3 and 4 are joined.
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
    text += (text.empty() ? "" : "; ") + lines[i];
  return text.empty() ? "no reason given" : text;
}

// Takes the word behind the first colon after label: "Current message digest  : AB12" gives
// "AB12". A missing label gives "", which reportSignature counts as a mismatch.
std::string valueAfter(const std::string& output, const std::string& label) {
  const std::size_t at = output.find(label);
  if (at == std::string::npos) return "";
  std::size_t start = output.find(':', at);
  if (start == std::string::npos) return "";
  start = output.find_first_not_of(' ', start + 1);
  const std::size_t end = output.find_first_of(" \n", start);
  return output.substr(start, end - start);
}

// A table with an offset and a size other than zero counts as a signature; whether it fits the
// file is for the verify run to tell.
bool isSigned(const std::string& setup, std::string& error) {
  HostFile file;
  if (!file.open(setup, error)) return false;
  std::vector<unsigned char> headers(kPeHeaderProbeSize);
  const std::size_t probe = file.size() < headers.size() ? static_cast<std::size_t>(file.size()) : headers.size();
  PeSecurityDirectory security;
  return file.readAt(0, headers.data(), probe) && findSecurityDirectory(headers.data(), probe, security) &&
         security.tableOffset != 0 && security.tableSize != 0;
}

}  // namespace

std::string checkSignOptions(const SignOptions& options) {
  // A password or time-stamp option alone is no fault, because wanted() does not look at them.
  if (!options.wanted()) return "";
  if (!options.pkcs12.empty() && (!options.certificate.empty() || !options.key.empty()))
    return "--sign-pkcs12 goes without --sign-cert and --sign-key";
  if (options.pkcs12.empty() && (options.certificate.empty() || options.key.empty()))
    return "--sign-cert and --sign-key go together";
  if (!options.passwordEnv.empty() && !options.passwordFile.empty())
    return "--sign-password-env and --sign-password-file exclude each other";
  for (const std::string* file : {&options.certificate, &options.key, &options.pkcs12, &options.passwordFile}) {
    if (!file->empty() && !hostFileExists(*file)) return *file + ": no such file";
  }
  if (!options.passwordEnv.empty() && !std::getenv(options.passwordEnv.c_str()))
    return "the environment variable " + options.passwordEnv + " is not set";
  return "";
}

bool signSetup(const std::string& setup, const SignOptions& options, std::string& error) {
  std::string password;
  if (!readPassword(options, password, error)) return false;
  // Beside the setup, so that both names are on one file system, as rename requires.
  const std::string signedCopy = setup + ".signed.part";
  std::vector<std::string> arguments = {kSigner, "sign"};
  if (!options.pkcs12.empty()) {
    arguments.insert(arguments.end(), {"-pkcs12", options.pkcs12});
  } else {
    arguments.insert(arguments.end(), {"-certs", options.certificate, "-key", options.key});
  }
  // The password reaches the signer in a file only this user can read, in a
  // folder of its own that goes with the object.
  TemporaryFolder folder;
  if (!password.empty()) {
    if (!folder.create(error)) return false;
    const std::string file = joinPath(folder.path(), "password");
    const std::string line = password + "\n";
    if (!writeHostFile(file, line.data(), line.size(), error) || chmod(file.c_str(), 0600) != 0) return false;
    arguments.insert(arguments.end(), {"-readpass", file});
  }
  arguments.insert(arguments.end(), {"-h", "sha256"});
  if (!options.timestampUrl.empty()) arguments.insert(arguments.end(), {"-ts", options.timestampUrl});
  arguments.insert(arguments.end(), {"-in", setup, "-out", signedCopy});
  std::string output;
  const int code = runTool(arguments, output);
  // Up to here the setup itself is unchanged; only a partly written copy may need removing.
  if (code != 0) {
    std::remove(signedCopy.c_str());
    error = setup + ": cannot be signed: " +
            (code < 0 ? std::string(kSigner) + " cannot be started (install it)" : lastLines(output));
    return false;
  }
  // rename swaps the file in one step, so no reader finds a half-written setup under its name.
  if (std::rename(signedCopy.c_str(), setup.c_str()) != 0) {
    std::remove(signedCopy.c_str());
    error = setup + ": the signed setup cannot replace it";
    return false;
  }
  return true;
}

bool reportSignature(const std::string& setup, std::ostream& out, std::ostream& err) {
  std::string error;
  if (!isSigned(setup, error)) {
    out << "signature: unsigned\n";
    return true;
  }
  std::string output;
  // Only a negative result ends the check here; after any exit code the printed digests decide.
  if (runTool({kSigner, "verify", "-in", setup}, output) < 0) {
    err << "voxapack: " << setup << ": signed, but " << kSigner << " cannot be started to check it\n";
    return false;
  }
  const std::string current = valueAfter(output, "Current message digest");
  const std::string calculated = valueAfter(output, "Calculated message digest");
  // Without both labels the two values would be empty and equal, so emptiness has its own test.
  if (current.empty() || current != calculated) {
    err << "voxapack: " << setup << ": the signature's message digest does not match the file\n";
    return false;
  }
  out << "signature: signed (message digest " << current << " matches the file)\n";
  return true;
}

}  // namespace voxapack
