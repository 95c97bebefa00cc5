// The plain loop, in the shapes that serve the smallest products and the blocks the tiles do
// not: the reference every path equals, apart from the blocked frame that avoids it.
//
// Every element of C = A x B is its start (+0.0, or the value C holds) plus its terms
// a(i,k) * b(k,j) in ascending k, each term rounded before it is added (contraction is off
// for these files). Any order of visiting elements keeps that, as long as each element's own
// terms stay in ascending k.
#include "PlainLoop.h"

#include "RMatLayout.h"

#include <algorithm>

// Keeps a function out of its callers, where inlining would give them its set-up cost.
#if defined(__GNUC__)
#define RMAT_NOINLINE __attribute__((noinline))
#else
#define RMAT_NOINLINE
#endif

namespace rmat_kernels {

using rmat_detail::Offset;

namespace {

// Every column of a kRows-row C kept in registers while its terms are added: for the
// smallest products, where the general loop's set-up (and its checks that C may overlap A or
// B) costs more than the arithmetic. A depth of up to four is unrolled whole (kDepth), any
// other is counted at run time (kDepth == 0).
template <std::size_t kRows, std::size_t kDepth>
RMAT_NOINLINE void ProductFewRows(Start vStart, double const* vA, double const* vB, double* vC,
                                  std::size_t vP, std::size_t vN) noexcept
{
    std::size_t const vDepth = kDepth != 0 ? kDepth : vP;
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double* const vColC = vC + Offset(0, vJ, kRows);
        double vSum[kRows];
        for (std::size_t vI = 0; vI < kRows; ++vI) {
            vSum[vI] = vStart == Start::FromZero ? 0.0 : vColC[vI];
        }
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double const vBkj = vB[Offset(vK, vJ, vDepth)];
            for (std::size_t vI = 0; vI < kRows; ++vI) {
                vSum[vI] = vSum[vI] + vA[Offset(vI, vK, kRows)] * vBkj;
            }
        }
        for (std::size_t vI = 0; vI < kRows; ++vI) {
            vColC[vI] = vSum[vI];
        }
    }
}

template <std::size_t kRows>
void ProductFewRows(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vP,
                    std::size_t vN) noexcept
{
    switch (vP) {
    case 1: return ProductFewRows<kRows, 1>(vStart, vA, vB, vC, vP, vN);
    case 2: return ProductFewRows<kRows, 2>(vStart, vA, vB, vC, vP, vN);
    case 3: return ProductFewRows<kRows, 3>(vStart, vA, vB, vC, vP, vN);
    case 4: return ProductFewRows<kRows, 4>(vStart, vA, vB, vC, vP, vN);
    default: return ProductFewRows<kRows, 0>(vStart, vA, vB, vC, vP, vN);
    }
}

// The j-k-i order is kept on purpose: the inner loop runs down a column of C, so each
// element still gets its terms in ascending k, while memory is read with unit stride.
RMAT_NOINLINE void ProductColumns(Start vStart, double const* vA, std::size_t vLda,
                                  double const* vB, std::size_t vLdb, double* vC, std::size_t vLdc,
                                  std::size_t vM, std::size_t vP, std::size_t vN) noexcept
{
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        double* const vColC = vC + Offset(0, vJ, vLdc);
        if (vStart == Start::FromZero) {
            std::fill(vColC, vColC + vM, 0.0);
        }
        for (std::size_t vK = 0; vK < vP; ++vK) {
            double const* const vColA = vA + Offset(0, vK, vLda);
            double const vBkj = vB[Offset(vK, vJ, vLdb)];
            for (std::size_t vI = 0; vI < vM; ++vI) {
                vColC[vI] += vColA[vI] * vBkj;
            }
        }
    }
}

}  // namespace

void PlainBlock(Start vStart, double const* vA, std::size_t vLda, double const* vB,
                std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM, std::size_t vP,
                std::size_t vN) noexcept
{
    if (vLda == vM && vLdc == vM && vLdb == vP) {
        ProductPlain(vStart, vA, vB, vC, vM, vP, vN);
    } else {
        ProductColumns(vStart, vA, vLda, vB, vLdb, vC, vLdc, vM, vP, vN);
    }
}

// Each shape goes to a function of its own, so that the smallest products, which are mostly
// call overhead, do not also pay for the set-up of the general loop.
void ProductPlain(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                  std::size_t vP, std::size_t vN) noexcept
{
    switch (vM) {
    case 1: return ProductFewRows<1>(vStart, vA, vB, vC, vP, vN);
    case 2: return ProductFewRows<2>(vStart, vA, vB, vC, vP, vN);
    case 3: return ProductFewRows<3>(vStart, vA, vB, vC, vP, vN);
    case 4: return ProductFewRows<4>(vStart, vA, vB, vC, vP, vN);
    default: return ProductColumns(vStart, vA, vM, vB, vP, vC, vM, vM, vP, vN);
    }
}

}  // namespace rmat_kernels
