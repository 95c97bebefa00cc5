#!/usr/bin/env python3
"""Turns Google Benchmark JSON from rmat_bench into docs/benchmarks.md and
docs/benchmarks.png (the plot only when gnuplot is installed), and copies the product and
target tables into README.md between its bench markers."""
import json
import shutil
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

# (operation, unit counter, [(implementation, label)])
OPERATIONS = [
    ("Construct", "GB", [("RMat", "RMat(n, n)"), ("ElementWise", "new[] + element-wise zeros"),
                         ("Vector", "std::vector<double>(n*n)")]),
    ("Copy", "GB", [("RMat", "RMat(const RMat&)"), ("ElementWise", "element-wise operator()"),
                    ("Vector", "std::vector copy")]),
    ("Assign", "GB", [("RMat", "RMat = RMat"), ("ElementWise", "element-wise operator()"),
                      ("Vector", "std::vector = std::vector")]),
    ("Fill", "GB", [("RMat", "RMat = value"), ("ElementWise", "element-wise operator()")]),
    ("Transpose", "GB", [("RMat", "Transpose()"), ("ElementWise", "element-wise operator()")]),
    ("Product", "GFLOP", [("RMat", "RMat * RMat"), ("ElementWise", "element-wise operator()"),
                          ("ReferenceBlas", "reference BLAS dgemm"),
                          ("OpenBlas1Thread", "OpenBLAS dgemm, 1 thread"), ("Eigen", "Eigen")]),
]


def load(path):
    data = json.loads(Path(path).read_text())
    results = defaultdict(dict)  # "Op_Impl" -> {n: (rate, seconds)}
    # With repetitions, the medians speak for each case; a single run speaks for itself.
    medians = any(b.get("aggregate_name") == "median" for b in data["benchmarks"])
    for bench in data["benchmarks"]:
        if bench.get("error_occurred"):
            continue
        if medians and bench.get("aggregate_name") != "median":
            continue
        name, size = bench["run_name"].split("/")[:2]
        rate = bench.get("GB", bench.get("GFLOP"))
        results[name][int(size)] = (rate / 1e9 if "GB" in bench else rate, bench["real_time"])
    return data["context"], results


def table(context, results):
    lines = ["# Benchmarks", "",
             f"Release build, default flags; {context.get('num_cpus')} CPUs at "
             f"{context.get('mhz_per_cpu')} MHz, run {context.get('date', '')}; "
             "medians of the repetitions.",
             "Figures are GB/s (bytes written, plus bytes read for copies and transposes) or "
             "GFLOP/s (2n³ per product); higher is better. Produced by `scripts/bench.sh`.", ""]
    for op, unit, impls in OPERATIONS:
        sizes = sorted({n for impl, _ in impls for n in results.get(f"{op}_{impl}", {})})
        if not sizes:
            continue
        lines.append(f"## {op} ({'GFLOP/s' if unit == 'GFLOP' else 'GB/s'})")
        lines.append("")
        lines.append("| implementation | " + " | ".join(f"n = {n}" for n in sizes) + " |")
        lines.append("|---|" + "---:|" * len(sizes))
        for impl, label in impls:
            row = results.get(f"{op}_{impl}", {})
            if row:
                lines.append(f"| {label} | " + " | ".join(
                    f"{row[n][0]:.2f}" if n in row else "" for n in sizes) + " |")
        lines.append("")
    lines += ["## Against the targets", "", "| measure | n | ratio |", "|---|---:|---:|"]

    def ratio(label, num, den, n, invert=False):
        a, b = results.get(num, {}).get(n), results.get(den, {}).get(n)
        if a and b:
            value = a[1] / b[1] if invert else b[1] / a[1]
            lines.append(f"| {label} | {n} | {value:.2f} |")

    ratio("product speed-up over element-wise", "Product_RMat", "Product_ElementWise", 512)
    ratio("OpenBLAS (1 thread) time advantage", "Product_RMat", "Product_OpenBlas1Thread", 1024, True)
    ratio("product speed relative to Eigen", "Product_RMat", "Product_Eigen", 1024)
    for n in (64, 256, 1024, 2048):
        ratio("copy time / std::vector copy time", "Copy_RMat", "Copy_Vector", n, True)
        ratio("transpose time / std::vector copy time", "Transpose_RMat", "Copy_Vector", n, True)
        ratio("construction time / std::vector time", "Construct_RMat", "Construct_Vector", n, True)
    return "\n".join(lines) + "\n"


def plot(results, out_dir):
    if shutil.which("gnuplot") is None:
        print("gnuplot not found: no plot", file=sys.stderr)
        return
    series = []
    for op, impl in [("Product", "RMat"), ("Product", "ElementWise"), ("Product", "ReferenceBlas"),
                     ("Product", "OpenBlas1Thread"), ("Product", "Eigen")]:
        row = results.get(f"{op}_{impl}", {})
        if row:
            dat = out_dir / f".plot-{impl}.dat"
            dat.write_text("".join(f"{n} {row[n][0]}\n" for n in sorted(row)))
            series.append((dat, impl))
    if not series:
        return
    script = "\n".join([
        "set terminal pngcairo size 900,560 noenhanced",
        f"set output '{out_dir / 'benchmarks.png'}'",
        "set title 'Matrix product, one thread, default flags'",
        "set xlabel 'n (n x n times n x n)'", "set ylabel 'GFLOP/s'",
        "set logscale x 2", "set logscale y", "set grid", "set key left top",
        "plot " + ", ".join(f"'{dat}' using 1:2 with linespoints title '{name}'" for dat, name in series),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    for dat, _ in series:
        dat.unlink()


def update_readme(report, readme):
    begin, end = "<!-- bench:begin -->", "<!-- bench:end -->"
    text = readme.read_text()
    if begin not in text or end not in text:
        return
    sections = report.split("\n## ")
    keep = [s for s in sections if s.startswith("Product") or s.startswith("Against the targets")]
    body = "\n".join("#### " + s.strip() + "\n" for s in keep)
    head, rest = text.split(begin, 1)
    readme.write_text(head + begin + "\n" + body + end + rest.split(end, 1)[1])


def main():
    context, results = load(sys.argv[1])
    out_dir = Path(sys.argv[2])
    report = table(context, results)
    (out_dir / "benchmarks.md").write_text(report)
    plot(results, out_dir)
    update_readme(report, out_dir.parent / "README.md")
    print(report)


if __name__ == "__main__":
    main()
