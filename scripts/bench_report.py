#!/usr/bin/env python3
"""Turns Google Benchmark JSON from rmat_bench into docs/benchmarks.md and
docs/benchmarks.png (the plot only when gnuplot is installed), and rewrites the part of
README.md between its bench markers with the machine, the product tables and the targets.

Usage: bench_report.py BENCHMARKS.json OUT_DIR"""
import json
import shutil
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

# (operation, unit counter, [(benchmark name, label)]). The labels are the names used in the
# tables, the targets and the plot's legend alike.
OPERATIONS = [
    ("Construct", "GB", [("Construct_RMat", "RMat(n, n)"),
                         ("Construct_ElementWise", "new[] + element-wise zeros"),
                         ("Construct_Vector", "std::vector<double>(n*n)")]),
    ("Copy", "GB", [("Copy_RMat", "RMat(const RMat&)"),
                    ("Copy_ElementWise", "element-wise operator()"),
                    ("Copy_Vector", "std::vector copy")]),
    ("Assign", "GB", [("Assign_RMat", "RMat = RMat"),
                      ("Assign_ElementWise", "element-wise operator()"),
                      ("Assign_Vector", "std::vector = std::vector")]),
    ("Fill", "GB", [("Fill_RMat", "RMat = value"), ("Fill_ElementWise", "element-wise operator()")]),
    ("Transpose", "GB", [("Transpose_RMat", "Transpose()"),
                         ("TransposeThrough_Portable", "Transpose(), portable path"),
                         ("TransposeThrough_Avx2", "Transpose(), avx2 path"),
                         ("TransposeThrough_Avx512", "Transpose(), avx512 path"),
                         ("Transpose_ElementWise", "element-wise operator()")]),
    ("Product", "GFLOP", [("Product_RMat", "RMat * RMat"),
                          ("ProductThrough_Portable", "RMat * RMat, portable path"),
                          ("ProductThrough_Avx2", "RMat * RMat, avx2 path"),
                          ("ProductThrough_Avx512", "RMat * RMat, avx512 path"),
                          ("Product_PlainLoop", "plain j-k-i loop into a std::vector"),
                          ("Product_ElementWise", "element-wise operator()"),
                          ("Product_ReferenceBlas", "reference BLAS dgemm"),
                          ("Product_OpenBlas1Thread", "OpenBLAS dgemm, 1 thread"),
                          ("Product_Eigen", "Eigen, into a new matrix")]),
]

# Widest first: the widest one that ran is the product's ceiling.
PEAKS = [("Peak_Avx512", "512-bit vectors (avx512)"), ("Peak_Avx2", "256-bit vectors (avx2)"),
         ("Peak_Sse2", "128-bit vectors (SSE2)")]

LABELS = {name: label for _, _, impls in OPERATIONS for name, label in impls}


def load(path):
    """Returns the run's context and {benchmark: {n: (rate, cpu seconds)}}; n is 0 for the
    peaks, which have no size."""
    data = json.loads(Path(path).read_text())
    results = defaultdict(dict)
    # With repetitions, the medians speak for each case; a single run speaks for itself.
    medians = any(b.get("aggregate_name") == "median" for b in data["benchmarks"])
    for bench in data["benchmarks"]:
        if bench.get("error_occurred"):
            continue
        if medians and bench.get("aggregate_name") != "median":
            continue
        parts = bench["run_name"].split("/")
        size = int(parts.pop()) if parts[-1].isdigit() else 0
        name = "_".join(parts)
        rate = bench.get("GB", bench.get("GFLOP"))
        results[name][size] = (rate / 1e9 if "GB" in bench else rate, bench["cpu_time"])
    data["context"]["rmat_medians"] = medians
    return data["context"], results


def peak(results):
    """(benchmark, label, GFLOP/s) of the widest vectors that ran, or None."""
    for name, label in PEAKS:
        if 0 in results.get(name, {}):
            return name, label, results[name][0][0]
    return None


def machine(context):
    libraries = [f"Eigen {context['eigen']}" if "eigen" in context else None,
                 context.get("openblas"),
                 context.get("libraries"),
                 f"Google Benchmark {context['google_benchmark']}"
                 if "google_benchmark" in context else None]
    return [
        f"- Machine: {context.get('cpu_model', 'unknown CPU')}, {context.get('num_cpus')} "
        f"CPUs at {context.get('mhz_per_cpu')} MHz (as reported), run {context.get('date', '')}.",
        f"- Compiler: {context.get('compiler', 'unknown')}; Release build, default flags, "
        "one thread.",
        f"- Kernel path chosen at run time: {context.get('rmat_kernel', 'unknown')}.",
        "- Libraries: " + "; ".join(x for x in libraries if x) + ".",
    ] + ([f"- Allocator: {context['malloc']}, so that whether a case gets fresh pages does not "
          "depend on the cases run before it (every side of every ratio runs alike)."]
         if "malloc" in context else [])


def size_table(results, impls, sizes, cell):
    lines = ["| implementation | " + " | ".join(f"n = {n}" for n in sizes) + " |",
             "|---|" + "---:|" * len(sizes)]
    for name, label in impls:
        row = results.get(name, {})
        if row:
            lines.append(f"| {label} | " + " | ".join(cell(row, n) for n in sizes) + " |")
    return lines


def ratio_of(results, num, den, n):
    a, b = results.get(num, {}).get(n), results.get(den, {}).get(n)
    return a[1] / b[1] if a and b else None


def targets(results):
    """The rows of "Against the targets": (measure, target text, {n: value}, sizes the target
    covers or None for all, test)."""
    rows = []
    top = peak(results)
    if top:
        name, label, gflops = top
        fractions = {n: r[0] / gflops for n, r in results.get("Product_RMat", {}).items()}
        rows.append((f"RMat * RMat GFLOP/s / exact-step peak, {label}", ">= 0.8 at n = 1024",
                     fractions, [1024], lambda v: v >= 0.8))
    for den, what in [("Product_Eigen", "Eigen (into a new matrix)"),
                      ("Product_PlainLoop", "plain j-k-i loop into a std::vector")]:
        rows.append((f"RMat * RMat time / {what} time", "<= 1.0 for n = 2 to 2048",
                     {n: ratio_of(results, "Product_RMat", den, n)
                      for n in results.get("Product_RMat", {})}, None, lambda v: v <= 1.0))
    rows.append(("Transpose() time / std::vector copy time", "<= 1.3 at n = 256, 1024, 2048",
                 {n: ratio_of(results, "Transpose_RMat", "Copy_Vector", n)
                  for n in results.get("Transpose_RMat", {})}, [256, 1024, 2048],
                 lambda v: v <= 1.3))
    for num, den, what in [("Copy_RMat", "Copy_Vector", "RMat(const RMat&) time / std::vector copy time"),
                           ("Assign_RMat", "Assign_Vector", "RMat = RMat time / std::vector = std::vector time"),
                           ("Construct_RMat", "Construct_Vector",
                            "RMat(n, n) time / std::vector<double>(n*n) time")]:
        rows.append((what, "<= 1.1", {n: ratio_of(results, num, den, n)
                                       for n in results.get(num, {})}, None, lambda v: v <= 1.1))
    return rows


def targets_table(results):
    rows = targets(results)
    sizes = sorted({n for _, _, values, _, _ in rows for n, v in values.items() if v is not None})
    lines = ["| measure | target | " + " | ".join(f"n = {n}" for n in sizes) + " | met |",
             "|---|---|" + "---:|" * len(sizes) + "---|"]
    for measure, target, values, covered, test in rows:
        cells = [f"{values[n]:.2f}" if values.get(n) is not None else "" for n in sizes]
        checked = [n for n in sizes if values.get(n) is not None and (covered is None or n in covered)]
        missed = [n for n in checked if not test(values[n])]
        if not checked:
            met = "not measured"
        elif missed:
            met = "no (n = " + ", ".join(str(n) for n in missed) + ")"
        else:
            met = "yes"
        lines.append(f"| {measure} | {target} | " + " | ".join(cells) + f" | {met} |")
    return lines


TARGETS_NOTE = (
    "Each row of \"Against the targets\" divides two figures from this one run, on this "
    "machine, as the target states it: a time ratio (lower is better) or a fraction of the "
    "exact-step peak (higher is better). \"met\" checks the sizes the target names (all of them "
    "where it names none). A blank cell means that measure was not run at that size: the "
    "memory-bound operations start at n = 16, and a comparison library that is not installed "
    "leaves its row out.")


def report(context, results):
    lines = ["# Benchmarks", "",
             "Written by `scripts/bench.sh`; do not edit by hand.", ""]
    lines += machine(context)
    lines += ["",
              ("Figures are medians of the repetitions" if context.get("rmat_medians")
               else "Figures are from single runs") + ", per CPU second of the benchmark thread: "
              "GB/s (bytes written, plus bytes read for copies and transposes) or GFLOP/s "
              "(2n³ per product); higher is better.", ""]
    top = peak(results)
    if any(0 in results.get(name, {}) for name, _ in PEAKS):
        lines += ["## The exact-step peak (GFLOP/s)", "",
                  "Independent chains of a multiply and then an add, each rounded, held in "
                  "registers: the most that products with RMat's bits can reach on this CPU. "
                  "The widest vectors present set the ceiling.", "",
                  "| vectors | GFLOP/s |", "|---|---:|"]
        for name, label in PEAKS:
            if 0 in results.get(name, {}):
                lines.append(f"| {label} | {results[name][0][0]:.2f} |")
        lines.append("")
    for op, unit, impls in OPERATIONS:
        sizes = sorted({n for name, _ in impls for n in results.get(name, {})})
        if not sizes:
            continue
        lines += [f"## {op} ({'GFLOP/s' if unit == 'GFLOP' else 'GB/s'})", ""]
        lines += size_table(results, impls, sizes,
                            lambda row, n: f"{row[n][0]:.2f}" if n in row else "")
        lines.append("")
        if op == "Product" and top:
            name, label, gflops = top
            lines += [f"## Product as a fraction of the exact-step peak, {label}", ""]
            lines += size_table(results, impls, sizes,
                                lambda row, n: f"{row[n][0] / gflops:.2f}" if n in row else "")
            lines.append("")
    lines += ["## Against the targets", "", TARGETS_NOTE, ""]
    lines += targets_table(results)
    return "\n".join(lines) + "\n"


def plot(results, out_dir):
    if shutil.which("gnuplot") is None:
        print("gnuplot not found: no plot", file=sys.stderr)
        return
    # One colour per row of the table (gnuplot's own cycle repeats after eight); RMat's
    # product drawn thickest.
    colours = ["#000000", "#1f77b4", "#17becf", "#9467bd", "#2ca02c", "#8c564b", "#7f7f7f",
               "#d62728", "#ff7f0e"]
    series = []
    impls = next(impls for op, _, impls in OPERATIONS if op == "Product")
    for index, (name, label) in enumerate(impls):
        row = results.get(name, {})
        if row:
            dat = out_dir / f".plot-{name}.dat"
            dat.write_text("".join(f"{n} {row[n][0]}\n" for n in sorted(row)))
            width = 3 if name == "Product_RMat" else 1.5
            series.append(f"'{dat}' using 1:2 with linespoints lw {width} "
                          f"lc rgb '{colours[index % len(colours)]}' title '{label}'")
    if not series:
        return
    top = peak(results)
    if top:
        series.append(f"{top[2]} with lines dashtype 2 lw 2 lc rgb '#e377c2' "
                      f"title 'exact-step peak, {top[1]}'")
    script = "\n".join([
        "set terminal pngcairo size 960,720 noenhanced",
        f"set output '{out_dir / 'benchmarks.png'}'",
        "set title 'Matrix product, one thread, default flags'",
        "set xlabel 'n (n x n times n x n)'", "set ylabel 'GFLOP/s'",
        "set logscale x 2", "set logscale y", "set grid",
        "set key outside center bottom horizontal maxrows 5",
        "plot " + ", ".join(series),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    for dat in out_dir.glob(".plot-*.dat"):
        dat.unlink()


def update_readme(report_text, context, readme):
    """Replaces what lies between the README's bench markers: the machine, the exact-step
    peak, the product table and the targets."""
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    if not readme.is_file():
        return
    text = readme.read_text()
    if begin not in text or end not in text:
        return
    sections = report_text.split("\n## ")
    keep = [s for s in sections
            if s.startswith(("The exact-step peak", "Product (", "Against the targets"))]
    body = "\n".join(machine(context)) + "\n\n"
    # The README explains the targets in its own prose around the markers.
    body += "\n".join("#### " + s.replace(TARGETS_NOTE + "\n\n", "").strip() + "\n"
                       for s in keep)
    head, rest = text.split(begin, 1)
    readme.write_text(head + begin + "\n" + body + end + rest.split(end, 1)[1])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    context, results = load(sys.argv[1])
    out_dir = Path(sys.argv[2])
    text = report(context, results)
    (out_dir / "benchmarks.md").write_text(text)
    plot(results, out_dir)
    update_readme(text, context, out_dir.parent / "README.md")
    print(text)


if __name__ == "__main__":
    main()
