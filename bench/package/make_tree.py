#!/usr/bin/env python3
"""Writes the benchmark's source tree: about 2000 files in nested
directories, half random bytes and half text-like (compressible) bytes,
adding up to the requested size."""
import os
import random
import sys

root, total_mib, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20141020)
words = ["power", "mains", "battery", "shutdown", "delay", "alert", "device",
         "server", "voltage", "restored", "minutes", "load", "event", "host"]
corpus = " ".join(rng.choice(words) + str(rng.randrange(100)) for _ in range(400000)).encode()
mean = total_mib * 1024 * 1024 // files
for i in range(files):
    d = os.path.join(root, "group%02d" % (i % 16), "part%d" % (i % 5))
    os.makedirs(d, exist_ok=True)
    size = rng.randrange(mean // 4, mean * 7 // 4)
    if i % 2:
        data = os.urandom(size)
    else:
        start = rng.randrange(0, len(corpus) - 1)
        data = (corpus[start:] + corpus)[:size]
        while len(data) < size:
            data += corpus[:size - len(data)]
    with open(os.path.join(d, "file%04d.%s" % (i, "bin" if i % 2 else "log")), "wb") as f:
        f.write(data)
