#!/usr/bin/python3
"""Writes the frame-remnant job of the benchmarks into DIR: sheets.dat (a 3000 x 1500 frame with a
60 band, count 5, before 200 plain 3000 x 1500 plates) and parts.dat (KINDS rectangles of 100 to
700 by 80 to 400, each of count COUNT, in rotation modes drawn at random with a fixed seed).

    frame_remnant.py DSET_DIR DIR KINDS COUNT      (DSET_DIR: the folder of dset.py)
"""
import os
import random
import sys

sys.path.insert(0, sys.argv[1])
import dset  # noqa: E402

d, kinds, count = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
plate = [(0, 0), (3000, 0), (3000, 1500), (0, 1500)]
hole = [(60, 60), (60, 1440), (2940, 1440), (2940, 60)]
dset.write_set(os.path.join(d, "sheets.dat"), "SHEETS", [
    {"name": "FRAME", "kusu": 5, "stopka": 0, "contours": [hole, plate]},
    {"name": "PLATE", "kusu": 200, "stopka": 0, "contours": [plate]}], tab=(3000, 1500))
rng = random.Random(7)
parts = []
for k in range(kinds):
    w, h = rng.randint(100, 700), rng.randint(80, 400)
    parts.append({"name": "K%d" % k, "kusu": count, "stopka": rng.choice([0, 0, 1, 2, 3]),
                  "contours": [[(0, 0), (w, 0), (w, h), (0, h)]]})
dset.write_set(os.path.join(d, "parts.dat"), "PARTS", parts)
