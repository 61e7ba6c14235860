// Deflate on every processor with a result that depends only on the data.
//
// Data is cut into pieces of kPieceSize bytes. Each piece is compressed on its
// own (raw deflate, level 6), primed with the 32 KiB of data before it, and
// ends on a byte boundary (a sync flush) unless it is the last one of its item,
// which finishes the stream. The pieces joined in order are one deflate stream
// that any inflater reads, and the bytes are the same whatever the number of
// threads and whatever order they finish in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace voxapack {

constexpr std::size_t kPieceSize = 1 << 20;
constexpr std::size_t kDictionarySize = 32 << 10;

// One piece: the data before it (up to kDictionarySize bytes) and its own.
struct DeflatePiece {
  std::vector<unsigned char> dictionary;
  std::vector<unsigned char> input;
  bool last = false;
  // Filled by the pool.
  std::vector<unsigned char> output;
  std::uint32_t crc = 0;  // CRC-32 of input alone
  bool ok = false;
};

class DeflatePool {
 public:
  // threads 0: one per processor.
  explicit DeflatePool(unsigned threads);
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;
  ~DeflatePool();

  unsigned threads() const { return m_aThreads.empty() ? 1u : static_cast<unsigned>(m_aThreads.size()); }

  // Queues the piece; the future is ready once it is compressed. With no
  // worker thread the piece is compressed here and now.
  std::future<void> submit(std::shared_ptr<DeflatePiece> piece);

 private:
  void work();

  std::vector<std::thread> m_aThreads;
  std::deque<std::packaged_task<void()>> m_aQueue;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_bStopping = false;
};

// Compresses one piece (what the pool runs).
void deflatePiece(DeflatePiece& piece);

}  // namespace voxapack
