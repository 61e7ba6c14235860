/*
 * Cuts each input into pieces, lets a pool deflate them in parallel and writes the results in the
 * order they were cut, then the central directory. addInput reads through InputReader and hands
 * pieces to Pipeline, whose bounded queue writes its oldest piece through ArchiveFile. The item
 * records, which both reach by index, gather offset, CRC and sizes as pieces are written, so the
 * directory can be built only once the queue is drained. A deflated item's local header goes out
 * before its sizes are known and is patched after its last piece.
 */
#include "zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <deque>

#include "container.h"
#include "zip_format.h"

namespace voxapack {

namespace {

// Low byte first, as ZIP stores numbers: 0x0102 becomes 02 01. Bits above the sixteenth are
// dropped.
void put16(std::vector<unsigned char>& bytes, unsigned value) {
  bytes.push_back(static_cast<unsigned char>(value));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<unsigned char>& bytes, std::uint64_t value) {
  put16(bytes, static_cast<unsigned>(value & 0xFFFF));
  put16(bytes, static_cast<unsigned>((value >> 16) & 0xFFFF));
}

// Whether a name's bytes above 0x7F also form UTF-8: a reader could take it
// either way, and the installer reads code page bytes.
bool alsoReadsAsUtf8(const std::string& name) {
  bool high = false;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot begin one. The bytes C3
    // A9 form a two-byte sequence and count as UTF-8, while a name ending in a lone E9 asks for
    // three bytes, runs past the end and does not.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > name.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    }
    high = high || length > 1;
    i += length;
  }
  // A pure ASCII name gives false, because it reads the same either way.
  return high;
}

// What the headers say about one item. CRC, sizes and offset start at zero and are filled in by
// Pipeline::writeOldest; name, stamp and method must be final before the item's first piece is
// queued, since the local header may be written from then on.
struct ItemRecord {
  std::string name;
  DosStamp stamp;
  std::uint16_t method = kZipDeflated;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t headerOffset = 0;
};

// The fields local and central headers share, from "version needed" to the
// extra field's length (always 0).
void appendItemFields(std::vector<unsigned char>& bytes, const ItemRecord& item) {
  put16(bytes, item.method == kZipStored ? kZipVersionStored : kZipVersionDeflated);
  put16(bytes, 0);  // flags: sizes in the headers, name in the code page
  put16(bytes, item.method);
  put16(bytes, item.stamp.time);
  put16(bytes, item.stamp.date);
  put32(bytes, item.crc);
  put32(bytes, item.compressedSize);
  put32(bytes, item.size);
  put16(bytes, static_cast<unsigned>(item.name.size()));
  put16(bytes, 0);
}

// For a deflated item this is built while CRC and sizes are still zero. The fields have a fixed
// width, so completeHeader can overwrite them without moving anything behind them.
std::vector<unsigned char> localHeader(const ItemRecord& item) {
  std::vector<unsigned char> header;
  put32(header, kZipLocalSignature);
  appendItemFields(header, item);
  header.insert(header.end(), item.name.begin(), item.name.end());
  return header;
}

void appendCentralHeader(std::vector<unsigned char>& directory, const ItemRecord& item) {
  put32(directory, kZipCentralSignature);
  put16(directory, kZipVersionDeflated);  // made by MS-DOS
  appendItemFields(directory, item);
  put16(directory, 0);  // comment
  put16(directory, 0);  // disk
  put16(directory, 0);  // internal attributes
  put32(directory, 0);  // external attributes
  // Leads a reader from the directory entry to the item's local header.
  put32(directory, item.headerOffset);
  directory.insert(directory.end(), item.name.begin(), item.name.end());
}

std::string reason() { return std::strerror(errno); }

// The archive file, written in order; a local header is completed in place
// once its item's sizes are known.
class ArchiveFile {
 public:
  explicit ArchiveFile(const std::string& path) : m_strPath(path) {}
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ~ArchiveFile() {
    if (m_hFile >= 0) close(m_hFile);
  }
  bool create(std::string& error) {
    m_hFile = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (m_hFile < 0) error = m_strPath + ": cannot be created: " + reason();
    return m_hFile >= 0;
  }
  std::uint64_t offset() const { return m_nOffset; }
  bool write(const std::vector<unsigned char>& bytes, std::string& error) {
    // Tested before anything is written, so a block that would pass the limit is not begun. The
    // central directory goes through here too and counts towards the limit.
    if (m_nOffset + bytes.size() > kMaxPackageFileSize) {
      error = m_strPath + ": passes 2 GiB, but an entry must stay below 2 GiB";
      return false;
    }
    // write may take only part of the block, so the loop goes on from where it stopped.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(m_hFile, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = m_strPath + ": cannot be written: " + reason();
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    m_nOffset += bytes.size();
    return true;
  }
  bool completeHeader(const ItemRecord& item, std::string& error) {
    std::vector<unsigned char> sizes;
    // CRC, compressed size and size lie side by side in the local header, so a single write of 12
    // bytes from the CRC's position covers all three. The order here must be that of
    // appendItemFields.
    put32(sizes, item.crc);
    put32(sizes, item.compressedSize);
    put32(sizes, item.size);
    // pwrite leaves the file position alone, so the next write still appends at the end and
    // m_nOffset stays right.
    if (pwrite(m_hFile, sizes.data(), sizes.size(), static_cast<off_t>(item.headerOffset + ZipLocalHeader::kCrc)) !=
        static_cast<ssize_t>(sizes.size())) {
      error = m_strPath + ": cannot be written: " + reason();
      return false;
    }
    return true;
  }
  bool finish(std::string& error) {
    const int fd = m_hFile;
    // Cleared before closing so that the destructor does not close the descriptor a second time.
    m_hFile = -1;
    // close can report a write error that earlier calls did not, so the archive counts as written
    // only when it succeeds.
    if (close(fd) != 0) {
      error = m_strPath + ": cannot be written: " + reason();
      return false;
    }
    return true;
  }

 private:
  std::string m_strPath;
  int m_hFile = -1;
  std::uint64_t m_nOffset = 0;
};

// An input's bytes in pieces: a host file read as it goes, or bytes held. A
// host file is read to the size the file list records for it; one that turns
// out shorter or longer changed during the build.
class InputReader {
 public:
  ~InputReader() {
    if (m_hFile >= 0) close(m_hFile);
  }
  bool open(const ZipInput& input, std::string& error) {
    m_pInput = &input;
    // The size is fixed here, and atEnd and the length of each piece follow from it rather than
    // from where the host file happens to end.
    m_nSize = input.hostPath.empty() ? input.data.size() : input.expectedSize;
    if (input.hostPath.empty()) return true;
    m_hFile = ::open(input.hostPath.c_str(), O_RDONLY);
    if (m_hFile < 0) error = input.hostPath + ": cannot be read: " + reason();
    return m_hFile >= 0;
  }
  bool atEnd() const { return m_nDone == m_nSize; }
  // The next piece of up to kPieceSize bytes.
  bool next(std::vector<unsigned char>& bytes, std::string& error) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, m_nSize - m_nDone));
    // No descriptor means the bytes are held in memory, where the size cannot change and no check
    // is needed.
    if (m_hFile < 0) {
      const auto from = m_pInput->data.begin() + static_cast<std::ptrdiff_t>(m_nDone);
      bytes.assign(from, from + static_cast<std::ptrdiff_t>(n));
      m_nDone += n;
      return true;
    }
    bytes.resize(n);
    std::size_t filled = 0;
    if (!readUpTo(bytes.data(), n, filled, error)) return false;
    m_nDone += filled;
    unsigned char more = 0;
    std::size_t extra = 0;
    // At the recorded end one more byte is asked for: getting it shows that the file has grown. A
    // file that shrank shows up as a piece with fewer than n bytes.
    if (atEnd() && !readUpTo(&more, 1, extra, error)) return false;
    if (filled < n || extra > 0) {
      error = m_pInput->hostPath + ": changed while the setup was built (" + std::to_string(m_nSize) +
              " bytes when the files were listed, " + (filled < n ? "fewer" : "more") + " now)";
      return false;
    }
    return true;
  }

 private:
  bool readUpTo(unsigned char* data, std::size_t length, std::size_t& filled, std::string& error) {
    while (filled < length) {
      const ssize_t n = read(m_hFile, data + filled, length - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = m_pInput->hostPath + ": cannot be read: " + reason();
        return false;
      }
      // The end of the file is no error here; the caller sees it from filled being less than
      // length.
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Not owned: the input must outlive the reader.
  const ZipInput* m_pInput = nullptr;
  int m_hFile = -1;
  std::uint64_t m_nSize = 0;
  std::uint64_t m_nDone = 0;
};

// Pieces on their way through the pool, written in the order they were cut.
class Pipeline {
 public:
  Pipeline(ArchiveFile& file, std::vector<ItemRecord>& items, DeflatePool& pool, const ZipProgress& progress)
      : m_file(file), m_aItems(items), m_pool(pool), m_progress(progress),
        m_nWindow(pool.threads() * 3) {}

  // A piece of item `item`; first: the item's first piece. Without a piece the
  // item is empty and stored.
  bool add(std::size_t item, bool first, std::shared_ptr<DeflatePiece> piece, std::string& error) {
    // The piece is shared with the pool, so its data stays alive even if the pipeline is given up
    // before the pool is done with it.
    Pending pending{item, first, piece, {}};
    if (piece) pending.done = m_pool.submit(piece);
    m_aPending.push_back(std::move(pending));
    // Bounds the memory held by waiting pieces: with 8 threads the window is 24, and queuing a
    // 25th piece writes out the oldest first.
    while (m_aPending.size() > m_nWindow) {
      if (!writeOldest(error)) return false;
    }
    return true;
  }

  // Must succeed before the directory is written, since up to a full window of pieces is still
  // queued after the last add.
  bool drain(std::string& error) {
    while (!m_aPending.empty()) {
      if (!writeOldest(error)) return false;
    }
    return true;
  }

 private:
  struct Pending {
    std::size_t item;
    bool first;
    std::shared_ptr<DeflatePiece> piece;
    std::future<void> done;
  };

  bool writeOldest(std::string& error) {
    Pending pending = std::move(m_aPending.front());
    m_aPending.pop_front();
    ItemRecord& item = m_aItems[pending.item];
    // The offset is known only now, when all earlier pieces have been written, and it must be
    // taken before the header moves it on.
    if (pending.first) {
      item.headerOffset = m_file.offset();
      if (!m_file.write(localHeader(item), error)) return false;
    }
    // An empty item ends with its header: its zero CRC and sizes are already correct, so nothing
    // is patched.
    if (!pending.piece) return true;
    // Waits for the oldest piece only. Later ones may finish earlier but stay queued, so the order
    // in the file does not depend on thread timing.
    pending.done.wait();
    DeflatePiece& piece = *pending.piece;
    if (!piece.ok) {
      error = item.name + ": cannot be compressed";
      return false;
    }
    if (!m_file.write(piece.output, error)) return false;
    // Joins the CRC of the item so far with that of this piece, using the piece's uncompressed
    // length, so the data need not be read again in sequence. The first piece joins with 0, the
    // CRC of no bytes.
    item.crc = static_cast<std::uint32_t>(
        crc32_combine(item.crc, piece.crc, static_cast<z_off_t>(piece.input.size())));
    item.compressedSize += piece.output.size();
    item.size += piece.input.size();
    // Counts over all items, not per item, and is what the progress callback receives.
    m_nDone += piece.input.size();
    if (m_progress) m_progress(m_nDone);
    // Only the last piece makes the item's totals final, so the header is patched then and not
    // before.
    return !piece.last || m_file.completeHeader(item, error);
  }

  ArchiveFile& m_file;
  std::vector<ItemRecord>& m_aItems;
  DeflatePool& m_pool;
  const ZipProgress& m_progress;
  std::size_t m_nWindow;
  std::deque<Pending> m_aPending;
  std::uint64_t m_nDone = 0;
};

bool checkName(const std::string& name, std::string& error) {
  // The name length field in the headers has 16 bits, hence the limit of 65535 bytes.
  if (name.empty() || name.size() > 0xFFFF) {
    error = name + ": not a name an archive item can carry";
    return false;
  }
  if (alsoReadsAsUtf8(name)) {
    error = name + ": its code page bytes also read as UTF-8, so no reader could tell which is meant";
    return false;
  }
  return true;
}

// Cuts one input into pieces and hands them to the pipeline.
bool addInput(Pipeline& pipeline, std::vector<ItemRecord>& items, const ZipInput& input, std::string& error) {
  if (!checkName(input.itemName, error)) return false;
  // The pipeline is given this index rather than a pointer to the record.
  const std::size_t index = items.size();
  items.push_back(ItemRecord{input.itemName, input.stamp});
  InputReader reader;
  if (!reader.open(input, error)) return false;
  if (reader.atEnd()) {
    std::vector<unsigned char> none;
    // Reads nothing, but for a host file listed as empty it still makes the check for bytes added
    // since.
    if (!reader.next(none, error)) return false;
    // Must be set before add, which may write the local header at once.
    items.back().method = kZipStored;
    return pipeline.add(index, true, nullptr, error);
  }
  std::vector<unsigned char> dictionary;
  for (bool first = true; !reader.atEnd(); first = false) {
    auto piece = std::make_shared<DeflatePiece>();
    if (!reader.next(piece->input, error)) return false;
    // The input bytes just before this piece, empty for the first. Because they come from the
    // input and not from compressed output, a piece need not wait for its predecessor to be
    // deflated.
    piece->dictionary = dictionary;
    piece->last = reader.atEnd();
    const std::size_t keep = std::min(kDictionarySize, piece->input.size());
    // Keeps the tail of this piece for the next one, or the whole piece when it is shorter. Done
    // before add, which hands the piece to the pool.
    dictionary.assign(piece->input.end() - static_cast<std::ptrdiff_t>(keep), piece->input.end());
    if (!pipeline.add(index, first, piece, error)) return false;
  }
  return true;
}

// More than 65535 items need the ZIP64 end records for their count; sizes
// and offsets always fit the classic fields.
void appendZip64End(std::vector<unsigned char>& directory, std::uint64_t count, std::uint64_t size,
                    std::uint64_t start) {
  // The ZIP64 end record starts right behind the central headers; the locator below stores this
  // offset.
  const std::uint64_t record = start + size;
  put32(directory, kZip64EndSignature);
  put32(directory, Zip64EndRecord::kSizeAfterSizeField);
  put32(directory, 0);
  put16(directory, kZipVersionZip64);
  put16(directory, kZipVersionZip64);
  put32(directory, 0);  // this disk
  put32(directory, 0);  // the directory's disk
  // The count appears twice, for this disk and for the whole archive. Each value takes 64 bits,
  // written as its low half and then its high half.
  for (std::uint64_t value : {count, count, size, start}) {
    put32(directory, value & 0xFFFFFFFFu);
    put32(directory, value >> 32);
  }
  put32(directory, kZip64LocatorSignature);
  put32(directory, 0);
  put32(directory, record & 0xFFFFFFFFu);
  put32(directory, record >> 32);
  put32(directory, 1);  // disks
}

bool writeDirectory(ArchiveFile& file, const std::vector<ItemRecord>& items, std::string& error) {
  std::vector<unsigned char> directory;
  for (const ItemRecord& item : items) appendCentralHeader(directory, item);
  // Taken before any end record is appended, so it covers the central headers alone; start is
  // likewise the offset at which they will be written.
  const std::uint64_t size = directory.size();
  const std::uint64_t start = file.offset();
  const bool zip64 = items.size() > 0xFFFF;
  if (zip64) appendZip64End(directory, items.size(), size, start);
  // With ZIP64 records present, 0xFFFF in the 16-bit count sends the reader to them: 70000 items
  // are written as 0xFFFF here and as 70000 there.
  const unsigned count = zip64 ? 0xFFFF : static_cast<unsigned>(items.size());
  put32(directory, kZipEndSignature);
  put16(directory, 0);  // this disk
  put16(directory, 0);  // the directory's disk
  put16(directory, count);
  put16(directory, count);
  put32(directory, size);
  put32(directory, start);
  put16(directory, 0);
  return file.write(directory, error);
}

}  // namespace

bool writeZip(const std::string& path, const std::vector<ZipInput>& inputs, DeflatePool& pool,
              const ZipProgress& progress, std::string& error) {
  ArchiveFile file(path);
  if (!file.create(error)) return false;
  std::vector<ItemRecord> items;
  items.reserve(inputs.size());
  Pipeline pipeline(file, items, pool, progress);
  // On a failure the pieces still in the pool finish on their own; they own their data.
  for (const ZipInput& input : inputs) {
    if (!addInput(pipeline, items, input, error)) return false;
  }
  // The order matters: drain settles every offset, CRC and size, the directory copies them, and
  // finish reports errors that appear only on closing. The first failure stops the chain and keeps
  // its error text.
  return pipeline.drain(error) && writeDirectory(file, items, error) && file.finish(error);
}

}  // namespace voxapack
