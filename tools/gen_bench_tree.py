#!/usr/bin/env python3
"""Writes a benchmark source tree: COUNT files of SIZE bytes in FOLDERS folders,
alternately random (incompressible) and text-like (compressible), the same for
the same SEED.

usage: gen_bench_tree.py ROOT COUNT SIZE FOLDERS SEED
"""
import os
import random
import sys


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip())
    root = sys.argv[1]
    count, size, folders, seed = (int(a) for a in sys.argv[2:])
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(500)]
    for i in range(count):
        folder = os.path.join(root, f"folder{i % folders:02d}")
        os.makedirs(folder, exist_ok=True)
        if i % 2:
            data = rng.randbytes(size)
        else:
            text = bytearray()
            while len(text) < size:
                text += b" ".join(rng.choice(words) for _ in range(12)) + b"\r\n"
            data = bytes(text[:size])
        with open(os.path.join(folder, f"file{i:04d}.{'bin' if i % 2 else 'txt'}"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
