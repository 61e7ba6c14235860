/*
 * Runs raw deflate over pieces on worker threads, or on the caller's thread when there are none.
 * submit wraps a piece in a packaged task and returns its future; a worker takes the oldest task
 * under the lock, runs it unlocked, and the result lands in the shared piece. Failure shows in the
 * piece's ok, so a ready future alone does not mean success.
 */
#include "deflate_pool.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>

namespace voxapack {

namespace {

// One deflate state per thread, reset for every piece.
class Deflater {
 public:
  Deflater() { m_bReady = deflateInit2(&m_stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (m_bReady) deflateEnd(&m_stream);
  }
  bool run(DeflatePiece& piece) {
    if (!m_bReady || deflateReset(&m_stream) != Z_OK) return false;
    if (!piece.dictionary.empty() &&
        deflateSetDictionary(&m_stream, piece.dictionary.data(), static_cast<uInt>(piece.dictionary.size())) != Z_OK) {
      return false;
    }
    piece.output.resize(deflateBound(&m_stream, static_cast<uLong>(piece.input.size())) + 16);
    m_stream.next_in = piece.input.data();
    m_stream.avail_in = static_cast<uInt>(piece.input.size());
    m_stream.next_out = piece.output.data();
    m_stream.avail_out = static_cast<uInt>(piece.output.size());
    const int flush = piece.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      const int status = deflate(&m_stream, flush);
      // A sync flush is complete only when deflate returns with output space left; a full buffer
      // means more may be pending. The buffer then doubles, and next_out is set again because the
      // resize may move it.
      if (status == Z_STREAM_END || (status == Z_OK && flush == Z_SYNC_FLUSH && m_stream.avail_out > 0)) break;
      if (status != Z_OK && status != Z_BUF_ERROR) return false;
      const std::size_t used = piece.output.size() - m_stream.avail_out;
      piece.output.resize(piece.output.size() * 2);
      m_stream.next_out = piece.output.data() + used;
      m_stream.avail_out = static_cast<uInt>(piece.output.size() - used);
    }
    piece.output.resize(piece.output.size() - m_stream.avail_out);
    return true;
  }

 private:
  z_stream m_stream{};
  bool m_bReady = false;
};

}  // namespace

void deflatePiece(DeflatePiece& piece) {
  thread_local Deflater deflater;
  piece.crc = static_cast<std::uint32_t>(crc32(0, piece.input.data(), static_cast<uInt>(piece.input.size())));
  piece.ok = deflater.run(piece);
}

DeflatePool::DeflatePool(unsigned threads) {
  // hardware_concurrency may report 0, hence the floor of one. With one thread m_aThreads stays
  // empty and submit compresses inline.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // One thread compresses in the caller's own time.
  try {
    for (unsigned t = 0; t < threads && threads > 1; ++t) m_aThreads.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones started do the work.
  }
}

DeflatePool::~DeflatePool() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStopping = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_aThreads) thread.join();
}

std::future<void> DeflatePool::submit(std::shared_ptr<DeflatePiece> piece) {
  std::packaged_task<void()> task([piece] { deflatePiece(*piece); });
  // Taken before the task moves into the queue, since a moved-from task has no shared state.
  std::future<void> done = task.get_future();
  if (m_aThreads.empty()) {
    task();
    return done;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_aQueue.push_back(std::move(task));
  }
  m_wake.notify_one();
  return done;
}

void DeflatePool::work() {
  for (;;) {
    std::packaged_task<void()> task;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait(lock, [this] { return m_bStopping || !m_aQueue.empty(); });
      // Stopping alone does not end a worker: it leaves once the queue is empty as well, so tasks
      // still queued at destruction are run before join returns.
      if (m_aQueue.empty()) return;
      task = std::move(m_aQueue.front());
      m_aQueue.pop_front();
    }
    task();
  }
}

}  // namespace voxapack
