"""Reading a run: Google Benchmark JSON into rates and times per series and size, and the
exact-step peaks the products are held against."""
import json
import statistics
from collections import defaultdict, namedtuple
from pathlib import Path

from .series import ALL, ONE, PEAK_ALL_CORES, PEAKS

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


def path_peaks(results, peak_name):
    """The exact-step peaks a path is held against: (one core, all cores) in GFLOP/s. All
    cores is the all-cores peak of the widest vectors scaled to this path's width; None where
    a figure is missing."""
    one, widest, everywhere = at(results, peak_name), one_core_peak(results), all_cores_peak(results)
    one = one.rate if one else None
    scaled = everywhere * one / widest[1] if one and widest and everywhere else None
    return one, scaled
