// Signed setups. Authenticode signing appends a certificate table to the file
// and points the PE header's security directory at it, so a signed setup's
// package trailer no longer ends the file: it ends where the table starts.
// The uninstaller copy holds only the image, so the table is not part of it
// and its header must not point at one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// How many leading bytes of a file the header checks need at most.
constexpr std::size_t kPeHeaderProbeSize = 4096;

struct PeSecurityDirectory {
  std::size_t entryOffset = 0;     // file offset of the directory entry (table offset, then size)
  std::size_t checksumOffset = 0;  // file offset of the optional header's CheckSum
  uint32_t tableOffset = 0;        // file offset of the certificate table; 0 when unsigned
  uint32_t tableSize = 0;
};

// Reads the PE headers among the leading bytes of a file (PE32 or PE32+).
// false when they are not a PE image or have no security directory entry.
bool findSecurityDirectory(const unsigned char* headers, std::size_t size, PeSecurityDirectory& out);

// Where a PE image's own bytes end in its file: the end of its headers or of
// its last section's raw data (rounded up to the file alignment), whichever is
// later. 0 when that cannot be told
// from the headers given: not a PE image, no sections, the section table
// beyond them, or a COFF symbol table (its length is not in the headers).
uint64_t peImageEnd(const unsigned char* headers, std::size_t size);

// Where a package trailer must end: the start of the certificate table when
// the headers name one that ends the file exactly, else the file's size.
uint64_t packageEnd(const unsigned char* headers, std::size_t headerSize, uint64_t fileSize);

// Signers align the table: between the trailer and the table stand at most
// this many zero bytes (osslsigncode adds 8 even to an aligned file).
constexpr std::size_t kMaxSignaturePadding = 16;

// Reads `length` bytes at `offset` of the file; false when it holds fewer there.
using FileReader = std::function<bool(uint64_t offset, unsigned char* bytes, std::size_t length)>;

// Where the package trailer of a file ends: packageEnd, and for a signed file
// the end of the magic found within the zero padding before the table (the
// table's start when there is none, so the reader finds no trailer).
uint64_t locatePackageEnd(const unsigned char* headers, std::size_t headerSize, uint64_t fileSize,
                          const FileReader& readAt);

// The PE checksum of an image whose CheckSum field sits at checksumOffset
// (the field itself counts as zero).
uint32_t peChecksum(const unsigned char* image, std::size_t size, std::size_t checksumOffset);

// For an image held in memory without its certificate table: clears the
// security directory and, when the image carried a checksum, recomputes it.
// Returns whether the image had a security directory to clear.
bool detachSignature(unsigned char* image, std::size_t size);
