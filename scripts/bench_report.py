#!/usr/bin/env python3
"""Turns Google Benchmark JSON from rmat_bench into OUT_DIR/benchmarks.md and, when gnuplot is
installed, OUT_DIR/benchmarks.png (product and transpose against n) and
OUT_DIR/benchmarks-threads.png (speed-up against the thread count).

It also rewrites the summary between the bench markers of the README.md in OUT_DIR's parent,
when there is one with the markers: bench.sh passes docs, so the project's README follows the
run. For a trial, pass a directory whose parent holds no README.md (build/bench-smoke,
/tmp/report): the script says on stderr which README it rewrote, if any.

Partial runs (a filter, no repetitions) are fine: what was not run is left blank or called
"not measured".

Usage: bench_report.py BENCHMARKS.json OUT_DIR"""
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
from collections import defaultdict, namedtuple
from pathlib import Path

# ---- What the report shows ------------------------------------------------------------------

# A benchmark series: its run name without the numbers, the label of the tables, the short
# label of the plots' legends, which exact-step peak it is held against (ONE core or ALL the
# cores of the default thread count) and its plot style.
Series = namedtuple("Series", "name label short peak colour point", defaults=(None, "#000000", 7))
ONE, ALL = "one core", "all cores"

# RMat's default-thread series is black and drawn thickest; its one-thread series grey. The
# kernel paths keep their colours in both plots.
PRODUCT_HOT = [
    Series("Product_RMat/Hot", "RMat * RMat, default threads", "RMat, default threads", ALL),
    Series("Product_RMat/Hot1Thread", "RMat * RMat, one thread", "RMat, 1 thread", ONE,
           "#7f7f7f", 6),
    Series("ProductThrough/Portable", "RMat * RMat, portable path, one thread", "portable path",
           ONE, "#17becf", 4),
    Series("ProductThrough/Avx2", "RMat * RMat, avx2 path, one thread", "avx2 path", ONE,
           "#1f77b4", 5),
    Series("ProductThrough/Avx512", "RMat * RMat, avx512 path, one thread", "avx512 path", ONE,
           "#9467bd", 13),
    Series("ProductThrough/Neon", "RMat * RMat, neon path, one thread", "neon path", ONE,
           "#393b79", 14),
    Series("Product_PlainLoop", "plain j-k-i loop into a std::vector", "plain loop", ONE,
           "#2ca02c", 8),
    Series("Product_ElementWise", "element-wise operator()", "element-wise", ONE, "#8c564b", 10),
    Series("Product_ReferenceBlas", "reference BLAS dgemm", "reference BLAS", ONE, "#bcbd22", 2),
    Series("Product_OpenBlas/1Thread", "OpenBLAS dgemm, one thread", "OpenBLAS, 1 thread", ONE,
           "#ff7f0e", 9),
    Series("Product_OpenBlas/AllThreads", "OpenBLAS dgemm, all threads", "OpenBLAS, all threads",
           ALL, "#d62728", 11),
    Series("Product_Eigen/Hot", "Eigen, default flags, into a new matrix", "Eigen", ONE,
           "#e377c2", 12),
    Series("Product_EigenNative", "Eigen built with -march=native (other bits: fused "
           "multiply-adds)", "Eigen -march=native", ONE, "#7b4173", 3),
]
PRODUCT_FRESH = [
    Series("Product_RMat/Fresh", "RMat * RMat, default threads", "", ALL),
    Series("Product_Eigen/Fresh", "Eigen, default flags, into a new matrix", "", ONE),
]

# The std::vector copy in the same kind of memory is the transpose's yardstick.
COPY_HOT, COPY_FRESH = "Copy_Vector/Hot", "Copy_Vector/Fresh"
TRANSPOSE_HOT = [
    Series("Transpose_RMat/Hot", "Transpose(), default threads", "RMat, default threads"),
    Series("Transpose_RMat/Hot1Thread", "Transpose(), one thread", "RMat, 1 thread", None,
           "#7f7f7f", 6),
    Series("TransposeThrough/Portable", "Transpose(), portable path, one thread",
           "portable path", None, "#17becf", 4),
    Series("TransposeThrough/Avx2", "Transpose(), avx2 path, one thread", "avx2 path", None,
           "#1f77b4", 5),
    Series("TransposeThrough/Avx512", "Transpose(), avx512 path, one thread", "avx512 path",
           None, "#9467bd", 13),
    Series("TransposeThrough/Neon", "Transpose(), neon path, one thread", "neon path", None,
           "#393b79", 14),
    Series("Transpose_IntoExisting/Hot", "the kernel alone, into existing storage, default "
           "threads", "kernel alone", None, "#bcbd22", 2),
    Series("Transpose_IntoExisting/Hot1Thread", "the kernel alone, into existing storage, one "
           "thread", "kernel alone, 1 thread", None, "#dbdb8d", 2),
    Series("Transpose_ElementWise", "element-wise operator()", "element-wise", None, "#8c564b",
           10),
    Series(COPY_HOT, "std::vector copy", "std::vector copy", None, "#d62728", 11),
]
TRANSPOSE_FRESH = [
    Series("Transpose_RMat/Fresh", "Transpose(), default threads", ""),
    Series("Transpose_RMat/Fresh1Thread", "Transpose(), one thread", ""),
    Series(COPY_FRESH, "std::vector copy", ""),
]

# Every kernel path, in hot memory: (path, its one-core exact-step peak, series name suffix).
# Each path runs on one thread and on the default thread count, whichever path the dispatcher
# picks on this CPU, so that a path that falls behind shows wherever it runs.
PATHS = [("portable", "Peak_Sse2", "Portable"), ("avx2", "Peak_Avx2", "Avx2"),
         ("avx512", "Peak_Avx512", "Avx512"), ("neon", "Peak_Sse2", "Neon")]

# The transpose's targets: time / std::vector copy time at or below this, per size.
TRANSPOSE_BOUNDS = {256: 1.5, 512: 1.5, 768: 1.5, 1000: 1.5, 1024: 1.5, 2048: 1.2, 4096: 1.2}

# The memory-bound operations, all in hot memory: (operation, series).
MEMORY_BOUND = [
    ("Construct", [Series("Construct_RMat", "RMat(n, n)", ""),
                   Series("Construct_ElementWise", "new[] + element-wise zeros", ""),
                   Series("Construct_Vector", "std::vector<double>(n*n)", "")]),
    ("Copy", [Series("Copy_RMat", "RMat(const RMat&)", ""),
              Series("Copy_ElementWise", "element-wise operator()", ""),
              Series(COPY_HOT, "std::vector copy", "")]),
    ("Assign", [Series("Assign_RMat", "RMat = RMat", ""),
                Series("Assign_ElementWise", "element-wise operator()", ""),
                Series("Assign_Vector", "std::vector = std::vector", "")]),
    ("Fill", [Series("Fill_RMat", "RMat = value", ""),
              Series("Fill_ElementWise", "element-wise operator()", "")]),
]

# Narrowest first; the widest that ran is the one-core ceiling.
PEAKS = [("Peak_Sse2", "128-bit (SSE2)"), ("Peak_Avx2", "256-bit (AVX2)"),
         ("Peak_Avx512", "512-bit (AVX-512)")]
PEAK_ALL_CORES = "Peak_AllCores"

# Thread sweeps: (series, what, unit).
THREAD_SWEEPS = [("ProductThreads", "Product", "GFLOP/s"),
                 ("TransposeThreads", "Transpose", "GB/s")]
# The curves of the threads picture: (series, n, label, colour, point type, dash type).
THREAD_CURVES = [("ProductThreads", 1024, "product, n = 1024", "#000000", 7, 1),
                 ("ProductThreads", 2048, "product, n = 2048", "#000000", 5, 1),
                 ("TransposeThreads", 1024, "transpose, n = 1024", "#1f77b4", 6, 3),
                 ("TransposeThreads", 2048, "transpose, n = 2048", "#1f77b4", 4, 3),
                 ("TransposeThreads", 4096, "transpose, n = 4096", "#1f77b4", 8, 3)]
CALLERS_AT_ONCE, CALLERS_IN_A_ROW = "ProductCallers/TwoAtOnce", "ProductCallers/TwoInARow"

# The sizes of the README's summary table.
SUMMARY_SIZES = [64, 256, 1024, 2048]
# Below this size a copy moves at most 128 KiB, where glibc's memcpy picks its method by size
# and may run several times slower than beyond it: a transpose held against it would be
# measured against that choice, so the summary's ratio starts here.
SUMMARY_COPY_RATIO_FROM = 256
SUMMARY_COPY_NOTE = (
    f"The transpose's time is set against the copy's from n = {SUMMARY_COPY_RATIO_FROM} on. "
    "Below that a copy moves at most 128 KiB, and glibc's `memcpy` picks its method by size: "
    "on some machines the method it picks there is several times slower than at larger sizes "
    "(see the notes under \"Against the targets\"), so the ratio would measure the copy "
    "rather than the transpose.")

# Gnuplot's double-quoted string: \n breaks the line.
PEAK_PICTURE_NOTE = ("Exact-step peak: a multiply, then an add, each rounded. OpenBLAS can run "
                     "above it:\\na fused multiply-add does both steps in one, rounding once.")

PEAK_NOTE = (
    "OpenBLAS, and Eigen built for the CPU, can run above the exact-step peak: they use fused "
    "multiply-adds, one instruction that does both steps and rounds once, so their results "
    "differ from the plain sum in the last bits.")

README_BEGIN, README_END = "<!-- bench:begin -->", "<!-- bench:end -->"
# The table of machines in benchmarks.md: its rows of other machines are kept from one run to
# the next, and this machine's row (the one whose first cell names the same CPU) is rewritten.
MACHINES_BEGIN, MACHINES_END = "<!-- machines:begin -->", "<!-- machines:end -->"
MACHINE_COLUMNS = ["kernel path, threads", "product, 1 thread, n = 1024: GFLOP/s (of 1-core peak)",
                   "product, default threads, n = 1024: GFLOP/s (of all-cores peak)",
                   "Transpose() / copy, n = 512", "n = 1024", "n = 2048", "run"]

MEMORY_NOTE = (
    "*Hot memory*: the allocator keeps the pages it frees, so each result lands on pages "
    "already touched, as in a loop of operations. *Fresh result*: every block from 128 KiB up "
    "is mapped afresh, so each large result pays the first touch of all its pages, as one "
    "operation on its own does. The fresh-result figures include that first touch: about 15 us "
    "per 4 KiB page on these virtual machines (a `memset` of a freshly mapped 8 MiB takes 29 to "
    "31 ms), and about 50 times cheaper on bare metal. That is why, in fresh memory, large "
    "operations look slower than in hot memory. An earlier run, made before the two were "
    "measured apart, on AMD EPYC family 26, model 2 (with AVX-512; one "
    "thread, one-core exact-step peak 104 GFLOP/s) and an earlier version, showed it at "
    "n = 2048: construction 0.33 GB/s against 93 at n = 1024, the product 52.9 against 86.9 "
    "GFLOP/s. 2048 x 2048 doubles is 32 MiB, glibc's largest mmap threshold, so every such "
    "result was fresh memory. Those figures are not comparable with this run's.")

SCALING_NOTE = ("How the split of the work over threads scales to 16 and 64 cores and to two "
                "sockets is in [scaling.md](scaling.md).")

TARGETS_NOTE = (
    "Each row divides two figures from this one run, on this machine, as the target states "
    "it: a time ratio (wall-clock time; lower is better unless the target says >=) or a "
    "fraction of an exact-step peak (higher is better). \"met\" checks the sizes the target "
    "names and lists those that miss it. A blank cell means that measure was not run at that "
    "size (the memory-bound operations start at n = 16, the libraries stop at 1024 or 2048); a "
    "comparison library that is not installed leaves its row \"not measured\". Copies of a few "
    "kilobytes also depend on where the allocator placed the two blocks, for RMat and "
    "`std::vector` alike: a `memcpy` of 2 KiB took 10 to 11 ns on a development machine when "
    "source and destination started at the same offset within a 64-byte line, and 14 to 15 ns "
    "when they did not. And glibc's `memcpy` picks its method by size: on a Zen 3 virtual "
    "machine its `rep movsb` ran copies of 2 KiB to about 256 KiB at 3 to 5 GB/s, against some "
    "60 GB/s with `GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold` raised past them. Where "
    "the copy rows show such a dip (n = 32 to 128 there), RMat's copies and `std::vector`'s "
    "are both that slow, and the transpose's ratio to the copy says nothing.")

# ---- Reading the run ----------------------------------------------------------------------

Result = namedtuple("Result", "rate seconds")

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def split_run_name(run_name):
    """("Product_RMat/Hot", (1024,)) from "Product_RMat/Hot/1024/real_time"; the thread sweeps
    give (n, threads), the peaks ()."""
    parts = [p for p in run_name.split("/")
             if p not in ("real_time", "manual_time", "process_time") and ":" not in p]
    name = "/".join(p for p in parts if not p.isdigit())
    return name, tuple(int(p) for p in parts if p.isdigit())


def load(path):
    """Returns the run's context (with rmat_repetitions added: 1 without medians),
    {series: {arguments: Result}} and {series: error message} for the series that could not
    run here. Rates are GB/s or GFLOP/s, times wall-clock seconds."""
    data = json.loads(Path(path).read_text())
    benchmarks = data.get("benchmarks", [])
    # With repetitions, the medians speak for each case; a single run speaks for itself.
    medians = any(b.get("aggregate_name") == "median" for b in benchmarks)
    samples = defaultdict(lambda: defaultdict(list))
    skipped = {}
    repetitions = 1
    for bench in benchmarks:
        name, args = split_run_name(bench.get("run_name", bench["name"]))
        if bench.get("error_occurred"):
            skipped[name] = bench.get("error_message", "error")
            continue
        if medians and bench.get("aggregate_name") != "median":
            continue
        if not medians and bench.get("run_type", "iteration") != "iteration":
            continue
        if "GB" in bench:
            rate = bench["GB"] / 1e9
        elif "GFLOP" in bench:
            rate = bench["GFLOP"]
        else:
            continue
        seconds = bench["real_time"] * TIME_UNITS.get(bench.get("time_unit", "ns"), 1e-9)
        samples[name][args].append(Result(rate, seconds))
        repetitions = max(repetitions, bench.get("repetitions", 1))
    results = {name: {args: Result(statistics.median(r.rate for r in runs),
                                   statistics.median(r.seconds for r in runs))
                      for args, runs in by_args.items()}
               for name, by_args in samples.items()}
    context = dict(data.get("context", {}))
    context["rmat_repetitions"] = repetitions if medians else 1
    return context, results, {n: m for n, m in skipped.items() if n not in results}


def at(results, name, *args):
    return results.get(name, {}).get(args)


def sizes_of(results, names):
    return sorted({args[0] for name in names for args in results.get(name, {}) if len(args) == 1})


def time_ratio(results, numerator, denominator, n):
    a, b = at(results, numerator, n), at(results, denominator, n)
    return a.seconds / b.seconds if a and b else None


def powers_of_two(low, high):
    return [1 << k for k in range(32) if low <= 1 << k <= high]


def one_core_peak(results):
    """(label, GFLOP/s) of the widest vectors that ran on one core, or None."""
    ran = [(label, at(results, name).rate) for name, label in PEAKS if at(results, name)]
    return ran[-1] if ran else None


def all_cores_peak(results):
    peak = at(results, PEAK_ALL_CORES)
    return peak.rate if peak else None


def peak_for(results, series):
    """The exact-step peak a series is held against, or None."""
    if series.peak == ONE:
        top = one_core_peak(results)
        return top[1] if top else None
    return all_cores_peak(results) if series.peak == ALL else None


# ---- Tables ---------------------------------------------------------------------------------

def rate_text(value):
    if value is None:
        return ""
    return f"{value:.0f}" if value >= 100 else f"{value:.1f}" if value >= 10 else f"{value:.2f}"


def ratio_text(value):
    return "" if value is None else f"{value:.2f}"


def table(head, columns, rows):
    """A Markdown table: rows are (label, [cell text per column])."""
    lines = [f"| {head} | " + " | ".join(columns) + " |", "|---|" + "---:|" * len(columns)]
    lines += [f"| {label} | " + " | ".join(cells) + " |" for label, cells in rows]
    return lines + [""]


def size_table(results, series, head, cell):
    """One row per series that ran, one column per size any of them ran at; cell(series, n)
    gives the text."""
    ran = [s for s in series if s.name in results]
    sizes = sizes_of(results, [s.name for s in ran])
    if not sizes:
        return ["Not measured in this run.", ""]
    return table(head, [f"n = {n}" for n in sizes],
                 [(s.label, [cell(s, n) for n in sizes]) for s in ran])


def rate_table(results, series):
    def cell(s, n):
        result = at(results, s.name, n)
        return rate_text(result.rate if result else None)
    return size_table(results, series, "implementation", cell)


def fraction_table(results, series):
    def cell(s, n):
        result, peak = at(results, s.name, n), peak_for(results, s)
        return ratio_text(result.rate / peak if result and peak else None)
    held = [s._replace(label=f"{s.label} / {s.peak} peak") for s in series if peak_for(results, s)]
    if not held:
        return ["Not measured in this run (no exact-step peak).", ""]
    return size_table(results, held, "implementation / peak", cell)


def copy_ratio_table(results, series, copy):
    def cell(s, n):
        return ratio_text(time_ratio(results, s.name, copy, n))
    return size_table(results, [s for s in series if s.name != copy], "implementation", cell)


def machine(context):
    threads = context.get("rmat_threads", "?")
    libraries = [f"Eigen {context['eigen']}" if "eigen" in context else None,
                 f"Eigen's native build with {context['eigen_native_flags']}"
                 if "eigen_native_flags" in context else None,
                 context.get("openblas"), context.get("libraries"),
                 f"Google Benchmark {context['google_benchmark']}"
                 if "google_benchmark" in context else None]
    lines = [
        f"- Machine: {context.get('cpu_model', 'unknown CPU')}, {context.get('num_cpus', '?')} "
        f"CPUs at {context.get('mhz_per_cpu', '?')} MHz (as reported)" +
        (f", run {context['date']}." if context.get("date") else "."),
        f"- Compiler: {context.get('compiler', 'unknown')}; Release build, default flags.",
        f"- Kernel path chosen at run time: {context.get('rmat_kernel', 'unknown')}; default "
        f"thread count: {threads}.",
        "- Libraries: " + ("; ".join(x for x in libraries if x) or "none recorded") + ".",
    ]
    if "openblas_kernel" in context:
        lines.append(f"- OpenBLAS kernel: {context['openblas_kernel']}.")
    if "malloc" in context:
        lines.append(f"- Allocator: {context['malloc']}.")
    return lines


# ---- The sections of docs/benchmarks.md -----------------------------------------------------

def peak_section(results, context, skipped):
    lines = ["## The exact-step peak (GFLOP/s; registers only, no memory)", "",
             "Independent chains of a multiply and then an add, each rounded, held in "
             "registers: the most that products with RMat's bits can reach on this CPU. The "
             "widest vectors that run set the ceiling: on one core for one-thread products, "
             "on the cores of the default thread count for the rest. " + PEAK_NOTE, ""]
    rows = []
    for name, label in PEAKS:
        result = at(results, name)
        if result or name in skipped:
            rows.append((label, ["1", rate_text(result.rate) if result else
                                 f"not run ({skipped[name]})"]))
    top, everywhere = one_core_peak(results), all_cores_peak(results)
    if everywhere:
        rows.append((f"{top[0] if top else 'widest'}, all cores",
                     [context.get("rmat_threads", "?"), rate_text(everywhere)]))
    if not rows:
        return lines + ["Not measured in this run.", ""]
    return lines + table("vectors", ["cores", "GFLOP/s"], rows)


def thread_table(results, sweep, context):
    """Rows: n; columns: thread counts; cells: rate and speed-up over one thread."""
    runs = results.get(sweep, {})
    sizes = sorted({n for n, _ in runs})
    counts = sorted({t for _, t in runs})
    if not runs:
        return ["Not measured in this run.", ""]
    default = context.get("rmat_threads", "")
    columns = [f"{t} thread{'s' if t > 1 else ''}" + (" (default)" if str(t) == default else "")
               for t in counts]
    rows = []
    for n in sizes:
        one = runs.get((n, 1))
        cells = []
        for t in counts:
            run = runs.get((n, t))
            if run is None:
                cells.append("")
            elif one:
                cells.append(f"{rate_text(run.rate)} ({one.seconds / run.seconds:.2f}x)")
            else:
                cells.append(rate_text(run.rate))
        rows.append((f"n = {n}", cells))
    return table("size", columns, rows)


def threads_section(results, context):
    lines = ["## Thread scaling, hot memory", "",
             "Each cell: the rate, and in brackets the speed-up over one thread (time on one "
             "thread / time on this many). Beyond the CPU count the threads share cores.", ""]
    for sweep, what, unit in THREAD_SWEEPS:
        lines += [f"### {what}, hot memory ({unit})", ""]
        lines += thread_table(results, sweep, context)
    return lines


def callers_section(results, context):
    lines = ["## Two callers at once, hot memory", ""]
    at_once, in_a_row = at(results, CALLERS_AT_ONCE, 1024), at(results, CALLERS_IN_A_ROW, 1024)
    if not (at_once and in_a_row):
        return lines + ["Not measured in this run.", ""]
    return lines + [
        f"Two threads of a program each computing a 1024 x 1024 product at the same time took "
        f"{at_once.seconds * 1e3:.1f} ms; the same two products one after the other took "
        f"{in_a_row.seconds * 1e3:.1f} ms (time ratio {at_once.seconds / in_a_row.seconds:.2f}; "
        f"{rate_text(at_once.rate)} against {rate_text(in_a_row.rate)} GFLOP/s for the two), "
        f"both at the default thread count of {context.get('rmat_threads', '?')}.", ""]


def path_peaks(results, peak_name):
    """The exact-step peaks a path is held against: (one core, all cores) in GFLOP/s. All
    cores is the all-cores peak of the widest vectors scaled to this path's width; None where
    a figure is missing."""
    one, widest, everywhere = at(results, peak_name), one_core_peak(results), all_cores_peak(results)
    one = one.rate if one else None
    scaled = everywhere * one / widest[1] if one and widest and everywhere else None
    return one, scaled


def paths_section(results, context, skipped):
    threads = context.get("rmat_threads", "?")
    lines = ["## Every kernel path, hot memory", "",
             "Each path this CPU can run, forced, on one thread and on the default thread count "
             f"({threads}), whichever path the dispatcher picks here: the product as a fraction "
             "of that path's exact-step peak (its vector width; on all cores, the all-cores peak "
             "scaled to that width), the transpose as its time over the `std::vector` copy's "
             "in hot memory (lower is better).", ""]
    ran_any = False
    for path, peak_name, suffix in PATHS:
        one_name, all_name = f"ProductThrough/{suffix}", f"ProductThrough/{suffix}AllThreads"
        t_one, t_all = f"TransposeThrough/{suffix}", f"TransposeThrough/{suffix}AllThreads"
        names = [one_name, all_name, t_one, t_all]
        if not any(name in results for name in names):
            why = next((skipped[n] for n in names if n in skipped), None)
            if why:
                lines += [f"### {path} path", "", f"Not run on this machine ({why}).", ""]
            continue
        ran_any = True
        one_peak, all_peak = path_peaks(results, peak_name)

        def gflops(name):
            return lambda n: rate_text(getattr(at(results, name, n), "rate", None))

        def fraction(name, peak):
            def cell(n):
                result = at(results, name, n)
                return ratio_text(result.rate / peak if result and peak else None)
            return cell

        def over_copy(name):
            return lambda n: ratio_text(time_ratio(results, name, COPY_HOT, n))

        rows = [(f"product, one thread, GFLOP/s", gflops(one_name)),
                (f"product, one thread / one-core peak", fraction(one_name, one_peak)),
                (f"product, {threads} threads, GFLOP/s", gflops(all_name)),
                (f"product, {threads} threads / all-cores peak", fraction(all_name, all_peak)),
                ("transpose, one thread / copy", over_copy(t_one)),
                (f"transpose, {threads} threads / copy", over_copy(t_all))]
        sizes = sizes_of(results, names)
        lines += [f"### {path} path", ""]
        lines += table("measure", [f"n = {n}" for n in sizes],
                       [(label, [cell(n) for n in sizes]) for label, cell in rows])
    if not ran_any:
        lines += ["Not measured in this run.", ""]
    return lines


def machine_row(results, context):
    """This run's row of the machines table: its first cell names the CPU."""
    threads = context.get("rmat_threads", "?")
    top, everywhere = one_core_peak(results), all_cores_peak(results)

    def product(name, peak):
        result = at(results, name, 1024)
        if not result:
            return ""
        return rate_text(result.rate) + (f" ({result.rate / peak:.2f})" if peak else "")

    cells = [f"{context.get('rmat_kernel', '?')}, {threads}",
             product("Product_RMat/Hot1Thread", top[1] if top else None),
             product("Product_RMat/Hot", everywhere)]
    cells += [ratio_text(time_ratio(results, "Transpose_RMat/Hot", COPY_HOT, n))
              for n in (512, 1024, 2048)]
    cells.append(context.get("date", "")[:10])
    return f"| {context.get('cpu_model', 'unknown CPU')} | " + " | ".join(cells) + " |"


def machines_section(results, context, previous):
    """The machines table, from the rows of other machines in the previous benchmarks.md text
    and this run's row."""
    kept = []
    if MACHINES_BEGIN in previous and MACHINES_END in previous:
        old = previous.split(MACHINES_BEGIN, 1)[1].split(MACHINES_END, 1)[0]
        rows = [line for line in old.splitlines() if line.startswith("| ")]
        kept = [line for line in rows[1:]
                if line.split("|")[1].strip() != context.get("cpu_model", "unknown CPU")]
    lines = ["## Machines side by side", "",
             "Each row is a run of this benchmark on one machine, hot memory, wall-clock time; "
             "each run rewrites its own machine's row and keeps the others. Fractions are of "
             "the exact-step peak measured in the same run.", "", MACHINES_BEGIN]
    lines += ["| machine | " + " | ".join(MACHINE_COLUMNS) + " |",
              "|---|" + "---|" * len(MACHINE_COLUMNS)]
    lines += kept + [machine_row(results, context), MACHINES_END, ""]
    return lines


def report(context, results, skipped, pictures, machines):
    repetitions = context["rmat_repetitions"]
    lines = ["# Benchmarks", "", "Written by `scripts/bench.sh`; do not edit by hand.", ""]
    lines += machine(context)
    if skipped:
        lines.append("- Not run on this machine: " + "; ".join(
            f"{name} ({message})" for name, message in sorted(skipped.items())) + ".")
    lines += ["",
              "Every figure is wall-clock time, " +
              (f"the median of {repetitions} repetitions" if repetitions > 1 else "from a single "
               "run") + ": GB/s (bytes written, plus bytes read for copies and transposes) or "
              "GFLOP/s (2n³ per product); higher is better. \"Default threads\" is the "
              "library's default thread count, \"one thread\" sets it to 1.", "",
              MEMORY_NOTE, "", SCALING_NOTE, ""]
    lines += [f"![{alt}]({name})" for name, alt in pictures] + ([""] if pictures else [])
    lines += peak_section(results, context, skipped)
    lines += ["## Product, hot memory (GFLOP/s)", ""] + rate_table(results, PRODUCT_HOT)
    lines += ["## Product, fresh result (GFLOP/s)", ""] + rate_table(results, PRODUCT_FRESH)
    lines += ["## Product as a fraction of the exact-step peak, hot memory", "",
              "One-thread series against the one-core peak of the widest vectors, the others "
              "against the peak of all the cores of the default thread count.", ""]
    lines += fraction_table(results, PRODUCT_HOT)
    lines += ["## Product as a fraction of the exact-step peak, fresh result", ""]
    lines += fraction_table(results, PRODUCT_FRESH)
    lines += threads_section(results, context)
    lines += callers_section(results, context)
    lines += ["## Transpose, hot memory (GB/s)", ""] + rate_table(results, TRANSPOSE_HOT)
    lines += ["## Transpose, hot memory: time / std::vector copy time in hot memory (lower is "
              "better)", ""]
    lines += copy_ratio_table(results, TRANSPOSE_HOT, COPY_HOT)
    lines += ["## Transpose, fresh result (GB/s)", ""] + rate_table(results, TRANSPOSE_FRESH)
    lines += ["## Transpose, fresh result: time / std::vector copy time to a fresh result "
              "(lower is better)", ""]
    lines += copy_ratio_table(results, TRANSPOSE_FRESH, COPY_FRESH)
    for op, series in MEMORY_BOUND:
        lines += [f"## {op}, hot memory (GB/s)", ""] + rate_table(results, series)
    lines += paths_section(results, context, skipped)
    lines += ["## Against the targets", ""] + targets_table(results, context)
    lines += [TARGETS_NOTE, ""]
    lines += machines
    return "\n".join(lines) + "\n"


# ---- Against the targets --------------------------------------------------------------------

# bounds: {n: limit} for the sizes the target names; "<=" or ">=" compares value and limit.
Target = namedtuple("Target", "measure goal values compare bounds")


def for_sizes(sizes, limit):
    return {n: limit for n in sizes}


def targets(results, context):
    threads = context.get("rmat_threads", "?")
    default, one = "Product_RMat/Hot", "Product_RMat/Hot1Thread"
    product_sizes = sizes_of(results, [default, one])
    rows = [
        Target("Product, hot memory: time on one thread / time on the default threads "
               f"({threads})", ">= 1.85 at n = 2048",
               {n: time_ratio(results, one, default, n) for n in product_sizes},
               ">=", {2048: 1.85}),
    ]
    everywhere = all_cores_peak(results)
    rows.append(Target("Product, hot memory, default threads: GFLOP/s / all-cores exact-step "
                       "peak", ">= 0.75 at n = 2048",
                       {n: r.rate / everywhere for (n,), r in results.get(default, {}).items()}
                       if everywhere else {}, ">=", {2048: 0.75}))
    rows.append(Target("Product, hot memory: OpenBLAS all threads time / RMat default threads "
                       "time", ">= 1.6 at n = 2048",
                       {n: time_ratio(results, "Product_OpenBlas/AllThreads", default, n)
                        for n in product_sizes}, ">=", {2048: 1.6}))
    rows.append(Target("Product, hot memory: time on the default threads / time on one thread",
                       "<= 1.0 for n = 2 to 4096",
                       {n: time_ratio(results, default, one, n) for n in product_sizes},
                       "<=", for_sizes(powers_of_two(2, 4096), 1.0)))
    rows.append(Target("Two callers at n = 1024, hot memory: two products at once time / the "
                       "two in a row time", "<= 1.15",
                       {1024: time_ratio(results, CALLERS_AT_ONCE, CALLERS_IN_A_ROW, 1024)},
                       "<=", {1024: 1.15}))
    transpose = "Transpose_RMat/Hot"
    transposes = [(transpose, f"default threads ({threads})"),
                  ("Transpose_RMat/Hot1Thread", "one thread")]
    for path, _, suffix in PATHS:
        transposes += [(f"TransposeThrough/{suffix}", f"{path} path, one thread"),
                       (f"TransposeThrough/{suffix}AllThreads",
                        f"{path} path, default threads ({threads})")]
    for name, what in transposes:
        if name not in results and name != transpose:
            continue
        rows.append(Target(f"Transpose(), hot memory, {what}: time / std::vector copy time",
                           "<= 1.5 for n = 256 to 1024, <= 1.2 at 2048 and 4096",
                           {n: time_ratio(results, name, COPY_HOT, n)
                            for n in sizes_of(results, [name])}, "<=", TRANSPOSE_BOUNDS))
    top = one_core_peak(results)
    rows.append(Target(f"Product, hot memory, one thread: GFLOP/s / one-core exact-step peak"
                       f"{', ' + top[0] if top else ''}", ">= 0.8 at n = 1024",
                       {n: r.rate / top[1] for (n,), r in results.get(one, {}).items()}
                       if top else {}, ">=", {1024: 0.8}))
    # The same measures held to the stronger goals: 0.9 of the one-core peak on one thread
    # and 0.85 of the all-cores peak on the default threads from n = 512, on the path the
    # dispatcher picks and on each x86 vector path, and at least OpenBLAS's speed (its widest
    # kernel, all threads) from n = 32.
    large = powers_of_two(512, 4096)
    if top:
        rows.append(Target(f"Product, hot memory, one thread: GFLOP/s / one-core exact-step peak"
                           f", {top[0]}", ">= 0.9 for n = 512 to 4096",
                           {n: r.rate / top[1] for (n,), r in results.get(one, {}).items()},
                           ">=", for_sizes(large, 0.9)))
    if everywhere:
        rows.append(Target("Product, hot memory, default threads: GFLOP/s / all-cores exact-step "
                           "peak", ">= 0.85 for n = 512 to 4096",
                           {n: r.rate / everywhere for (n,), r in results.get(default, {}).items()},
                           ">=", for_sizes(large, 0.85)))
    for path, peak_name, suffix in PATHS:
        if path not in ("avx2", "avx512"):
            continue
        one_peak, all_peak = path_peaks(results, peak_name)
        for name, peak, what, bound in [
                (f"ProductThrough/{suffix}", one_peak, "one thread / one-core", 0.9),
                (f"ProductThrough/{suffix}AllThreads", all_peak,
                 f"default threads ({threads}) / all-cores", 0.85)]:
            if name not in results or not peak:
                continue
            rows.append(Target(f"Product, hot memory, {path} path, {what} exact-step peak of "
                               "its width", f">= {bound} for n = 512 to 4096",
                               {n: r.rate / peak for (n,), r in results[name].items()},
                               ">=", for_sizes(large, bound)))
    rows.append(Target("Product, hot memory: OpenBLAS all threads time / RMat default threads "
                       "time", ">= 1.0 for n = 32 to 2048",
                       {n: time_ratio(results, "Product_OpenBlas/AllThreads", default, n)
                        for n in product_sizes}, ">=", for_sizes(powers_of_two(32, 2048), 1.0)))
    for other, what in [("Product_Eigen/Hot", "Eigen (default flags)"),
                        ("Product_PlainLoop", "plain loop")]:
        rows.append(Target(f"Product, hot memory: RMat default threads time / {what} time",
                           "<= 1.0 for n = 2 to 2048",
                           {n: time_ratio(results, default, other, n) for n in product_sizes},
                           "<=", for_sizes(powers_of_two(2, 2048), 1.0)))
    for mine, vector, what in [("Copy_RMat", COPY_HOT, "RMat(const RMat&) / std::vector copy"),
                               ("Assign_RMat", "Assign_Vector",
                                "RMat = RMat / std::vector = std::vector"),
                               ("Construct_RMat", "Construct_Vector",
                                "RMat(n, n) / std::vector<double>(n*n)")]:
        rows.append(Target(f"{what}, hot memory: time ratio", "<= 1.1",
                           {n: time_ratio(results, mine, vector, n)
                            for n in sizes_of(results, [mine])},
                           "<=", for_sizes(powers_of_two(16, 2048), 1.1)))
    return rows


def verdict(target):
    """"yes" or "no (n = sizes that miss)", noting a partial run; or "not measured"."""
    measured = [n for n in sorted(target.bounds) if target.values.get(n) is not None]
    if not measured:
        return "not measured"
    if target.compare == "<=":
        missed = [n for n in measured if target.values[n] > target.bounds[n]]
    else:
        missed = [n for n in measured if target.values[n] < target.bounds[n]]
    text = "no (n = " + ", ".join(map(str, missed)) + ")" if missed else "yes"
    if len(measured) < len(target.bounds):
        text += "; only n = " + ", ".join(map(str, measured)) + " measured"
    return text


def targets_table(results, context):
    rows = targets(results, context)
    sizes = sorted({n for row in rows for n, v in row.values.items() if v is not None})
    lines = ["| measure | target | " + " | ".join(f"n = {n}" for n in sizes) + " | met |",
             "|---|---|" + "---:|" * len(sizes) + "---|"]
    for row in rows:
        cells = [ratio_text(row.values.get(n)) for n in sizes]
        lines.append(f"| {row.measure} | {row.goal} | " + " | ".join(cells) +
                     f" | {verdict(row)} |")
    return lines + [""]


# ---- Pictures -------------------------------------------------------------------------------

def datablock(name, points):
    return [f"${name} << EOD"] + [f"{x} {y}" for x, y in points] + ["EOD"]


def size_tics(sizes):
    """Gnuplot's xtics for the sizes: each one a tic, the powers of two labelled, and another
    size only where its label cannot run into theirs on a log axis (1000 beside 1024, say)."""
    powers = [n for n in sizes if n & (n - 1) == 0]
    def clear(n):
        return all(max(n, p) >= min(n, p) * 1.4 for p in powers)
    return ", ".join(f"'{n if n in powers or clear(n) else ''}' {n}" for n in sizes)


def log_tics(low, high):
    """The 1-2-5 steps within [low, high]: a log axis with numbers a reader can place."""
    tics = []
    for exponent in range(math.floor(math.log10(low)), math.ceil(math.log10(high)) + 1):
        tics += [m * 10.0 ** exponent for m in (1, 2, 5)]
    return [t for t in tics if low <= t <= high]


def rate_panel(results, series, title, unit, lines, left, right):
    """Gnuplot commands for one log-log panel of rate against n; lines are (value, label,
    colour, dash) horizontal references. None when nothing of it ran."""
    ran = [s for s in series if s.name in results]
    if not ran:
        return None
    points = {s.name: [(n, r.rate) for (n,), r in sorted(results[s.name].items())] for s in ran}
    values = [y for pts in points.values() for _, y in pts] + [v for v, *_ in lines]
    low, high = min(values) / 1.25, max(values) * 1.25
    sizes = sizes_of(results, [s.name for s in ran])
    # A run of one size (a filtered one) still needs an x range gnuplot accepts.
    first, last = (sizes[0], sizes[-1]) if len(sizes) > 1 else (sizes[0] / 1.5, sizes[0] * 1.5)
    tics = ", ".join(f"'{t:g}' {t:g}" for t in log_tics(low, high))
    # RMat's default-thread series (the first) goes last, so that nothing hides it.
    drawn = [s for s in ran if s is not series[0]] + [s for s in ran if s is series[0]]
    commands = []
    for index, s in enumerate(drawn):
        commands += datablock(f"d{index}", points[s.name])
    commands += [
        f"set lmargin at screen {left}", f"set rmargin at screen {right}",
        "set tmargin at screen 0.93", "set bmargin at screen 0.31",
        f"set title '{title}'", "set xlabel 'n (n x n matrices)'", f"set ylabel '{unit}'",
        "set logscale xy", f"set xrange [{first}:{last}]",
        f"set xtics ({size_tics(sizes)})", f"set yrange [{low}:{high}]",
        f"set ytics ({tics})", "set grid",
        f"set key at screen {(left + right) / 2}, 0.2 center top horizontal maxcols 3 "
        "Left reverse font ',10' samplen 2.5",
    ]
    plots = [f"{value} with lines dashtype (8, 5) lw 2 lc rgb '{colour}' title '{label}'"
             for value, label, colour in lines]
    for index, s in enumerate(drawn):
        width = 3.5 if s is series[0] else 1.5
        plots.append(f"$d{index} using 1:2 with linespoints lw {width} lc rgb '{s.colour}' "
                     f"pt {s.point} ps 1.1 title '{s.short}'")
    return commands + ["plot " + ", ".join(plots)]


def strongest_peer(results):
    """The product series of another implementation that runs fastest at the largest size RMat
    and it both ran (at its own largest size if they share none), or None."""
    rmat = PRODUCT_HOT[0].name
    peers = [s for s in PRODUCT_HOT
             if not s.name.startswith(("Product_RMat", "ProductThrough")) and s.name in results]

    def rate(s):
        shared = sorted(set(results[s.name]) & set(results.get(rmat, {})))
        args = shared[-1] if shared else max(results[s.name])
        return results[s.name][args].rate
    return max(peers, key=rate, default=None)


def product_panel_series(results):
    """The product panel shows RMat on its default threads and on one, and the strongest peer;
    every other series stays in the tables."""
    shown = [s for s in PRODUCT_HOT[:2]]
    peer = strongest_peer(results)
    if peer:
        shown.append(peer._replace(colour="#d62728", point=11))
    return shown


def rates_picture(results, context, path):
    """The product and the transpose against n, side by side, hot memory."""
    peaks = []
    top, everywhere = one_core_peak(results), all_cores_peak(results)
    if top:
        peaks.append((top[1], f"exact-step peak, 1 core ({top[0].split(' ')[0]})", "#7f7f7f"))
    if everywhere:
        peaks.append((everywhere, f"exact-step peak, {context.get('rmat_threads', 'all')} cores",
                      "#000000"))
    threads = context.get("rmat_threads", "?")
    panels = [
        rate_panel(results, product_panel_series(results),
                   f"Product, hot memory (default threads = {threads})",
                   "GFLOP/s (wall clock)", peaks, 0.06, 0.47),
        rate_panel(results, TRANSPOSE_HOT, "Transpose, hot memory",
                   "GB/s read + written (wall clock)", [], 0.56, 0.97),
    ]
    panels = [p for p in panels if p]
    if not panels:
        return False
    script = ["set terminal pngcairo size 1500,720 noenhanced font ',11'",
              f"set output '{path}'", "set multiplot"]
    if peaks:
        # Under the product's legend, in gnuplot's double-quoted string.
        script.append(f"set label 1 \"{PEAK_PICTURE_NOTE}\" at screen 0.06, 0.07 left "
                      "font ',9'")
    for panel in panels:
        # reset keeps the terminal and the output, and clears the panel's settings.
        script += panel + ["reset"]
    script += ["unset multiplot"]
    return run_gnuplot(script)


def threads_picture(results, context, path):
    """Speed-up over one thread against the thread count, hot memory."""
    # Beyond the CPU count the threads share cores; the tables keep those counts.
    cpus = int(context.get("num_cpus", 1))
    curves = []
    for sweep, n, label, colour, point, dash in THREAD_CURVES:
        runs = results.get(sweep, {})
        one = runs.get((n, 1))
        if one:
            points = [(t, one.seconds / r.seconds) for (m, t), r in sorted(runs.items())
                      if m == n and t <= cpus]
            curves.append((points, f"lw 2 dashtype {dash} lc rgb '{colour}' pt {point} ps 1.3 "
                                   f"title '{label}'"))
    if not curves:
        return False
    counts = sorted({t for points, _ in curves for t, _ in points})
    top = max([y for points, _ in curves for _, y in points] + [cpus]) * 1.1
    script = ["set terminal pngcairo size 1000,650 noenhanced font ',11'", f"set output '{path}'",
              f"set title 'Speed-up over one thread, hot memory ({cpus} CPUs; default threads "
              f"= {context.get('rmat_threads', '?')})'",
              "set xlabel 'threads'", "set ylabel 'time on 1 thread / time on t threads'",
              f"set xrange [{counts[0] - 0.1}:{counts[-1] + 0.1}]",
              # Every count gets its tic while they fit; gnuplot picks them on big machines.
              "set xtics 1" if counts[-1] <= 16 else "set xtics",
              f"set yrange [0:{top}]", "set grid",
              "set key outside right top Left reverse font ',10'"]
    script += datablock("ideal", [(t, t) for t in range(1, cpus + 1)])
    plots = [f"$ideal using 1:2 with lines dashtype 2 lw 2 lc rgb '#7f7f7f' "
             f"title 'ideal, up to {cpus} CPUs'"]
    for index, (points, style) in enumerate(curves):
        script += datablock(f"c{index}", points)
        plots.append(f"$c{index} using 1:2 with linespoints {style}")
    script.append("plot " + ", ".join(plots))
    return run_gnuplot(script)


def run_gnuplot(script):
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)
    return True


def pictures(results, context, out_dir):
    """Draws the pictures gnuplot can; returns (file name, description) of those written."""
    if shutil.which("gnuplot") is None:
        print("gnuplot not found: no pictures", file=sys.stderr)
        return []
    written = []
    if rates_picture(results, context, out_dir / "benchmarks.png"):
        written.append(("benchmarks.png", "Product (GFLOP/s) and transpose (GB/s) against n, "
                        "hot memory"))
    if threads_picture(results, context, out_dir / "benchmarks-threads.png"):
        written.append(("benchmarks-threads.png", "Speed-up over one thread against the "
                        "thread count, hot memory"))
    return written


# ---- The README's summary -------------------------------------------------------------------

def summary(results, context, link):
    threads = context.get("rmat_threads", "?")
    text = (f"On {context.get('cpu_model', 'an unknown CPU')} with {context.get('num_cpus', '?')} "
            f"CPUs (kernel path {context.get('rmat_kernel', 'unknown')}, "
            f"{context.get('compiler', 'unknown compiler')}"
            + (f", run {context['date'][:10]}" if context.get("date") else "") +
            f"), in hot memory and wall-clock time; RMat's default thread count there is "
            f"{threads}. Rates are higher-is-better; the last row is a time ratio, lower is "
            f"better.")
    rows = [(f"product, RMat, default threads ({threads}), GFLOP/s", "Product_RMat/Hot"),
            ("product, RMat, one thread, GFLOP/s", "Product_RMat/Hot1Thread"),
            ("product, OpenBLAS, all threads, GFLOP/s", "Product_OpenBlas/AllThreads"),
            ("product, Eigen, default flags, GFLOP/s", "Product_Eigen/Hot"),
            ("product, Eigen -march=native (other bits), GFLOP/s", "Product_EigenNative"),
            (f"transpose, RMat, default threads ({threads}), GB/s", "Transpose_RMat/Hot"),
            ("transpose, std::vector copy, GB/s", COPY_HOT)]
    cells = []
    for label, name in rows:
        if name in results:
            cells.append((label, [rate_text(getattr(at(results, name, n), "rate", None))
                                  for n in SUMMARY_SIZES]))
    ratio = "Transpose_RMat/Hot" in results
    if ratio:
        cells.append(("transpose time / std::vector copy time",
                      [ratio_text(time_ratio(results, "Transpose_RMat/Hot", COPY_HOT, n))
                       if n >= SUMMARY_COPY_RATIO_FROM else "" for n in SUMMARY_SIZES]))
    lines = [text, ""]
    if cells:
        lines += table("hot memory, wall clock", [f"n = {n}" for n in SUMMARY_SIZES], cells)
    if ratio and SUMMARY_SIZES[0] < SUMMARY_COPY_RATIO_FROM:
        lines += [SUMMARY_COPY_NOTE, ""]
    lines.append(f"Every size and comparison, the exact-step peak, thread scaling, fresh "
                 f"results, the memory-bound operations and \"Against the targets\": "
                 f"[{link}]({link}).")
    return "\n".join(lines) + "\n"


def update_readme(readme, results, context, out_dir):
    """Replaces what lies between the README's bench markers; says what it did."""
    text = readme.read_text() if readme.is_file() else ""
    if README_BEGIN not in text or README_END not in text:
        print(f"{readme}: no README with bench markers, left alone", file=sys.stderr)
        return
    link = Path(os.path.relpath(out_dir / "benchmarks.md", readme.parent)).as_posix()
    head, rest = text.split(README_BEGIN, 1)
    readme.write_text(head + README_BEGIN + "\n" + summary(results, context, link) +
                      README_END + rest.split(README_END, 1)[1])
    print(f"{readme}: summary rewritten", file=sys.stderr)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    context, results, skipped = load(sys.argv[1])
    out_dir = Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    drawn = pictures(results, context, out_dir)
    previous = out_dir / "benchmarks.md"
    machines = machines_section(results, context,
                                previous.read_text() if previous.is_file() else "")
    text = report(context, results, skipped, drawn, machines)
    (out_dir / "benchmarks.md").write_text(text)
    update_readme(out_dir.parent / "README.md", results, context, out_dir)
    print(text)


if __name__ == "__main__":
    main()
