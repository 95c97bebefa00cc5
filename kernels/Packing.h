// The portable packing of A and B into the panels that the register tiles read, for the
// tiles that bring no packing of their own. Inline, so that the block loops take it in as
// they did when it stood beside them (a 16 x 16 portable product lost 3% to the calls); for
// baseline files only, never inside an instruction-set region.
#ifndef RMAT_KERNELS_PACKING_H
#define RMAT_KERNELS_PACKING_H

#include "Kernels.h"

#include "RMatLayout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace rmat_kernels {

// Packs rows [vRow0, vRow0 + vRows) x columns [vCol0, vCol0 + vDepth) of vA (leading
// dimension vLda) into panels of vMr rows, each stored k by k; short panels are padded with
// zeros, whose products land only in tile entries that are never stored.
inline void PackA(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
                  std::size_t vCol0, std::size_t vDepth, std::size_t vMr, double* vPacked) noexcept
{
    for (std::size_t vR = 0; vR < vRows; vR += vMr, vPacked += vMr * vDepth) {
        std::size_t const vValid = std::min(vMr, vRows - vR);
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double const* const vFrom = vA + rmat_detail::Offset(vRow0 + vR, vCol0 + vK, vLda);
            std::memcpy(vPacked + vK * vMr, vFrom, vValid * sizeof(double));
            std::fill(vPacked + vK * vMr + vValid, vPacked + (vK + 1) * vMr, 0.0);
        }
    }
}

// The same for B: columns grouped into panels of vNr, each stored k by k. A whole row of a
// panel is gathered at once, so the panel is written in order.
inline void PackB(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
                  std::size_t vCol0, std::size_t vCols, std::size_t vNr, double* vPacked) noexcept
{
    for (std::size_t vC = 0; vC < vCols; vC += vNr, vPacked += vNr * vDepth) {
        std::size_t const vValid = std::min(vNr, vCols - vC);
        double const* const vFrom = vB + rmat_detail::Offset(vRow0, vCol0 + vC, vLdb);
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double* const vTo = vPacked + vK * vNr;
            for (std::size_t vJ = 0; vJ < vValid; ++vJ) {
                vTo[vJ] = vFrom[rmat_detail::Offset(vK, vJ, vLdb)];
            }
            for (std::size_t vJ = vValid; vJ < vNr; ++vJ) {
                vTo[vJ] = 0.0;
            }
        }
    }
}

// Rounds vCount up to a whole number of vPanel-sized panels.
constexpr std::size_t Panels(std::size_t vCount, std::size_t vPanel) noexcept
{
    return (vCount + vPanel - 1) / vPanel * vPanel;
}

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_PACKING_H
