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
void MultiplyAddPortable(double const* vA, double const* vB, double* vC, std::size_t vM,
                         std::size_t vP, std::size_t vN) noexcept;
void MultiplyAddAvx2(double const* vA, double const* vB, double* vC, std::size_t vM,
                     std::size_t vP, std::size_t vN) noexcept;
void MultiplyAddAvx512(double const* vA, double const* vB, double* vC, std::size_t vM,
                       std::size_t vP, std::size_t vN) noexcept;
// The plain j-k-i loop: every path's answer for products too small to be worth packing.
void MultiplyAddPlain(double const* vA, double const* vB, double* vC, std::size_t vM,
                      std::size_t vP, std::size_t vN) noexcept;

// The per-path transpose kernels, with Transpose's promise and the same proviso.
void TransposePortable(double const* vSrc, double* vDst, std::size_t vRows,
                       std::size_t vCols) noexcept;
void TransposeAvx2(double const* vSrc, double* vDst, std::size_t vRows, std::size_t vCols) noexcept;
void TransposeAvx512(double const* vSrc, double* vDst, std::size_t vRows,
                     std::size_t vCols) noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_H
