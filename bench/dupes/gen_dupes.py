#!/usr/bin/env python3
"""Generates a reproducible tree for the duplicate benchmarks.

Two kinds of tree (--kind):

big (the default): the same seed always gives the same folders, names and
bytes:
- groups of two to fifty byte-for-byte copies, of sizes from 1 KB to 40 MB,
  spread over the folders;
- beside many groups, files of the same size but other content: random,
  differing from the copies only in their last one to three bytes, or only
  in their first block;
- unique files of every size, and small files below 1000 bytes, some of
  them identical;
- hard links to some of the copies and of the unique files.

small: many small files, about 10,000 of 1 to 300 KB (times --scale) in
500 folders: about 4,000 copies in groups of 2 to 20, and 6,000 decoys of
the sizes of the groups. Most decoys (85 %) are other bytes throughout, as
files that merely share a size are; the others differ from their group in
one byte only: the first, the last of the first 4 KB, the first or the last
of a later 256 KB block, or the file's last.

A stamp file beside the tree (TREE.stamp) records the parameters; when it
matches, nothing is done.

Usage: gen_dupes.py TREE [--kind big|small] [--seed N] [--scale F]
"""

import argparse
import json
import os
import random
import shutil
import sys
import time

VERSION = 2
SMALL_VERSION = 3
WORDS = ["bericht", "foto", "urlaub", "projekt", "daten", "backup", "archiv", "musik", "video",
         "scan", "kopie", "entwurf", "Übersicht", "größe", "straße", "vorlage"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tree")
    ap.add_argument("--seed", type=int, default=20261210)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--kind", choices=["big", "small"], default="big")
    a = ap.parse_args()
    stamp = a.tree + ".stamp"
    params = {"version": VERSION, "seed": a.seed, "scale": a.scale}
    if a.kind != "big":
        params["kind"] = a.kind
        params["version"] = SMALL_VERSION
    if os.path.isdir(a.tree) and os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == params:
                return
    if os.path.exists(a.tree):
        shutil.rmtree(a.tree)
    t0 = time.time()
    if a.kind == "small":
        files, total, nfolders = many_small(a)
    else:
        files, total, nfolders = big(a)
    with open(stamp, "w") as f:
        json.dump(params, f)
    print(f"gen_dupes: {files} files, {total / 1e9:.2f} GB in {nfolders} folders, "
          f"{time.time() - t0:.1f} s", file=sys.stderr)


def make_folders(rng, root, count):
    folders = [""]
    for i in range(count):
        parent = rng.choice(folders)
        folders.append(os.path.join(parent, f"{rng.choice(WORDS)}_{i}"))
    for f in folders:
        os.makedirs(os.path.join(root, f), exist_ok=True)
    return folders


def placer(rng, root, folders):
    used = set()
    counter = [0]

    def place(ext=".bin"):
        while True:
            counter[0] += 1
            p = os.path.join(root, rng.choice(folders), f"{rng.choice(WORDS)}_{counter[0]}{ext}")
            if p not in used:
                used.add(p)
                return p
    return place


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def flip(data, at):
    return data[:at] + bytes([(data[at] + 1) & 0xFF]) + data[at + 1:]


def many_small(a):
    rng = random.Random(a.seed)
    folders = make_folders(rng, a.tree, int(500 * a.scale))
    place = placer(rng, a.tree, folders)
    total = files = 0
    groups = []
    copies = 0
    while copies < int(4000 * a.scale):
        size = rng.randrange(1000, 300 * 1024 + 1)
        data = rng.randbytes(size)
        count = rng.randrange(2, 21)
        groups.append(data)
        for _ in range(count):
            write(place(), data)
            copies += 1
            total += size
    files += copies
    # Each decoy has the size of a group and differs from it in one place.
    block, large = 4096, 256 * 1024
    for _ in range(int(6000 * a.scale)):
        data = rng.choice(groups)
        size = len(data)
        places = [0, min(size, block) - 1, size - 1]
        if size > block:
            places.append(block)
            places.append(min(size, block + large) - 1)
        if rng.random() < 0.85:
            d = rng.randbytes(size)
        else:
            d = flip(data, rng.choice(places))
        write(place(), d)
        total += size
        files += 1
    return files, total, len(folders)


def big(a):
    rng = random.Random(a.seed)
    folders = make_folders(rng, a.tree, int(800 * a.scale))
    place = placer(rng, a.tree, folders)
    total = 0
    files = 0
    copies = []
    n_groups = int(700 * a.scale)
    for g in range(n_groups):
        r = rng.random()
        if r < 0.02:
            size = rng.randrange(10 << 20, 40 << 20)
            count = rng.randrange(2, 4)
        elif r < 0.2:
            size = rng.randrange(256 << 10, 4 << 20)
            count = rng.randrange(2, 8)
        else:
            size = rng.randrange(1000, 256 << 10)
            count = rng.randrange(2, 51) if rng.random() < 0.3 else rng.randrange(2, 6)
        data = rng.randbytes(size)
        for _ in range(count):
            p = place()
            write(p, data)
            copies.append(p)
            total += size
            files += 1
        # Decoys of the same size.
        if rng.random() < 0.6:
            for _ in range(rng.randrange(1, 6)):
                kind = rng.random()
                if kind < 0.35:
                    d = rng.randbytes(size)
                elif kind < 0.7:
                    k = rng.randrange(1, 4)
                    d = data[:-k] + bytes((b + 1) & 0xFF for b in data[-k:])
                else:
                    k = min(size, 4096)
                    d = rng.randbytes(k) + data[k:]
                write(place(), d)
                total += size
                files += 1
    # Unique files of all sizes, and small ones.
    for i in range(int(11000 * a.scale)):
        size = int(rng.expovariate(1 / 40000)) + 1
        write(place(".dat"), rng.randbytes(size))
        total += size
        files += 1
    small = [rng.randbytes(rng.randrange(1, 1000)) for _ in range(200)]
    for i in range(int(2000 * a.scale)):
        d = rng.choice(small) if rng.random() < 0.5 else rng.randbytes(rng.randrange(0, 1000))
        write(place(".txt"), d)
        total += len(d)
        files += 1
    # Hard links.
    for i in range(int(300 * a.scale)):
        src = rng.choice(copies)
        os.link(src, place(".lnk"))
        files += 1
    return files, total, len(folders)


if __name__ == "__main__":
    main()
