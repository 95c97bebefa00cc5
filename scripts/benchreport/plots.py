"""The pictures, drawn with gnuplot: product and transpose against n, and the speed-up over
one thread against the thread count."""
import math
import shutil
import subprocess
import sys

from .load import all_cores_peak, one_core_peak, sizes_of
from .series import PRODUCT_HOT, THREAD_CURVES, TRANSPOSE_HOT

# Gnuplot's double-quoted string: \n breaks the line.
PEAK_PICTURE_NOTE = ("Exact-step peak: a multiply, then an add, each rounded. OpenBLAS can run "
                     "above it:\\na fused multiply-add does both steps in one, rounding once.")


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
