// The numeric kernels behind RMat's product and transpose. Internal: never installed, never
// included from RMat.h.
//
// Every path computes the same bits for every result that is not a NaN; a NaN stays a NaN,
// its sign and payload open. A product element is +0.0 plus its terms in ascending
// k, each term rounded before it is added; paths differ only in how many elements they work
// on at once. One path is picked at run time from what the CPU and the OS can run.
#ifndef RMAT_KERNELS_H
#define RMAT_KERNELS_H

#include "ExactMath.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Every file of the kernels, and every other file that computes with element values (RMat.cpp,
// the tests' reference sums), includes ExactMath.h before any code of its own, through this
// header or directly: contraction is then off in the file itself, whatever flags build it.

// The wide paths exist on x86-64 only, for the compilers that can build one function for an
// instruction set the rest of the program does not assume: GCC and Clang through target
// attributes, MSVC for any intrinsic. No build flag is needed, so any build system gets them.
// MinGW's GCC before 12 is left out: GCC on Windows keeps the stack 16-byte aligned only, and
// older releases could spill wide registers there with aligned moves.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(_MSC_VER)) && \
    !(defined(__MINGW32__) && !defined(__clang__) && __GNUC__ < 12)
#define RMAT_KERNELS_AVX2 1
#define RMAT_KERNELS_AVX512 1
#endif

// RMAT_TARGET_AVX2 ... RMAT_TARGET_END (and the same for AVX512): every function defined
// between the two is compiled for that instruction set, with contraction still off, and may
// only run once the dispatcher has asked the CPU. What a file defines there has internal
// linkage, apart from its entry points: an inline function or template shared with other
// files could be emitted there with the wider instructions, and the linker could keep that
// copy for every caller, even on a CPU without them. Headers are included before the region,
// so that their inline functions stay baseline.
#if defined(__clang__)
#define RMAT_TARGET_AVX2 \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define RMAT_TARGET_AVX512 \
    _Pragma("clang attribute push(__attribute__((target(\"avx512f\"))), apply_to = function)")
#define RMAT_TARGET_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define RMAT_TARGET_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define RMAT_TARGET_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f\")")
#define RMAT_TARGET_END _Pragma("GCC pop_options")
#else
#define RMAT_TARGET_AVX2
#define RMAT_TARGET_AVX512
#define RMAT_TARGET_END
#endif
// Every 64-bit ARM CPU has NEON, so its path is built wherever the compiler targets one and
// speaks GCC's intrinsics (GCC, Clang), with no flag of the build's.
#if defined(__aarch64__) && defined(__GNUC__)
#define RMAT_KERNELS_NEON
#else
#undef RMAT_KERNELS_NEON
#endif

namespace rmat_kernels {

enum class Path { Portable, Avx2, Avx512, Neon };

// "portable", "avx2", "avx512", "neon".
char const* PathName(Path vPath) noexcept;
// True when the path is compiled in and this CPU and OS can run it.
bool PathSupported(Path vPath) noexcept;
// The path in use: the best supported one, unless ForcePath chose another.
Path ActivePath() noexcept;
// Makes vPath the one in use, for tests, benchmarks and the digest only; false (and no
// change) if it is not supported. Not to be called while another thread runs a kernel.
bool ForcePath(Path vPath) noexcept;

// Forces vPath for its own lifetime, then hands back the path in use before: for tests and
// benchmarks. Forced() is false, and nothing changes, where vPath is not supported.
class ScopedPath {
public:
    explicit ScopedPath(Path vPath) noexcept : mBefore(ActivePath()), mForced(ForcePath(vPath)) {}
    ~ScopedPath() { ForcePath(mBefore); }
    ScopedPath(ScopedPath const&) = delete;
    ScopedPath& operator=(ScopedPath const&) = delete;
    bool Forced() const noexcept { return mForced; }

private:
    Path mBefore;
    bool mForced;
};

// Where each element of a product's C starts its sum: from the value C holds (FromC), or
// from +0.0 with C's old contents never read, so that C may be uninitialised (FromZero).
enum class Start { FromC, FromZero };

// C (vM x vP times vP x vN, column-major, no padding): each element of C becomes its start
// plus its terms in ascending k, each term rounded before it is added. Large products are
// shared among up to ThreadLimit() threads; the bits are the same for any number of them.
void Product(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
             std::size_t vP, std::size_t vN) noexcept;
// The same promise for operands that are blocks of larger arrays: A's element (i, k) is at
// vA[i + k * vLda], B's (k, j) at vB[k + j * vLdb], C's (i, j) at vC[i + j * vLdc], each
// leading dimension at least its block's row count. C shares no element with A or B.
void ProductStrided(Start vStart, double const* vA, std::size_t vLda, double const* vB,
                    std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM, std::size_t vP,
                    std::size_t vN) noexcept;
// The triangle of the vN x vN C (vUpper: i <= j, else i >= j), with ProductStrided's
// operands (A vN x vP, B vP x vN): each of its elements becomes its start plus its terms in
// ascending k, each rounded before it is added. The other triangle is neither read nor
// written. Shared among threads like a product, with the same bits.
void ProductTriangle(bool vUpper, Start vStart, double const* vA, std::size_t vLda,
                     double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc,
                     std::size_t vN, std::size_t vP) noexcept;
// C (vM x vN) gets, after the sums it holds, the terms A(i, k) * B(k, j) (A vM x vP, B vP x vN,
// ProductStrided's leading dimensions) of the k that row i takes, in ascending k, each rounded
// before it is added. The rows are cut into leaves of vLeaf from row 0: with vBelow row i takes
// k < (i / vLeaf) * vLeaf, else k >= (i / vLeaf + 1) * vLeaf. A's other elements are read
// but take no part. Shared among threads like a product, with the same bits.
void ProductBand(bool vBelow, std::size_t vLeaf, double const* vA, std::size_t vLda,
                 double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM,
                 std::size_t vP, std::size_t vN) noexcept;
// vDst (vCols x vRows) = transpose of vSrc (vRows x vCols), both column-major. Large ones are
// shared among threads like products.
void Transpose(double const* vSrc, double* vDst, std::size_t vRows, std::size_t vCols) noexcept;
// The same with leading dimensions: vSrc's (i, j) at vSrc[i + j * vLdSrc], the result's (j, i)
// at vDst[j + i * vLdDst]. The two share no element.
void TransposeStrided(double const* vSrc, std::size_t vLdSrc, double* vDst, std::size_t vLdDst,
                      std::size_t vRows, std::size_t vCols) noexcept;

// ---- Threads (threads/) ------------------------------------------------------------------
// Which thread computes which part of a result never changes a bit of it: every product
// element is summed whole, in ascending k, by one thread, and a transpose only moves values.

// The most threads any product or transpose uses: the count SetThreadLimit set, else the
// default (see DefaultThreadLimit).
std::size_t ThreadLimit() noexcept;
// vCount > 0 makes it the limit (at most kMaxThreads); 0 or less returns to the default.
void SetThreadLimit(int vCount) noexcept;
constexpr std::size_t kMaxThreads = 1024;

// The default limit, worked out once: RMAT_NUM_THREADS when it holds a count, else the first
// count of OMP_NUM_THREADS when it holds a list of them, else UsableCpus(). A variable that
// is unset, empty or anything else is passed over. These two are the only environment
// variables the library reads.
std::size_t DefaultThreadLimit() noexcept;
// A count as RMAT_NUM_THREADS gives it: a positive decimal integer, blanks around it allowed,
// larger ones taken as kMaxThreads; 0 for a null pointer and for anything else.
std::size_t ParseThreadCount(char const* vText) noexcept;
// OMP_NUM_THREADS: a comma-separated list of such counts (one per nesting level, as OpenMP
// reads it), of which the first is taken; 0 when any item is not a count.
std::size_t ParseThreadList(char const* vText) noexcept;
// The CPUs this process may run on: its affinity mask, lowered to a cgroup CPU quota where
// one is set. At least 1.
std::size_t UsableCpus() noexcept;
// UsableCpus() as it was when first asked; read once per process.
std::size_t UsableCpusOnce() noexcept;
// The CPU quota (quota / period, rounded up) of the cgroups named in vSelfCgroup (the text of
// /proc/self/cgroup) and their ancestors, with the cgroup file systems mounted under vRoot
// (/sys/fs/cgroup): version 2's cpu.max, version 1's cpu.cfs_quota_us and cpu.cfs_period_us.
// The lowest one found, or 0 when none is set.
std::size_t CgroupCpuQuota(char const* vSelfCgroup, char const* vRoot) noexcept;

// One task of a job: writes only what index vIndex owns, and throws nothing. (The type leaves
// noexcept out, which only C++17 lets a function pointer's type carry; this header is also
// built at older levels.)
using TaskFn = void (*)(void* vContext, std::size_t vIndex);
// Runs vTask(vContext, i) for every i in [0, vCount) and returns once all have run: on the
// calling thread, helped by up to vThreads - 1 pooled workers while cores are free. Workers
// that cannot be started, or that are busy elsewhere, leave more of the tasks to the caller.
// Workers block every asynchronous signal but no synchronous one (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS), so a fault in a task reaches the program's handler. The image
// holding the kernels stays mapped once it has started a worker (an unloaded plugin keeps
// its pool for a later load); where it cannot be kept, no worker is started.
void RunTasks(std::size_t vCount, std::size_t vThreads, TaskFn vTask, void* vContext) noexcept;
// The pool's workers started so far in this process (a forked child starts with none).
std::size_t StartedWorkers() noexcept;

// The least work, in multiply-adds, that is worth a task of its own: a product smaller than
// two of them runs on the caller's thread alone. The more threads may run, the smaller it is.
// Settable for tests, which use it to split small products as large ones are split.
std::size_t TaskGrain() noexcept;
// The least TaskGrain() can be, whatever the number of threads: known without asking for it.
std::size_t LeastTaskGrain() noexcept;
// 0 returns to the library's own grain.
void SetTaskGrain(std::size_t vMultiplyAdds) noexcept;

// The per-path product kernels, with Product's promise. Only the paths PathSupported
// reports may be called.
void ProductPortable(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                     std::size_t vP, std::size_t vN) noexcept;
void ProductAvx2(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                 std::size_t vP, std::size_t vN) noexcept;
void ProductAvx512(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                   std::size_t vP, std::size_t vN) noexcept;
void ProductNeon(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                 std::size_t vP, std::size_t vN) noexcept;
// The plain j-k-i loop: what the other kernels must equal bit for bit, and every path's
// answer for products too small to be worth a kernel.
void ProductPlain(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                  std::size_t vP, std::size_t vN) noexcept;

// ---- The blocked product, shared by every path -------------------------------------------
// One register tile of C: its mRows x mCols elements at mC (leading dimension mLdc) get
// mDepth more terms, in ascending k. A's element (i, k) is at mA[i + k * mLda]. B's (k, j)
// is at mB[k * (tile columns) + j] in a packed panel (mLdb == 0), else at mB[k + j * mLdb].
// Rows of A beyond mRows are never read unless packed (zero padding). With mFromZero the
// sums start from +0.0 and the tile's C is only written.
struct TileArgs {
    std::size_t mDepth;
    double const* mA;
    std::size_t mLda;
    double const* mB;
    std::size_t mLdb;
    double* mC;
    std::size_t mLdc;
    std::size_t mRows;
    std::size_t mCols;
    bool mFromZero;
};

// A register-tile kernel and the blocking that suits it.
struct TileKernel {
    std::size_t mMr;  // rows of a register tile
    std::size_t mNr;  // columns of a register tile
    std::size_t mKc;  // depth of a packed slice
    std::size_t mMc;  // rows of a packed block of A
    std::size_t mNc;  // columns of a packed slice of B
    // Products with no dimension above this run straight from A and B, without packing;
    // 0 when the tile kernel needs packed panels.
    std::size_t mDirectMax;
    // Below this many multiply-adds the plain loop runs instead.
    double mPlainBelow;
    void (*mAddTile)(TileArgs const& vArgs) noexcept;
    // Packs rows [vRow0, vRow0 + vRows) x columns [vCol0, vCol0 + vDepth) of A (leading
    // dimension vLda) into panels of mMr rows, k by k, zero-padded; null for the portable
    // packing. Built with the tile's instruction set, like mAddTile.
    void (*mPackA)(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
                   std::size_t vCol0, std::size_t vDepth, double* vPacked) noexcept;
    // The same for B: rows [vRow0, vRow0 + vDepth) x columns [vCol0, vCol0 + vCols) into
    // panels of mNr columns, k by k; null for the portable packing.
    void (*mPackB)(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
                   std::size_t vCol0, std::size_t vCols, double* vPacked) noexcept;
    // Copies of each element of B in a packed panel, side by side: 1, or a vector's width for
    // a tile that reads its B values as whole vectors (mPackB then writes them so).
    std::size_t mBCopies;
};

// The tile kernels of the paths, with the blocking used where the CPU names no caches. Only
// those of compiled-in paths exist; only those of supported paths may be run.
extern TileKernel const kTilesPortable;
extern TileKernel const kTilesAvx2;
// The AVX2 tile reading B from panels of copies, for a core whose broadcasts from memory would
// take a pipe that the arithmetic needs. No core measured so far is one (see ProductTiles), so
// no path picks it; the tests keep it exact.
extern TileKernel const kTilesAvx2Copies;
extern TileKernel const kTilesAvx512;
extern TileKernel const kTilesNeon;
// The tile kernel and blocking vPath's product uses (fitted to this CPU's caches), or null
// where vPath is not compiled in (so that tests can aim at every edge of the blocking that
// is really used).
TileKernel const* ProductTiles(Path vPath) noexcept;
// The size in bytes of one core's data cache of level 1 or 2, as CPUID reports it; 0 where
// it reports none (and off x86).
std::size_t CoreCacheBytes(unsigned vLevel) noexcept;
// vBase with its slice depth and block height (never above vBase's) fitted to a first-level
// data cache of vL1 bytes and a second level of vL2; a size of 0 stands for the assumed one.
TileKernel FitTiles(TileKernel const& vBase, std::size_t vL1, std::size_t vL2) noexcept;
constexpr std::size_t kAssumedL1Bytes = std::size_t(32) << 10;
constexpr std::size_t kAssumedL2Bytes = std::size_t(256) << 10;

// Product's promise, computed with vKernel's register tiles, on up to ThreadLimit() threads.
void ProductTiled(TileKernel const& vKernel, Start vStart, double const* vA, double const* vB,
                  double* vC, std::size_t vM, std::size_t vP, std::size_t vN) noexcept;
// ProductStrided's promise with vKernel's register tiles.
void ProductTiled(TileKernel const& vKernel, Start vStart, double const* vA, std::size_t vLda,
                  double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM,
                  std::size_t vP, std::size_t vN) noexcept;
// ProductTriangle's promise with vKernel's register tiles.
void ProductTriangleTiled(TileKernel const& vKernel, bool vUpper, Start vStart, double const* vA,
                          std::size_t vLda, double const* vB, std::size_t vLdb, double* vC,
                          std::size_t vLdc, std::size_t vN, std::size_t vP) noexcept;
// ProductBand's promise with vKernel's register tiles.
void ProductBandTiled(TileKernel const& vKernel, bool vBelow, std::size_t vLeaf, double const* vA,
                      std::size_t vLda, double const* vB, std::size_t vLdb, double* vC,
                      std::size_t vLdc, std::size_t vM, std::size_t vP, std::size_t vN) noexcept;
// How ProductTiled cuts a product among vThreads threads: C in mRowParts x mColParts blocks,
// each one task (1 x 1: the caller's thread alone). No block is cut along k.
struct ProductSplit {
    std::size_t mRowStep;  // rows of C in each block but the last (a whole number of tiles)
    std::size_t mColStep;  // columns of C in each block but the last
    std::size_t mRowParts;
    std::size_t mColParts;
};
ProductSplit SplitProduct(TileKernel const& vKernel, std::size_t vM, std::size_t vP, std::size_t vN,
                          std::size_t vThreads) noexcept;
// Frees the packing space kept from one product to the next (a few megabytes per thread that
// packed), so that the next packed product asks for it afresh. Space in use stays.
void ReleaseScratch() noexcept;

// The per-path transpose kernels, with the same proviso: the mRows x mCols block at mSrc
// (leading dimension mLdSrc) is written transposed at mDst (leading dimension mLdDst). The
// flag describes the whole transpose, of which this may be one part.
struct TransposeArgs {
    double const* mSrc;
    std::size_t mLdSrc;
    double* mDst;
    std::size_t mLdDst;
    std::size_t mRows;
    std::size_t mCols;
    bool mStream;  // beyond the last-level cache too: whole result lines skip the caches
    bool mShared;  // one band of a transpose that other threads share
    // The columns of the source or of the result lie a multiple of 1 KiB apart: eight
    // neighbouring columns share at most four sets of any first-level cache whose ways hold
    // 4 KiB (64 sets of 64-byte lines, as on every x86 core of the last decade).
    bool mAliased;
};
void TransposePortable(TransposeArgs const& vArgs) noexcept;
void TransposeAvx2(TransposeArgs const& vArgs) noexcept;
void TransposeAvx512(TransposeArgs const& vArgs) noexcept;
void TransposeNeon(TransposeArgs const& vArgs) noexcept;

// One panel of a packed B for the AVX-512 tile: vCols (at most 8) columns of vDepth rows of
// B (leading dimension vLdb) stored k by k in rows of 8, the missing columns as zeros. A
// transpose of the panel, so it shares the transpose's 8 x 8 blocks.
void PackPanelAvx512(double const* vB, std::size_t vLdb, std::size_t vDepth, std::size_t vCols,
                     double* vPacked) noexcept;

// From this size on, source and result together outgrow a last-level cache of 32 MiB (one
// Zen 3 to Zen 5 complex, a mid-sized Xeon), and the transposes write whole aligned lines
// of the result with non-temporal stores, which need no read of the line first. Below it
// they would only send to memory a result that the cache could have held: at n = 1024 (8 MiB)
// on Zen 3, streaming took 1.9 times as long as ordinary stores on two threads.
constexpr std::size_t kTransposeStreamBytes = std::size_t(16) << 20;
// Where transposes start to stream (source bytes): kTransposeStreamBytes, or sooner where the
// CPU reports a smaller last-level cache, as soon as source and result together outgrow it.
// (On Zen 1, with 8 MiB per complex, streaming took 0.8 to 1.0 times a copy's time from
// n = 768 to 1024, against 1.7 to 2.3 times without.)
std::size_t TransposeStreamBytes() noexcept;
// From this size on (source bytes) a transpose is shared among threads. A smaller one is over
// in a few dozen microseconds, about what handing bands to a worker and waiting for its last
// one costs: on Zen 1 at n = 256 (512 KiB), two threads took 1.2 to 1.4 times one thread's
// time.
constexpr std::size_t kTransposeThreadBytes = std::size_t(1) << 20;
// How Transpose cuts a vRows x vCols source among vThreads threads: into bands of this many
// source rows (whole columns of the result), one task each; vRows when it is not cut.
std::size_t TransposeBandRows(std::size_t vRows, std::size_t vCols, std::size_t vThreads) noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_H
