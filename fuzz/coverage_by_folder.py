#!/usr/bin/env python3
"""Line coverage of the back end by source folder, after a fuzz target has replayed a corpus.

Usage: fuzz/coverage_by_folder.py BUILD_DIR TARGET CORPUS_DIR [FILE...]

BUILD_DIR is a fuzz build made with gcov counters, for example:
    cmake -S . -B build-cov -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMBRILANE_FUZZ=ON \\
          -DOMBRILANE_GUI=OFF -DOMBRILANE_BENCH=OFF -DOMBRILANE_TESTS=OFF \\
          -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_C_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage
    cmake --build build-cov --target conversion_fuzz
The earlier counters are cleared, TARGET runs every input of CORPUS_DIR once, and the lines
run are counted per folder of backend/src (a line of a header counts once, whichever
translation unit ran it). Each FILE named after the corpus (e.g. resample.cpp) gets a line
of its own.
"""
import json
import os
import subprocess
import sys
import tempfile
from collections import defaultdict


def main() -> int:
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    build, target, corpus = os.path.abspath(sys.argv[1]), sys.argv[2], os.path.abspath(sys.argv[3])
    files_of_interest = sys.argv[4:]
    for root, _, names in os.walk(build):
        for name in names:
            if name.endswith(".gcda"):
                os.remove(os.path.join(root, name))

    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, TMPDIR=scratch, ASAN_OPTIONS="detect_leaks=0")
        subprocess.run([os.path.join(build, "fuzz", target), "-runs=0", "-close_fd_mask=3", corpus],
                       cwd=scratch, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    source_root = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "backend", "src")
    lines = defaultdict(int)  # (file, line) -> count
    for root, _, names in os.walk(build):
        for name in names:
            if not name.endswith(".gcda"):
                continue
            report = subprocess.run(["gcov", "--json-format", "--stdout", os.path.join(root, name)],
                                    cwd=root, check=True, capture_output=True, text=True).stdout
            for document in report.splitlines():
                for entry in json.loads(document)["files"]:
                    path = os.path.realpath(os.path.join(root, entry["file"]))
                    if not path.startswith(source_root + os.sep):
                        continue
                    for line in entry["lines"]:
                        key = (path, line["line_number"])
                        lines[key] = max(lines[key], line["count"])

    by_folder = defaultdict(lambda: [0, 0])
    by_file = defaultdict(lambda: [0, 0])
    for (path, _), count in lines.items():
        relative = os.path.relpath(path, source_root)
        folder = relative.split(os.sep)[0]
        for table, key in ((by_folder, folder), (by_file, os.path.basename(relative))):
            table[key][0] += count > 0
            table[key][1] += 1
    total = [sum(v[0] for v in by_folder.values()), sum(v[1] for v in by_folder.values())]
    print(f"{'folder':<24}{'lines run':>12}{'of':>8}{'share':>9}")
    for name, (run, of) in sorted(by_folder.items()) + [("all of backend/src", total)]:
        print(f"{name:<24}{run:>12}{of:>8}{100 * run / of:>8.1f}%")
    for name in files_of_interest:
        run, of = by_file.get(name, (0, 0))
        share = f"{100 * run / of:.1f}%" if of else "-"
        print(f"{name:<24}{run:>12}{of:>8}{share:>9}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
