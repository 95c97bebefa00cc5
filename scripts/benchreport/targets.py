"""Against the targets: each goal as a measure of this run, per size, and whether it is met."""
from collections import namedtuple

from .load import all_cores_peak, one_core_peak, path_peaks, powers_of_two, sizes_of, time_ratio
from .series import CALLERS_AT_ONCE, CALLERS_IN_A_ROW, COPY_HOT, PATHS
from .tables import ratio_text

# The transpose's targets: time / std::vector copy time at or below this, per size.
TRANSPOSE_BOUNDS = {256: 1.5, 512: 1.5, 768: 1.5, 1000: 1.5, 1024: 1.5, 2048: 1.2, 4096: 1.2}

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
