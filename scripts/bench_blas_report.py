#!/usr/bin/env python3
"""Turns the runs of scripts/bench-blas.sh (RUN_DIR: blas- and lapack-LIBRARY-THREADS-ROUND-CASE
.json, numpy-LIBRARY-THREADS-ROUND.json) into RUN_DIR/blas.md and RUN_DIR/blas.json, medians
of the rounds, and puts the Markdown, as the section between the blas-face markers, into
BENCHMARKS_MD (replaced where it is, else added at the end).

Usage: bench_blas_report.py RUN_DIR BENCHMARKS_MD COMMIT PACKAGE_VERSIONS
(BENCH_NOTE, where set, is a sentence about the machine's state to print beside the figures.)"""
import json
import os
import re
import statistics
import sys
from collections import defaultdict
from pathlib import Path

from benchreport.sections import KEPT_SECTIONS
from benchreport.tables import rate_text, ratio_text, table

BEGIN, END = KEPT_SECTIONS[0]
LIBRARIES = ("face", "openblas")
# "reference": reference LAPACK over OpenBLAS's BLAS, LAPACK's cases on all threads only: what
# any BLAS under reference LAPACK's own code comes to, beside OpenBLAS's LAPACK.
RUN_FILE = re.compile(
    r"(blas|lapack|numpy)-(face|openblas|reference)-(all|\d+)-(\d+)(?:-\d+)?\.json$")
SHAPES = {"NN": "N N", "TN": "T N", "NT": "N T", "TT": "T T"}

# The groups of the report, in order: (key, heading, unit of the rates, their target).
GROUPS = [
    ("gemm", "dgemm", "GFLOP/s", "reported"),
    ("level3", "The other level-3 routines", "GFLOP/s",
     "at least 0.9 of OpenBLAS from n = 256"),
    ("level2", "dgemv and dger", "GB/s of the matrix",
     "at least 0.9 of OpenBLAS out of cache (n = 4000); in cache (n = 500) reported"),
    ("level1", "Level 1", "GB/s", "reported, against OpenBLAS and the memory bound"),
    ("lapack", "Reference LAPACK over the face against OpenBLAS's LAPACK", "GFLOP/s",
     "all threads: dgetrf and dpotrf at least 0.75, dgeqrf at least 0.9; dsyevd and dgesv "
     "reported"),
    ("numpy", "numpy", "ms a call; lower is better", "reported"),
]

# Benchmark name prefix: (group, routine whose library the run records).
ROUTINES = {
    "Gemm": ("gemm", "dgemm_"), "Syrk": ("level3", "dsyrk_"), "Syr2k": ("level3", "dsyr2k_"),
    "Symm": ("level3", "dsymm_"), "Trmm": ("level3", "dtrmm_"), "Trsm": ("level3", "dtrsm_"),
    "Gemv": ("level2", "dgemv_"), "Ger": ("level2", "dger_"), "Ddot": ("level1", "ddot_"),
    "Daxpy": ("level1", "daxpy_"), "Dnrm2": ("level1", "dnrm2_"), "Dasum": ("level1", "dasum_"),
    "Dscal": ("level1", "dscal_"), "Dcopy": ("level1", "dcopy_"),
    "Idamax": ("level1", "idamax_"), "Dgesv": ("lapack", "dgesv_"),
    "Dgetrf": ("lapack", "dgetrf_"), "Dpotrf": ("lapack", "dpotrf_"),
    "Dgeqrf": ("lapack", "dgeqrf_"), "Dsyevd": ("lapack", "dsyevd_"),
}
# The bytes each level-1 call moves, in vectors of n doubles.
LEVEL1_BYTES = {"Ddot": "2n", "Daxpy": "3n", "Dnrm2": "n", "Dasum": "n", "Dscal": "2n",
                "Dcopy": "2n", "Idamax": "n"}
LAPACK_TARGETS = {"Dgetrf": 0.75, "Dpotrf": 0.75, "Dgeqrf": 0.9}
NUMPY_LABELS = {"matmul": "a @ b (cblas_dgemm, row-major)", "solve": "solve(a, v)",
                "cholesky": "cholesky", "qr": "qr (reduced)"}


class Case:
    """One row: its rates (or times) per (library, threads), and what the face's run found."""

    def __init__(self, group, label, target, lower_is_better=False):
        self.group, self.label, self.target = group, label, target
        self.lower_is_better = lower_is_better
        self.values = defaultdict(list)
        self.copies = defaultdict(list)
        self.skipped = {}
        self.fell_through = None

    def ratio(self, threads):
        """face / OpenBLAS as speeds: above 1 the face is faster."""
        a = median(self.values.get(("face", threads)))
        b = median(self.values.get(("openblas", threads)))
        if not (a and b):
            return None
        return b / a if self.lower_is_better else a / b


def case_of(name):
    """(group, label, target, routine) for a benchmark name such as Gemm/NN/m:16/n:16/k:16/
    real_time or Syrk/LN/n:256/real_time."""
    parts = name.split("/")
    prefix = parts[0]
    group, routine = ROUTINES[prefix]
    sizes = {p.split(":")[0]: int(p.split(":")[1]) for p in parts if ":" in p}
    n = sizes.get("n")
    if group == "gemm":
        shape, m, k = parts[1], sizes["m"], sizes["k"]
        if shape in SHAPES:
            label = f"{SHAPES[shape]}, n = {n}" if m == n == k else \
                f"{SHAPES[shape]}, {m} x {n} x {k}"
        elif shape == "RankUpdate":
            label = f"rank-{k} update of LAPACK's LU: m = n = {m}, k = {k}, alpha = -1, beta = 1"
        else:
            label = f"skinny: m = n = {m}, k = {k}"
        return group, "dgemm " + label, None, routine
    if group == "level3":
        form = " ".join(parts[1])
        return group, f"{routine[:-1]} {form}, n = {n}", (0.9 if n >= 256 else None), routine
    if group == "level2":
        form = f" {parts[1]}" if prefix == "Gemv" else ""
        where = "out of cache" if n >= 4000 else "in cache"
        return (group, f"{routine[:-1]}{form}, n = {n} ({where})", (0.9 if n >= 4000 else None),
                routine)
    if group == "level1":
        where = "out of cache" if n >= 1000000 else "in cache"
        return (group, f"{routine[:-1]}, n = {n:.0e} ({where}; {LEVEL1_BYTES[prefix]} doubles "
                f"moved)".replace("e+0", "e"), None, routine)
    label = f"{routine[:-1]}, n = {n}"
    if prefix == "Dgesv":
        label += ", one right-hand side"
    return group, label, LAPACK_TARGETS.get(prefix), routine


def load(run_dir):
    """({(group, label): Case} in the order the cases ran, {library: context of its first
    run}, every run's context, {library: a numpy run}, the rounds)."""
    cases = {}
    contexts, all_contexts, numpy_runs, rounds = {}, [], {}, set()

    def case(group, label, target, lower=False):
        return cases.setdefault((group, label), Case(group, label, target, lower))

    # Numbers as numbers, so that the cases come in the order they ran (2 before 10).
    def ran(path):
        return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", path.name)]
    for path in sorted(Path(run_dir).iterdir(), key=ran):
        match = RUN_FILE.match(path.name)
        if not match:
            continue
        kind, library, threads, round_ = match.groups()
        rounds.add(int(round_))
        try:
            data = json.loads(path.read_text())
        except ValueError:
            # A process that failed part-way: bench-blas.sh has said so; its case is left out.
            print(f"{path}: not a complete run; left out", file=sys.stderr)
            continue
        if kind == "numpy":
            check_numpy(path, library, data)
            numpy_runs.setdefault(library, data)
            for operation, seconds in data["seconds"].items():
                row = case("numpy", f"numpy {NUMPY_LABELS.get(operation, operation)}, "
                           f"n = {data['n']}", None, lower=True)
                row.values[library, threads].append(seconds * 1e3)
            continue
        context = data.get("context", {})
        check_library(path, "openblas" if library == "reference" else library, context,
                      "dgemm_")
        all_contexts.append(context)
        contexts.setdefault(library, context)
        for bench in data.get("benchmarks", []):
            if bench.get("run_type", "iteration") != "iteration":
                continue
            group, label, target, routine = case_of(bench["name"])
            row = case(group, label, target)
            where = context.get(f"library of {routine}", "")
            if group == "lapack":
                check_lapack(path, library, where)
            elif library == "face" and "rmatblas" not in where:
                row.fell_through = where or "nowhere recorded"
            elif library == "openblas":
                check_library(path, library, context, routine)
            if bench.get("error_occurred"):
                row.skipped[library, threads] = bench.get("error_message", "skipped")
                continue
            row.values[library, threads].append(bench["GB"] if group in ("level1", "level2")
                                                else bench["GFLOP"])
            if "copy_GBps" in bench:
                row.copies[library, threads].append(bench["copy_GBps"])
    return cases, contexts, all_contexts, numpy_runs, sorted(rounds)


def check_library(path, library, context, routine):
    """A face run whose dgemm_ came from elsewhere, or an OpenBLAS run whose routine did not
    come from OpenBLAS, measured the wrong library: stop rather than report it."""
    where = context.get(f"library of {routine}", "")
    wanted = "rmatblas" if library == "face" else "openblas"
    if wanted not in where or (library == "openblas" and "rmatblas" in where):
        sys.exit(f"{path}: {routine} came from {where or 'nowhere recorded'}, not the "
                 f"{'face' if library == 'face' else 'OpenBLAS'}")


def check_lapack(path, library, where):
    """The face's LAPACK runs are reference LAPACK's, OpenBLAS's its own, and the reference
    runs reference LAPACK's over OpenBLAS's BLAS."""
    wanted = "openblas" if library == "openblas" else "/lapack/"
    if wanted not in where:
        sys.exit(f"{path}: LAPACK came from {where or 'nowhere recorded'}")


def check_numpy(path, library, data):
    """numpy over the face must run the face and reference LAPACK; over OpenBLAS, OpenBLAS's
    BLAS and LAPACK."""
    found = data.get("libraries", [])
    lapack = [m for m in found if "liblapack" in m]
    if library == "face":
        right = any("rmatblas" in m for m in found) and lapack and \
            all("/lapack/" in m for m in lapack)
    else:
        right = not any("rmatblas" in m for m in found) and lapack and \
            all("openblas" in m for m in lapack)
    if not right:
        sys.exit(f"{path}: numpy ran over {' '.join(found) or 'no BLAS recorded'}")


def median(values):
    return statistics.median(values) if values else None


def spread_text(values):
    """The median, and the lowest to the highest of the rounds where they differ."""
    if not values:
        return ""
    low, high = rate_text(min(values)), rate_text(max(values))
    middle = rate_text(median(values))
    return middle if low == high else f"{middle} ({low}–{high})"


def target_text(case, threads):
    ratio = case.ratio(threads)
    text = ratio_text(ratio)
    if text and case.target is not None and ratio < case.target:
        text += " (below)"
    return text


def cells(case, threads):
    out = []
    for library in LIBRARIES:
        skipped = case.skipped.get((library, threads))
        values = case.values.get((library, threads))
        out.append(spread_text(values) if values else "not run" if skipped else "")
    return out + [target_text(case, threads)]


def label_text(case):
    text = case.label
    if case.target is not None:
        text += f" [≥ {case.target:g}]"
    if case.fell_through:
        text += " †"
    return text


def group_table(rows, cpus):
    level1 = rows[0].group == "level1"
    reference = any(("reference", "all") in c.values for c in rows)
    columns = []
    for threads in (f"{cpus} threads", "1 thread"):
        columns += [f"face, {threads}", f"OpenBLAS, {threads}", "face / OpenBLAS"]
        if level1:
            columns += ["memcpy, same bytes", "face / bound"]
        if reference and threads != "1 thread":
            columns += [f"reference LAPACK over OpenBLAS's BLAS, {threads}",
                        "face / reference over OpenBLAS"]
    body = []
    for case in rows:
        line = []
        for threads in ("all", "1"):
            line += cells(case, threads)
            if reference and threads == "all":
                values = case.values.get(("reference", "all"))
                face = median(case.values.get(("face", "all")))
                other = median(values)
                line += [spread_text(values) if values else "",
                         ratio_text(face / other if face and other else None)]
            if level1:
                copies = case.copies.get(("face", threads), []) + \
                    case.copies.get(("openblas", threads), [])
                face = median(case.values.get(("face", threads)))
                bound = median(copies)
                line += [rate_text(bound), ratio_text(face / bound if face and bound else None)]
        body.append((label_text(case), line))
    return table("case", columns, body)


def target_summary(rows, cpus):
    """How many of the group's ratios with a target reach it, per thread count."""
    parts = []
    for threads, name in (("all", f"{cpus} threads"), ("1", "1 thread")):
        held = [c.ratio(threads) >= c.target for c in rows
                if c.target is not None and c.ratio(threads) is not None]
        if held:
            parts.append(f"{sum(held)} of {len(held)} at or above their target on {name}")
    return ("Against the targets: " + "; ".join(parts) + ".") if parts else ""


def section(cases, contexts, all_contexts, numpy_runs, rounds, commit, versions):
    face, openblas = contexts.get("face", {}), contexts.get("openblas", {})
    cpus = face.get("num_cpus", openblas.get("num_cpus", "?"))
    run = face.get("date", "")[:10]
    loads = [c["load_avg"][0] for c in all_contexts if c.get("load_avg")]
    load_text = (f" The 1-minute load average as the runs started: {min(loads):.1f} to "
                 f"{max(loads):.1f}." if loads else "")
    lines = [BEGIN, "## The BLAS face against OpenBLAS", "",
             "Written by `scripts/bench-blas.sh`; `scripts/bench.sh` keeps this section as it "
             "is.", "",
             f"- Machine: {face.get('cpu_model', 'unknown CPU')}, {cpus} CPUs; all threads = "
             f"{cpus}, and one" + (f"; run {run}." if run else ".") + load_text +
             (f" {os.environ['BENCH_NOTE'].strip()}" if os.environ.get("BENCH_NOTE") else ""),
             f"- Compiler: {face.get('compiler', 'unknown')}, Release, for the face and the "
             "benchmark programs.",
             f"- The face: `librmatblas.so.1` at commit {commit}, preloaded into programs linked "
             "with `-lblas -llapack` over reference BLAS and LAPACK (first on the library path), "
             "so that no OpenBLAS is in its process; one thread is `RMAT_NUM_THREADS=1`.",
             f"- OpenBLAS: {openblas.get('openblas', 'not recorded')}, kernel "
             f"{openblas.get('openblas_kernel', 'not recorded')}, its own `libblas.so.3` and "
             "`liblapack.so.3` (openblas-pthread) on the library path; one thread is "
             "`OPENBLAS_NUM_THREADS=1`.",
             f"- numpy {numpy_runs.get('face', {}).get('numpy', '?')} with Debian's "
             "`/usr/bin/python3`: over the face with reference LAPACK, over OpenBLAS with its "
             "BLAS and LAPACK." + (f" Packages: {versions.strip().rstrip(';')}."
                                   if versions.strip() else ""),
             "- Hot memory: the operands are allocated and touched once, then one untimed call "
             "lets each library set up its buffers and threads. Level-3 cases are square, "
             "alpha = 1 (dgemm: beta = 0; the others: beta = 1), operands without zeros; dtrmm "
             "and dtrsm get their B back, untimed, before each call; LAPACK's cases their "
             "matrix.",
             f"- Each figure is the median of {len(rounds)} round"
             f"{'s' if len(rounds) > 1 else ''}; a round runs each case and library in a "
             "process of its own, the two libraries one after the other, and the next round "
             "swaps their order. Wall-clock time. In brackets, the lowest and the highest of "
             "the rounds. face / OpenBLAS divides the two speeds: above 1 the face is faster; "
             "\"(below)\" marks a ratio under its target, which the label gives in square "
             "brackets.", ""]
    fell = sorted({c.fell_through for c in cases.values() if c.fell_through})
    if fell:
        lines += ["† Not in the face at this commit: the face's process took the routine from "
                  f"{', '.join(f'`{f}`' for f in fell)} (reference BLAS), whose level-3 "
                  "loops were not run above n = 512 (\"not run\").", ""]
    for key, heading, unit, goal in GROUPS:
        rows = [c for c in cases.values() if c.group == key]
        if not rows:
            continue
        lines += [f"### {heading} ({unit})", "",
                  f"No target: {goal}." if goal.startswith("reported") else f"Target: {goal}.",
                  ""]
        if key == "level3":
            lines += ["GFLOP/s = n³ (dsyrk, dtrmm, dtrsm) or 2n³ (dsyr2k, dsymm) / time. The "
                      "form as side, uplo, trans, diag (dsyrk and dsyr2k: uplo, trans; dsymm: "
                      "side, uplo); the lower, untransposed form at every size, the others at "
                      "256 and 1024. The target holds where the CPU's exact-step peak "
                      "(separate multiplies and adds) equals its fused multiply-add peak, as on "
                      "Zen 3 with its two multiply-add and two add pipes; elsewhere it scales by "
                      "the ratio of the two peaks.", ""]
        elif key == "level2":
            lines += ["GB/s = the matrix's bytes (dgemv: 8n², read; dger: 16n², read and "
                      "written) / time; vectors of stride 1.", ""]
        elif key == "level1":
            lines += ["GB/s = the bytes the call moves / time. *memcpy, same bytes*: the GB/s "
                      "(read plus written) of a memcpy of one vector into another of the same "
                      "n, measured in the same process right after the case, on as many threads "
                      "as the library may use out of cache and on one in cache; a call that "
                      "moves its bytes at that rate is at the memory bound, and *face / bound* "
                      "is the face's GB/s over it. Calls that only read (ddot, dnrm2, dasum, "
                      "idamax) or update a vector in place (daxpy, dscal) can pass a copy's "
                      "rate: a copy writes a vector it has not read, which the memory system "
                      "reads first all the same unless the copy streams past the caches.", ""]
        elif key == "lapack":
            lines += ["GFLOP/s as LAPACK counts the work: dgetrf 2/3 n³, dpotrf (lower) 1/3 "
                      "n³, dgeqrf 4/3 n³, dgesv 2/3 n³ + 2n², dsyevd (eigenvalues and vectors) "
                      "10/3 n³ (the reduction and the back-transformation, without the "
                      "divide and conquer between). All threads; dgesv on one thread too.", ""]
        elif key == "numpy":
            lines += ["Milliseconds a call, the median of a few calls in one process; face / "
                      "OpenBLAS = OpenBLAS's time / the face's.", ""]
        lines += group_table(rows, cpus)
        summary = target_summary(rows, cpus)
        if summary:
            lines += [summary, ""]
    if loads and max(loads) >= 1.0:
        lines += [f"The load average (up to {max(loads):.1f} on {cpus} CPUs) counts the "
                  "threads of this benchmark's own runs just before along with any other work. "
                  f"The {cpus}-thread figures moved the most from round to round, as their "
                  "brackets show, and their ratios are rougher than the one-thread ones: "
                  "OpenBLAS's threads wait for each other by spinning, so that a round in which "
                  "other processes held some CPUs can find it many times slower than its best.",
                  ""]
    lines += ["Reference LAPACK over the face runs LAPACK's own code around the BLAS calls: "
              "its unblocked panel steps (level 1 and 2) on one thread, with reference's "
              "arithmetic; OpenBLAS's dgetrf, dpotrf and dgesv are its own, threaded "
              "throughout, while its dgeqrf and dsyevd are reference LAPACK's over its BLAS. "
              "*Reference LAPACK over OpenBLAS's BLAS* runs the face's LAPACK with OpenBLAS's "
              "BLAS under it: what reference LAPACK's own code allows a fast BLAS.",
              "", END]
    return lines


def as_json(cases, contexts, rounds, commit):
    out = []
    for case in cases.values():
        out.append({"group": case.group, "case": case.label, "target": case.target,
                    "unit": "ms" if case.lower_is_better else "rate",
                    "fell_through_to": case.fell_through,
                    "rounds": {f"{library}, {threads} threads": values
                               for (library, threads), values in case.values.items()},
                    "medians": {f"{library}, {threads} threads": median(values)
                                for (library, threads), values in case.values.items()},
                    "copy_GBps": {f"{library}, {threads} threads": values
                                  for (library, threads), values in case.copies.items()},
                    "face / OpenBLAS": {f"{t} threads": case.ratio(t) for t in ("all", "1")}})
    return {"commit": commit, "rounds": len(rounds), "contexts": contexts, "cases": out}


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
    cases, contexts, all_contexts, numpy_runs, rounds = load(run_dir)
    if not cases:
        sys.exit(f"{run_dir}: no runs")
    lines = section(cases, contexts, all_contexts, numpy_runs, rounds, commit, versions)
    (run_dir / "blas.md").write_text("\n".join(lines) + "\n")
    (run_dir / "blas.json").write_text(json.dumps(as_json(cases, contexts, rounds, commit),
                                                  indent=1) + "\n")
    put_section(docs, lines)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
