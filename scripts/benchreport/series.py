"""The series the report shows: which benchmark runs make up each table, plot line and
section, with their labels and styles. A new peer or series is added here."""
from collections import namedtuple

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
