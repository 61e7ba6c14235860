#include "sha256.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Shared by both compressors; the vector one loads four consecutive constants at a time, so order
// and packing matter.
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// bits must be 1 to 31, as 0 would shift by 32, which is undefined; the callers here use 2 to 25.
uint32_t rotateRight(uint32_t value, unsigned bits) { return (value >> bits) | (value << (32 - bits)); }

void compressPortable(uint32_t* state, const unsigned char* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Words are big-endian: bytes 61 62 63 80 become 0x61626380. The casts keep the shift by 24
    // out of signed int.
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
           uint32_t(block[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    // Both sums need the old a to h, so they are taken before the variables move down. The moves
    // then run from h upwards, each value being copied before it is overwritten.
    const uint32_t t1 = h + (rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25)) + ((e & f) ^ (~e & g)) +
                        kRound[i] + w[i];
    const uint32_t t2 = (rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#if defined(__i386__) || defined(__x86_64__)
// The SHA extensions keep the state as the halves ABEF and CDGH and do two
// rounds per instruction; the message schedule takes two more per 4 words.
// A 32-bit Windows thread's stack is only 4-byte aligned: realign it for the
// 16-byte values kept there.
__attribute__((target("sha,sse4.1"), force_align_arg_pointer)) void compressWithExtensions(uint32_t* state, const unsigned char* blocks,
                                                                     std::size_t count) {
  // Reverses the bytes within each 32-bit lane, giving the same big-endian words as the portable
  // code.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // From the lowest lane up, the shuffles give b,a,d,c and h,g,f,e. The align and blend below
  // regroup them as f,e,b,a and h,g,d,c, the order the round instruction expects.
  const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i words[4];
    // Each group is four rounds, and words is a ring of the last 16 schedule words. From group 4
    // on, current still holds the words from 16 back until it is overwritten.
    for (int group = 0; group < 16; ++group) {
      __m128i& current = words[group % 4];
      if (group < 4) {
        current = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * group)), byteSwap);
      } else {
        const __m128i& previous = words[(group + 3) % 4];
        // Joins the two preceding groups one word along, giving the words seven back: for group 4,
        // which makes words 16 to 19, these are words 9 to 12.
        const __m128i sevenBack = _mm_alignr_epi8(previous, words[(group + 2) % 4], 4);
        current = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(current, words[(group + 1) % 4]), sevenBack), previous);
      }
      __m128i message = _mm_add_epi32(current, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      // Two rounds turn the old ABEF into the new CDGH, so the result goes into cdgh and the
      // variables swap roles; the second call swaps them back. The instruction reads only the two
      // low lanes of message, hence the shuffle between the calls.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  // Undoes the regrouping, so the state is stored as a to h again.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// SSSE3 is tested as well because the byte shuffle and align instructions come from it.
bool processorHasExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSE4_1) || !(ecx & bit_SSSE3)) return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA);
}
#endif

}  // namespace

Sha256::Sha256(bool useProcessorExtensions)
    : m_bExtensions(false),
      m_aState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {
#if defined(__i386__) || defined(__x86_64__)
  // Asked per digest: the question costs far less than a block, and needs no guarded static.
  m_bExtensions = useProcessorExtensions && processorHasExtensions();
#else
  (void)useProcessorExtensions;
#endif
}

void Sha256::compress(const unsigned char* blocks, std::size_t count) {
#if defined(__i386__) || defined(__x86_64__)
  if (m_bExtensions) {
    compressWithExtensions(m_aState, blocks, count);
    return;
  }
#endif
  for (; count > 0; --count, blocks += 64) compressPortable(m_aState, blocks);
}

// Between calls m_nBlockUsed stays below 64. With 10 bytes held and 200 arriving, 54 complete the
// held block, 128 are compressed straight from the caller's memory and 18 are kept.
void Sha256::update(const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  m_nTotal += size;
  if (m_nBlockUsed > 0) {
    const std::size_t take = size < 64 - m_nBlockUsed ? size : 64 - m_nBlockUsed;
    std::memcpy(m_aBlock + m_nBlockUsed, bytes, take);
    m_nBlockUsed += take;
    bytes += take;
    size -= take;
    if (m_nBlockUsed < 64) return;
    compress(m_aBlock, 1);
    m_nBlockUsed = 0;
  }
  const std::size_t blocks = size / 64;
  compress(bytes, blocks);
  bytes += blocks * 64;
  size -= blocks * 64;
  std::memcpy(m_aBlock, bytes, size);
  m_nBlockUsed = size;
}

void Sha256::finish(unsigned char digest[32]) {
  // Taken before padding, because the update calls below also add to m_nTotal.
  const uint64_t bits = m_nTotal * 8;
  const unsigned char pad = 0x80;
  // Padding ends at offset 56 so the length fills the block and triggers the last compress. A
  // 3-byte message needs 52 zeros; a 60-byte one runs over into a second block.
  update(&pad, 1);
  const unsigned char zero = 0;
  while (m_nBlockUsed != 56) update(&zero, 1);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(length, 8);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(m_aState[i] >> (24 - 8 * j));
  }
}

std::string sha256Hex(const void* data, std::size_t size) {
  Sha256 hash;
  hash.update(data, size);
  unsigned char digest[32];
  hash.finish(digest);
  return digestHex(digest);
}

std::string digestHex(const unsigned char digest[32]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) {
    const unsigned char byte = digest[i];
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}
