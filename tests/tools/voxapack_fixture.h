// A scratch product for the voxapack tests: a folder with a description,
// source files with chosen modification times, a stand-in stub and unicows.dll.
#pragma once

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_command.h"
#include "host_files.h"
#include "zip_reader.h"

// A test writes its sources, sets settings or jobs if it needs them, calls build and then inspects
// messages, success and the files produced. All names are relative to the temporary root.
class ProductFolder {
 public:
  ProductFolder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/voxapack-test.XXXXXX";
    m_strRoot = mkdtemp(pattern);
    std::string stub(4000, '\0');
    // Gives the bytes 3, 10, 17 and so on, wrapping at 256. The content is the same in every run
    // and varied enough for shifted or lost bytes to show.
    for (std::size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<char>(i * 7 + 3);
    write("stub.exe", stub);
    write("unicows.dll", "MZ stand-in for unicows.dll");
  }
  ~ProductFolder() { std::system(("rm -rf '" + m_strRoot + "'").c_str()); }

  std::string path(const std::string& name) const { return m_strRoot + "/" + name; }

  // The fixed default time keeps the results independent of when the tests run.
  void write(const std::string& name, const std::string& content, std::time_t modified = 1700000001) {
    const std::string full = path(name);
    std::string error;
    voxapack::makeDirectories(voxapack::directoryPart(full), error);
    // The temporary stream is closed at the end of this statement. That has to happen before
    // utime, as a later flush would set the modification time to the present again.
    std::ofstream(full, std::ios::binary) << content;
    struct utimbuf times = {modified, modified};
    utime(full.c_str(), &times);
  }

  // Builds description.toml into setup.exe (or the web folder); the exit code,
  // messages in `messages`.
  int build(const std::string& description, const std::string& output = "setup.exe", const std::string& web = "") {
    // Replaced on each call, so one folder can be built several times with different descriptions.
    write("product.toml", description);
    voxapack::BuildOptions options;
    options.description = path("product.toml");
    options.output = path(output);
    options.stub = path("stub.exe");
    options.unicows = path("unicows.dll");
    // Left unset for an empty argument, since path("") would name the root folder itself.
    if (!web.empty()) options.webDir = path(web);
    options.settings = settings;
    options.jobs = jobs;
    std::ostringstream out;
    std::ostringstream err;
    const int code = voxapack::runBuild(options, out, err);
    messages = err.str();
    success = out.str();
    return code;
  }

  // The error text is dropped; a test sees only the bytes.
  std::vector<unsigned char> bytes(const std::string& name) const {
    std::vector<unsigned char> data;
    std::string error;
    voxapack::readHostFile(path(name), data, error);
    return data;
  }

  // Overwritten by each build, so read it before starting the next one.
  std::string messages;  // of the last build
  std::string success;   // its success line
  std::vector<std::string> settings;  // --set values for the builds
  unsigned jobs = 0;

  // A 2 x 1 bitmap as Windows writes it.
  static std::string bitmap() {
    std::string bmp = "BM";
    // Appends the value with the lowest byte first, as the bitmap format stores it: 62 becomes 3E
    // 00 00 00.
    auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bmp += static_cast<char>(v >> (8 * i)); };
    // The pixels start after a 14-byte file header and a 40-byte info header, at 54; with 8 bytes
    // of pixels the file has 62.
    put32(62); put32(0); put32(54);                 // file size, reserved, bits offset
    put32(40); put32(2); put32(1);                  // header size, width, height
    // The explicit length is needed because the text contains null bytes; without it the string
    // would end after the first byte.
    bmp += std::string("\x01\x00\x18\x00", 4);  // planes, 24 bits
    put32(0); put32(8); put32(0); put32(0); put32(0); put32(0);
    // Two pixels of 3 bytes make 6, and bitmap rows are padded to a multiple of 4, which gives 8.
    return bmp + std::string(8, '\x7f');
  }

 private:
  std::string m_strRoot;
};

// A product with every kind of field, used by several tests.
inline const char* fullDescription() {
  // The source paths below match the files made by writeFullProduct, so change both together. The
  // raw string keeps the backslashes of the destinations as they are.
  return R"(
[product]
name = "Demo"
version = "2.5"
company = "Acme"
directory = '<ProgramFiles>\Acme\Demo'
not_offered = ["Chinese", "Korean"]
opening_program = "setup/start.exe"
logo = "setup/logo.bmp"
closing_program = "setup/end.exe"

[[feature]]
name = { default = "Program", French = "Programme", German = "Programm" }
required = true
restart_after_install = true

  [[feature.files]]
  source = "bin/app.exe"
  destination = '<InstallDir>\bin'
  systems = ["32-bit"]
  transfer_resources = true
  run_after_install = true
  install_arguments = '+<InstallDir>\port.sys'
  run_before_removal = true
  removal_arguments = '-<InstallDir>\port.sys'
  replace = "always"
  [feature.files.shortcut]
  name = { English = "App", French = "Appli" }
  folder = "Acme"
  subfolder = "Demo"
  programs_menu = true

[[feature]]
name = "Extras"
level = 1
selected = true
restart_after_removal = true

  [[feature.files]]
  source = "data"
  destination = '<InstallDir>/data/'
  languages = ["French", "German"]
  systems = ["xp", "vista", "64-bit"]
  replace = "never"
)";
}

// Creates the files that fullDescription refers to. It does not build; the test passes the
// description to build itself.
inline void writeFullProduct(ProductFolder& folder) {
  folder.write("bin/app.exe", "MZ application", 1700000001);
  // The times differ by one second from file to file, so a time assigned to the wrong file can be
  // noticed.
  folder.write("data/one.txt", "one", 1700000002);
  folder.write("data/sub/two.txt", "two two", 1700000003);
  folder.write("data/.hidden", "left out");
  folder.write("setup/start.exe", "MZ opening program");
  folder.write("setup/logo.bmp", ProductFolder::bitmap());
  folder.write("setup/end.exe", "MZ closing program");
}

// The data of the item `name` of a ZIP archive in memory, or a marker text.
inline std::string zipItem(const std::vector<unsigned char>& zip, const std::string& name) {
  // Refers to the caller's bytes, so the vector has to outlive the reading, which ends within this
  // function.
  MemorySource source(zip.data(), zip.size());
  ZipArchive archive;
  if (archive.open(source) != kUnzipOk) return "<no archive>";
  for (std::size_t i = 0; i < archive.items().size(); ++i) {
    // The name has to match exactly, folder part included; with duplicates the first item wins.
    if (archive.items()[i].name != name) continue;
    struct Sink : ZipSink {
      std::string data;
      bool write(const void* d, std::size_t n) override {
        data.append(static_cast<const char*>(d), n);
        return true;
      }
    } sink;
    // Data collected before a failure is discarded in favour of the marker, so a partly read item
    // cannot pass for a whole one.
    if (archive.readItem(i, sink) != kUnzipOk) return "<damaged>";
    return sink.data;
  }
  return "<missing>";
}
