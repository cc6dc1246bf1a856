#!/usr/bin/env python3
"""Compares two folders of program renders written by the host tests (GORVANTH_PROGRAM_RENDERS, see
tests/host/HostProgramSoundTest.cpp): for each program, the largest difference of a sample between the two
and where it falls, and the largest sample, in full scale and in dB below the program's peak.

    tools/compare-renders.py <folder A> <folder B> [--all]
"""
import array
import math
import pathlib
import sys


def read(path):
    samples = array.array("f")
    samples.frombytes(path.read_bytes())
    return samples


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    show_all = "--all" in sys.argv
    if len(args) != 2:
        print(__doc__)
        return 2
    a_folder, b_folder = (pathlib.Path(a) for a in args)
    rows = []
    for a_file in sorted(a_folder.glob("program-*.f32")):
        b_file = b_folder / a_file.name
        if not b_file.exists():
            print(f"{a_file.name}: missing in {b_folder}")
            continue
        a, b = read(a_file), read(b_file)
        if len(a) != len(b):
            print(f"{a_file.name}: {len(a)} samples against {len(b)}")
            continue
        largest, at, peak = 0.0, 0, 0.0
        first = -1
        for i, (x, y) in enumerate(zip(a, b)):
            d = abs(x - y)
            peak = max(peak, abs(x))
            if d > 0 and first < 0:
                first = i
            if d > largest:
                largest, at = d, i
        rows.append((largest, a_file.name, at // 2, first // 2 if first >= 0 else -1, peak))

    rows.sort(reverse=True)
    identical = sum(1 for r in rows if r[0] == 0.0)
    print(f"{len(rows)} programs compared, {identical} identical sample for sample")
    for largest, name, frame, first, peak in rows if show_all else rows[:10]:
        db = 20 * math.log10(largest / peak) if largest > 0 and peak > 0 else float("-inf")
        print(f"{name}: largest difference {largest:.3g} at frame {frame} (first at frame {first}), "
              f"peak {peak:.3g}, {db:.1f} dB below the peak")
    return 0


if __name__ == "__main__":
    sys.exit(main())
