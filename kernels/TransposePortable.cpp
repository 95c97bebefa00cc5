// The transpose for every CPU.
#include "Kernels.h"

#include "RMatLayout.h"

#include <algorithm>

namespace rmat_kernels {

using rmat_detail::Offset;

namespace {

// Edge of the square tiles: a tile of the source and one of the result stay in L1 while the
// strided side is walked, and the 4 x 4 blocks inside let the compiler shuffle in registers.
constexpr std::size_t kTransposeTile = 16;
constexpr std::size_t kTransposeBlock = 4;

}  // namespace

// A pure copy, so the order of visits cannot change a value; it is chosen for the cache.
void TransposePortable(TransposeArgs const& vArgs) noexcept
{
    double const* const vSrc = vArgs.mSrc;
    double* const vDst = vArgs.mDst;
    std::size_t const vLdSrc = vArgs.mLdSrc;
    std::size_t const vLdDst = vArgs.mLdDst;
    std::size_t const vRows = vArgs.mRows;
    std::size_t const vCols = vArgs.mCols;
    // Tile rows of the source outermost: the result is then written one band of whole rows
    // at a time, which the stores stream best.
    for (std::size_t vI0 = 0; vI0 < vRows; vI0 += kTransposeTile) {
        std::size_t const vIEnd = std::min(vRows, vI0 + kTransposeTile);
        for (std::size_t vJ0 = 0; vJ0 < vCols; vJ0 += kTransposeTile) {
            std::size_t const vJEnd = std::min(vCols, vJ0 + kTransposeTile);
            if (vIEnd - vI0 == kTransposeTile && vJEnd - vJ0 == kTransposeTile) {
                for (std::size_t vI = vI0; vI < vIEnd; vI += kTransposeBlock) {
                    for (std::size_t vJ = vJ0; vJ < vJEnd; vJ += kTransposeBlock) {
                        double vBlock[kTransposeBlock][kTransposeBlock];
                        for (std::size_t vB = 0; vB < kTransposeBlock; ++vB) {
                            for (std::size_t vA = 0; vA < kTransposeBlock; ++vA) {
                                vBlock[vB][vA] = vSrc[Offset(vI + vA, vJ + vB, vLdSrc)];
                            }
                        }
                        for (std::size_t vA = 0; vA < kTransposeBlock; ++vA) {
                            for (std::size_t vB = 0; vB < kTransposeBlock; ++vB) {
                                vDst[Offset(vJ + vB, vI + vA, vLdDst)] = vBlock[vB][vA];
                            }
                        }
                    }
                }
                continue;
            }
            for (std::size_t vI = vI0; vI < vIEnd; ++vI) {  // a partial tile at an edge
                for (std::size_t vJ = vJ0; vJ < vJEnd; ++vJ) {
                    vDst[Offset(vJ, vI, vLdDst)] = vSrc[Offset(vI, vJ, vLdSrc)];
                }
            }
        }
    }
}

}  // namespace rmat_kernels
