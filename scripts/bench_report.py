#!/usr/bin/env python3
"""Turns Google Benchmark JSON from rmat_bench into OUT_DIR/benchmarks.md and, when gnuplot is
installed, OUT_DIR/benchmarks.png (product and transpose against n) and
OUT_DIR/benchmarks-threads.png (speed-up against the thread count).

It also rewrites the summary between the bench markers of the README.md in OUT_DIR's parent,
when there is one with the markers: bench.sh passes docs, so the project's README follows the
run. For a trial, pass a directory whose parent holds no README.md (build/bench-smoke,
/tmp/report): the script says on stderr which README it rewrote, if any.

The section that scripts/bench-blas.sh writes into OUT_DIR/benchmarks.md (between its
blas-face markers) is kept as it was.

Partial runs (a filter, no repetitions) are fine: what was not run is left blank or called
"not measured".

Usage: bench_report.py BENCHMARKS.json OUT_DIR"""
import sys
from pathlib import Path

from benchreport.load import load
from benchreport.plots import pictures
from benchreport.readme import update_readme
from benchreport.sections import kept_sections, machines_section, report


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    context, results, skipped = load(sys.argv[1])
    out_dir = Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    drawn = pictures(results, context, out_dir)
    previous = out_dir / "benchmarks.md"
    previous_text = previous.read_text() if previous.is_file() else ""
    machines = machines_section(results, context, previous_text)
    text = report(context, results, skipped, drawn, machines + kept_sections(previous_text))
    (out_dir / "benchmarks.md").write_text(text)
    update_readme(out_dir.parent / "README.md", results, context, out_dir)
    print(text)


if __name__ == "__main__":
    main()
