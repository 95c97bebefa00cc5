"""The sections of benchmarks.md, and the whole report put together from them."""
from .load import all_cores_peak, at, one_core_peak, path_peaks, sizes_of, time_ratio
from .series import (CALLERS_AT_ONCE, CALLERS_IN_A_ROW, COPY_FRESH, COPY_HOT, MEMORY_BOUND, PATHS,
                     PEAKS, PRODUCT_FRESH, PRODUCT_HOT, THREAD_SWEEPS, TRANSPOSE_FRESH,
                     TRANSPOSE_HOT)
from .tables import copy_ratio_table, fraction_table, rate_table, rate_text, ratio_text, table
from .targets import TARGETS_NOTE, targets_table

PEAK_NOTE = (
    "OpenBLAS, and Eigen built for the CPU, can run above the exact-step peak: they use fused "
    "multiply-adds, one instruction that does both steps and rounds once, so their results "
    "differ from the plain sum in the last bits.")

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


# Sections other scripts write into benchmarks.md, which a run of this report keeps as they
# were: the BLAS face against OpenBLAS (scripts/bench-blas.sh) is measured on its own.
KEPT_SECTIONS = [("<!-- blas-face:begin -->", "<!-- blas-face:end -->")]


def kept_sections(previous):
    """The lines of each kept section of the previous benchmarks.md text, markers included,
    exactly as they were."""
    lines = []
    for begin, end in KEPT_SECTIONS:
        if begin in previous and end in previous.split(begin, 1)[1]:
            block = previous.split(begin, 1)[1].split(end, 1)[0]
            lines += (begin + block + end).split("\n") + [""]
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
