// The product for every CPU: the plain loop for small products, and the blocked loop with its
// packing and a register tile the compiler keeps in baseline vectors.
#include "Kernels.h"

#include "RMat.h"

#include <algorithm>
#include <memory>
#include <new>

#if defined(__FAST_MATH__)
#error "the kernels must not be built with fast-math: products must keep their exact bits"
#endif

namespace rmat_kernels {

using rmat_detail::Offset;

// Every element of C = A x B is +0.0 plus its terms a(i,k) * b(k,j) in ascending k, each
// term rounded before it is added (contraction is off for this file). Any order of visiting
// elements keeps that, as long as each element's own terms stay in ascending k.

// C (vM x vN) += A (vM x vP) * B (vP x vN), column-major, no padding: the plain loop.
// The j-k-i order is kept on purpose: the inner loop runs down a column of C, so each
// element still gets its terms in ascending k, while memory is read with unit stride.
void MultiplyAddPlain(double const* vA, double const* vB, double* vC, std::size_t vM,
                      std::size_t vP, std::size_t vN) noexcept
{
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double* const vColC = vC + Offset(0, vJ, vM);
        for (std::size_t vK = 0; vK < vP; ++vK) {
            double const* const vColA = vA + Offset(0, vK, vM);
            double const vBkj = vB[Offset(vK, vJ, vP)];
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColC[vI] += vColA[vI] * vBkj;
            }
        }
    }
}

namespace {

// The blocked product, after the GotoBLAS layout: a kKc-deep slice of B is packed into
// panels of kNr columns, a kMc x kKc block of A into panels of kMr rows, and a kMr x kNr
// tile of C is kept in registers while one slice is added into it. The slices run in
// ascending k and every tile starts from the sums C already holds, so each element still
// receives its terms in ascending k: the bits are those of MultiplyAddPlain.
constexpr std::size_t kMr = 4;    // rows of a register tile
constexpr std::size_t kNr = 4;    // columns of a register tile
constexpr std::size_t kKc = 128;  // depth of a slice: a packed panel pair stays in L1
constexpr std::size_t kMc = 128;  // rows of a packed block of A: it stays in L2
constexpr std::size_t kNc = 1024; // columns of a packed slice of B

// Below this many multiply-adds packing costs more than it saves.
constexpr double kBlockedMinWork = 8.0 * 8.0 * 8.0;

// Tile of C at vC (vRows x vCols valid, at most kMr x kNr) += packed panels vA x vB.
void AddTile(std::size_t vDepth, double const* vA, double const* vB, double* vC, std::size_t vLdc,
             std::size_t vRows, std::size_t vCols) noexcept
{
    double vAcc[kNr][kMr];
    for (std::size_t vJ = 0; vJ < kNr; ++vJ) {
        for (std::size_t vI = 0; vI < kMr; ++vI) {
            vAcc[vJ][vI] = (vI < vRows && vJ < vCols) ? vC[Offset(vI, vJ, vLdc)] : 0.0;
        }
    }
    for (std::size_t vK = 0; vK < vDepth; ++vK) {
        double const* const vAk = vA + vK * kMr;
        double const* const vBk = vB + vK * kNr;
        for (std::size_t vJ = 0; vJ < kNr; ++vJ) {
            for (std::size_t vI = 0; vI < kMr; ++vI) {
                vAcc[vJ][vI] = vAcc[vJ][vI] + vAk[vI] * vBk[vJ];
            }
        }
    }
    for (std::size_t vJ = 0; vJ < vCols; ++vJ) {
        for (std::size_t vI = 0; vI < vRows; ++vI) {
            vC[Offset(vI, vJ, vLdc)] = vAcc[vJ][vI];
        }
    }
}

// Packs rows [vRow0, vRow0 + vRows) x columns [vCol0, vCol0 + vDepth) of vA (leading
// dimension vLda) into panels of kMr rows, each stored k by k; short panels are padded with
// zeros, whose products land only in tile entries that are never stored.
void PackA(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
           std::size_t vCol0, std::size_t vDepth, double* vPacked) noexcept
{
    for (std::size_t vR = 0; vR < vRows; vR += kMr, vPacked += kMr * vDepth) {
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            for (std::size_t vI = 0; vI < kMr; ++vI) {
                vPacked[vK * kMr + vI] =
                    vR + vI < vRows ? vA[Offset(vRow0 + vR + vI, vCol0 + vK, vLda)] : 0.0;
            }
        }
    }
}

// The same for B: columns grouped into panels of kNr, each stored k by k.
void PackB(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
           std::size_t vCol0, std::size_t vCols, double* vPacked) noexcept
{
    for (std::size_t vC = 0; vC < vCols; vC += kNr, vPacked += kNr * vDepth) {
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            for (std::size_t vJ = 0; vJ < kNr; ++vJ) {
                vPacked[vK * kNr + vJ] =
                    vC + vJ < vCols ? vB[Offset(vRow0 + vK, vCol0 + vC + vJ, vLdb)] : 0.0;
            }
        }
    }
}

// Rounds vCount up to a whole number of vPanel-sized panels.
constexpr std::size_t Panels(std::size_t vCount, std::size_t vPanel) noexcept
{
    return (vCount + vPanel - 1) / vPanel * vPanel;
}

}  // namespace

void MultiplyAddPortable(double const* vA, double const* vB, double* vC, std::size_t vM,
                         std::size_t vP, std::size_t vN) noexcept
{
    double const vWork = static_cast<double>(vM) * static_cast<double>(vN) * static_cast<double>(vP);
    if (vM < kMr || vN < kNr || vWork < kBlockedMinWork) {
        MultiplyAddPlain(vA, vB, vC, vM, vP, vN);
        return;
    }
    // Scratch for the packed panels, owned here. If it cannot be had, the plain loop gives
    // the same result without it.
    std::size_t const vDepth = std::min(kKc, vP);
    std::size_t const vSizeA = Panels(std::min(kMc, vM), kMr) * vDepth;
    std::size_t const vSizeB = vDepth * Panels(std::min(kNc, vN), kNr);
    std::unique_ptr<double[]> const vOwned(new (std::nothrow) double[vSizeA + vSizeB]);
    if (!vOwned) {
        MultiplyAddPlain(vA, vB, vC, vM, vP, vN);
        return;
    }
    double* const vScratch = vOwned.get();
    double* const vPackedA = vScratch;
    double* const vPackedB = vScratch + vSizeA;

    for (std::size_t vJc = 0; vJc < vN; vJc += kNc) {
        std::size_t const vNc = std::min(kNc, vN - vJc);
        for (std::size_t vPc = 0; vPc < vP; vPc += kKc) {  // ascending k: keeps each sum's order
            std::size_t const vKc = std::min(kKc, vP - vPc);
            PackB(vB, vP, vPc, vKc, vJc, vNc, vPackedB);
            for (std::size_t vIc = 0; vIc < vM; vIc += kMc) {
                std::size_t const vMc = std::min(kMc, vM - vIc);
                PackA(vA, vM, vIc, vMc, vPc, vKc, vPackedA);
                for (std::size_t vJr = 0; vJr < vNc; vJr += kNr) {
                    for (std::size_t vIr = 0; vIr < vMc; vIr += kMr) {
                        AddTile(vKc, vPackedA + vIr * vKc, vPackedB + vJr * vKc,
                                vC + Offset(vIc + vIr, vJc + vJr, vM), vM,
                                std::min(kMr, vMc - vIr), std::min(kNr, vNc - vJr));
                    }
                }
            }
        }
    }
}

}  // namespace rmat_kernels
