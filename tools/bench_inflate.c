/* bench_inflate FILE: inflates FILE (raw deflate data) five times into a 1 MiB
   buffer with a CRC-32 over the output, as the archive service does, and prints
   the bytes and the best time in milliseconds. Built by tools/bench-inflate.sh
   against each inflater it compares. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

int main(int argc, char** argv) {
  enum { kOut = 1 << 20, kRuns = 5 };
  FILE* file;
  long size;
  unsigned char *in, *out;
  LARGE_INTEGER frequency, start, end;
  double best = 1e30;
  unsigned long total = 0, crc = 0;
  int run;
  if (argc != 2 || !(file = fopen(argv[1], "rb"))) {
    fprintf(stderr, "usage: bench_inflate FILE (raw deflate data)\n");
    return 2;
  }
  fseek(file, 0, SEEK_END);
  size = ftell(file);
  fseek(file, 0, SEEK_SET);
  in = malloc((size_t)size);
  out = malloc(kOut);
  if (!in || !out || fread(in, 1, (size_t)size, file) != (size_t)size) {
    fprintf(stderr, "bench_inflate: cannot read %s\n", argv[1]);
    return 1;
  }
  fclose(file);
  QueryPerformanceFrequency(&frequency);
  for (run = 0; run < kRuns; ++run) {
    z_stream stream = {0};
    int status;
    double ms;
    QueryPerformanceCounter(&start);
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return 1;
    stream.next_in = in;
    stream.avail_in = (uInt)size;
    total = 0;
    crc = 0;
    do {
      stream.next_out = out;
      stream.avail_out = kOut;
      status = inflate(&stream, Z_NO_FLUSH);
      crc = crc32(crc, out, kOut - stream.avail_out);
      total += kOut - stream.avail_out;
    } while (status == Z_OK);
    inflateEnd(&stream);
    QueryPerformanceCounter(&end);
    if (status != Z_STREAM_END) {
      fprintf(stderr, "bench_inflate: inflate ended with %d\n", status);
      return 1;
    }
    ms = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
    if (ms < best) best = ms;
  }
  printf("%lu %08lx %.1f\n", total, crc, best);
  return 0;
}
