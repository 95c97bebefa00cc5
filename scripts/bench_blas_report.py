#!/usr/bin/env python3
"""Turns the runs of scripts/bench-blas.sh (RUN_DIR: gemm-LIBRARY-THREADS-ROUND-CASE.json,
dgesv- and numpy-LIBRARY-THREADS-ROUND.json) into RUN_DIR/blas.md and RUN_DIR/blas.json,
medians of the rounds, and puts the Markdown, as the section between the blas-face markers,
into BENCHMARKS_MD (replaced where it is, else added at the end).

Usage: bench_blas_report.py RUN_DIR BENCHMARKS_MD COMMIT PACKAGE_VERSIONS"""
import json
import re
import statistics
import sys
from collections import defaultdict
from pathlib import Path

from benchreport.sections import KEPT_SECTIONS
from benchreport.tables import rate_text, ratio_text, table

BEGIN, END = KEPT_SECTIONS[0]
LIBRARIES = ("face", "openblas")
RUN_FILE = re.compile(r"(gemm|dgesv|numpy)-(face|openblas)-(all|\d+)-(\d+)(?:-\d+)?\.json$")
SHAPES = {"NN": "N N", "TN": "T N", "NT": "N T", "TT": "T T"}
NUMPY_CASE = "numpy a @ b"
DGESV_CASE = "dgesv"


def case_label(name):
    """The table's label for a benchmark name such as Gemm/NN/m:16/n:16/k:16/real_time."""
    parts = name.split("/")
    if parts[0] == "Dgesv":
        n = parts[1].split(":")[1]
        return (f"dgesv, n = {n}, one right-hand side: reference LAPACK over the face / "
                "OpenBLAS's LAPACK")
    shape = parts[1]
    m, n, k = (int(p.split(":")[1]) for p in parts[2:5])
    if shape in SHAPES:
        return f"{SHAPES[shape]}, n = {n}" if m == n == k else f"{SHAPES[shape]}, {m} x {n} x {k}"
    if shape == "RankUpdate":
        return f"rank-{k} update of LAPACK's LU: m = n = {m}, k = {k}, alpha = -1, beta = 1"
    if shape == "Skinny":
        return f"skinny: m = n = {m}, k = {k}"
    return name


def load(run_dir):
    """({case label: {(library, threads): [GFLOP/s per round]}} in the order the cases ran,
    {library: context of its first gemm run}, every run's context, {library: numpy run}, the
    rounds)."""
    rates = defaultdict(lambda: defaultdict(list))
    contexts, all_contexts, numpy_runs, rounds = {}, [], {}, set()
    # Numbers as numbers, so that the cases come in the order they ran (2 before 10).
    def ran(path):
        return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", path.name)]
    for path in sorted(Path(run_dir).iterdir(), key=ran):
        match = RUN_FILE.match(path.name)
        if not match:
            continue
        kind, library, threads, round_ = match.groups()
        rounds.add(int(round_))
        data = json.loads(path.read_text())
        if kind == "numpy":
            found = " ".join(data.get("libraries", []))
            if (library == "face") != ("rmatblas" in found):
                sys.exit(f"{path}: numpy ran over {found or 'no BLAS recorded'}")
            numpy_runs.setdefault(library, data)
            label = f"{NUMPY_CASE}, n = {data['n']} (cblas_dgemm, row-major)"
            rates[label][library, threads].append(2.0 * data["n"] ** 3 / data["seconds"] * 1e-9)
            continue
        context = data.get("context", {})
        check_library(path, library, context)
        all_contexts.append(context)
        if kind == "gemm":
            contexts.setdefault(library, context)
        for bench in data.get("benchmarks", []):
            if bench.get("error_occurred") or bench.get("run_type", "iteration") != "iteration":
                continue
            rates[case_label(bench["name"])][library, threads].append(bench["GFLOP"])
    # The gemm cases as they ran, then numpy's product, then dgesv.
    def rank(label):
        return 2 if label.startswith(DGESV_CASE) else 1 if label.startswith(NUMPY_CASE) else 0
    order = sorted(rates, key=rank)
    return ({label: rates[label] for label in order}, contexts, all_contexts, numpy_runs,
            sorted(rounds))


def check_library(path, library, context):
    """A face run whose dgemm_ came from elsewhere (or the other way round) measured the wrong
    library: stop rather than report it."""
    where = context.get("library of dgemm_", "")
    if (library == "face") != ("rmatblas" in where):
        sys.exit(f"{path}: dgemm_ came from {where or 'nowhere recorded'}, not the "
                 f"{'face' if library == 'face' else 'OpenBLAS'}")


def median(values):
    return statistics.median(values) if values else None


def spread_text(values):
    """The median, and the lowest to the highest of the rounds where they differ."""
    if not values:
        return ""
    low, high = rate_text(min(values)), rate_text(max(values))
    middle = rate_text(median(values))
    return middle if low == high else f"{middle} ({low}–{high})"


def section(rates, contexts, all_contexts, numpy_runs, rounds, commit, versions):
    face, openblas = contexts.get("face", {}), contexts.get("openblas", {})
    cpus = face.get("num_cpus", openblas.get("num_cpus", "?"))
    run = face.get("date", "")[:10]
    loads = [c["load_avg"][0] for c in all_contexts if c.get("load_avg")]
    load_text = (f" The 1-minute load average as the runs started: {min(loads):.1f} to "
                 f"{max(loads):.1f}." if loads else "")
    lines = [BEGIN, "## The BLAS face: dgemm against OpenBLAS", "",
             "Written by `scripts/bench-blas.sh`; `scripts/bench.sh` keeps this section as it "
             "is.", "",
             f"- Machine: {face.get('cpu_model', 'unknown CPU')}, {cpus} CPUs; all threads = "
             f"{cpus}, and one" + (f"; run {run}." if run else ".") + load_text,
             f"- Compiler: {face.get('compiler', 'unknown')}, Release, for the face and the "
             "benchmark programs.",
             f"- The face: `librmatblas.so.1` at commit {commit}, preloaded into programs linked "
             "with `-lblas -llapack` over reference BLAS and LAPACK, so that no OpenBLAS is in "
             "its process; one thread is `RMAT_NUM_THREADS=1`.",
             f"- OpenBLAS: {openblas.get('openblas', 'not recorded')}, kernel "
             f"{openblas.get('openblas_kernel', 'not recorded')}, its own `libblas.so.3` and "
             "`liblapack.so.3` (openblas-pthread) on the library path; one thread is "
             "`OPENBLAS_NUM_THREADS=1`.",
             f"- numpy {numpy_runs.get('face', {}).get('numpy', '?')} with Debian's "
             "`/usr/bin/python3`." + (f" Packages: {versions.strip().rstrip(';')}."
                                      if versions.strip() else ""),
             "- Hot memory: the operands are allocated and touched once, then one untimed call "
             "lets each library set up its buffers and threads; every timed call writes the same "
             "C. numpy's product returns a new array each time, as `a @ b` does.",
             f"- Each figure is the median of {len(rounds)} round"
             f"{'s' if len(rounds) > 1 else ''}; a round runs each library in a "
             "process of its own, one after the other, and the next round swaps their order. "
             "Wall-clock time; GFLOP/s = 2mnk / time (dgesv: (2/3 n³ + 2n²) / time). "
             "In brackets, the lowest and the highest of the rounds. face / OpenBLAS divides the "
             "two medians: above 1 the face is faster.", ""]
    columns = [f"face, {cpus} threads", f"OpenBLAS, {cpus} threads", "face / OpenBLAS",
               "face, 1 thread", "OpenBLAS, 1 thread", "face / OpenBLAS"]
    rows = []
    for label, by_run in rates.items():
        cells = []
        for threads in ("all", "1"):
            a, b = median(by_run.get(("face", threads))), median(by_run.get(("openblas", threads)))
            cells += [spread_text(by_run.get(("face", threads))),
                      spread_text(by_run.get(("openblas", threads))),
                      ratio_text(a / b if a and b else None)]
        rows.append((label, cells))
    lines += table("case (GFLOP/s)", columns, rows)
    if loads and max(loads) >= 1.0:
        lines += [f"Other work shared the machine during these runs (load average up to "
                  f"{max(loads):.1f} on {cpus} CPUs): the {cpus}-thread figures moved the most "
                  "from round to round, as their brackets show, and their ratios are rougher "
                  "than the one-thread ones.", ""]
    lines += ["dgesv over the face runs reference LAPACK's own code around the products: its "
              "panel factorisation, row swaps and triangular solves (reference `dtrsm`) on one "
              "thread, with reference BLAS's arithmetic; OpenBLAS's dgesv is its own, threaded "
              "throughout.", "", END]
    return lines


def as_json(rates, contexts, rounds, commit):
    cases = []
    for label, by_run in rates.items():
        cases.append({"case": label, "rounds": {f"{library}, {threads} threads": values
                                                for (library, threads), values in by_run.items()},
                      "medians": {f"{library}, {threads} threads": median(values)
                                  for (library, threads), values in by_run.items()}})
    return {"commit": commit, "rounds": len(rounds), "contexts": contexts, "cases": cases}


def put_section(path, lines):
    text = path.read_text() if path.is_file() else ""
    block = "\n".join(lines)
    if BEGIN in text and END in text.split(BEGIN, 1)[1]:
        head, rest = text.split(BEGIN, 1)
        text = head + block + rest.split(END, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    path.write_text(text)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    run_dir, docs, commit, versions = Path(sys.argv[1]), Path(sys.argv[2]), *sys.argv[3:]
    rates, contexts, all_contexts, numpy_runs, rounds = load(run_dir)
    if not rates:
        sys.exit(f"{run_dir}: no runs")
    lines = section(rates, contexts, all_contexts, numpy_runs, rounds, commit, versions)
    (run_dir / "blas.md").write_text("\n".join(lines) + "\n")
    (run_dir / "blas.json").write_text(json.dumps(as_json(rates, contexts, rounds, commit),
                                                  indent=1) + "\n")
    put_section(docs, lines)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
