// The numeric kernels behind RMat's product and transpose. Internal: never installed, never
// included from RMat.h.
//
// Every path computes the same bits for every result that is not a NaN; a NaN stays a NaN,
// its sign and payload open. A product element is +0.0 plus its terms in ascending
// k, each term rounded before it is added; paths differ only in how many elements they work
// on at once. One path is picked at run time from what the CPU and the OS can run.
#ifndef RMAT_KERNELS_H
#define RMAT_KERNELS_H

#include <cstddef>

// Every function defined after this point in a file that includes this header keeps
// contraction off as its own setting. GCC's link-time optimisation would otherwise inline the
// kernels into a caller compiled with contraction on (GCC's default) and fuse their multiplies
// and adds there; a function with its own optimisation setting is not inlined into a caller
// with another. This holds even where the files are built without the library's CMake flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif

// The build asks for the wide paths (RMAT_KERNELS_AVX2, RMAT_KERNELS_AVX512) where it can
// compile them; they exist on x86-64 only, whatever a multi-architecture build passes down.
#if !defined(__x86_64__) && !defined(_M_X64)
#undef RMAT_KERNELS_AVX2
#undef RMAT_KERNELS_AVX512
#endif

namespace rmat_kernels {

enum class Path { Portable, Avx2, Avx512 };

// "portable", "avx2", "avx512".
char const* PathName(Path vPath) noexcept;
// True when the path is compiled in and this CPU and OS can run it.
bool PathSupported(Path vPath) noexcept;
// The path in use: the best supported one, unless ForcePath chose another.
Path ActivePath() noexcept;
// Makes vPath the one in use, for tests, benchmarks and the digest only; false (and no
// change) if it is not supported. Not to be called while another thread runs a kernel.
bool ForcePath(Path vPath) noexcept;

// C (vM x vP times vP x vN, column-major, no padding): vC += vA * vB, each element's terms
// added in ascending k, each term rounded before it is added.
void MultiplyAdd(double const* vA, double const* vB, double* vC, std::size_t vM, std::size_t vP,
                 std::size_t vN) noexcept;
// vDst (vCols x vRows) = transpose of vSrc (vRows x vCols), both column-major.
void Transpose(double const* vSrc, double* vDst, std::size_t vRows, std::size_t vCols) noexcept;

// The per-path product kernels, with MultiplyAdd's promise. Only the paths PathSupported
// reports may be called.
//
// Files built with an instruction set's flags define no inline function or template that
// another file also uses: the copy emitted there would hold that set's instructions, and the
// linker could keep it for every caller, even on a CPU without them.
void MultiplyAddPortable(double const* vA, double const* vB, double* vC, std::size_t vM,
                         std::size_t vP, std::size_t vN) noexcept;
void MultiplyAddAvx2(double const* vA, double const* vB, double* vC, std::size_t vM,
                     std::size_t vP, std::size_t vN) noexcept;
void MultiplyAddAvx512(double const* vA, double const* vB, double* vC, std::size_t vM,
                       std::size_t vP, std::size_t vN) noexcept;
// The plain j-k-i loop: what the other kernels must equal bit for bit, and every path's
// answer for products too small to be worth a kernel.
void MultiplyAddPlain(double const* vA, double const* vB, double* vC, std::size_t vM,
                      std::size_t vP, std::size_t vN) noexcept;

// ---- The blocked product, shared by every path -------------------------------------------
// One register tile of C: its mRows x mCols elements at mC (leading dimension mLdc) get
// mDepth more terms, in ascending k. A's element (i, k) is at mA[i + k * mLda]. B's (k, j)
// is at mB[k * (tile columns) + j] in a packed panel (mLdb == 0), else at mB[k + j * mLdb].
// Rows of A beyond mRows are never read unless packed (zero padding).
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
};

// The tile kernels of the three paths. Only those of compiled-in paths exist; only those of
// supported paths may be run.
extern TileKernel const kTilesPortable;
extern TileKernel const kTilesAvx2;
extern TileKernel const kTilesAvx512;
// The tile kernel and blocking vPath's product uses, or null where vPath is not compiled in
// (so that tests can aim at every edge of the blocking that is really used).
TileKernel const* ProductTiles(Path vPath) noexcept;

// MultiplyAdd's promise, computed with vKernel's register tiles.
void MultiplyAddTiled(TileKernel const& vKernel, double const* vA, double const* vB, double* vC,
                      std::size_t vM, std::size_t vP, std::size_t vN) noexcept;
// Frees the packing space kept from one product to the next (a few megabytes at most), so
// that the next packed product asks for it afresh. Does nothing while a product runs.
void ReleaseScratch() noexcept;

// The per-path transpose kernels, with Transpose's promise and the same proviso.
void TransposePortable(double const* vSrc, double* vDst, std::size_t vRows,
                       std::size_t vCols) noexcept;
void TransposeAvx2(double const* vSrc, double* vDst, std::size_t vRows, std::size_t vCols) noexcept;
void TransposeAvx512(double const* vSrc, double* vDst, std::size_t vRows,
                     std::size_t vCols) noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_H
