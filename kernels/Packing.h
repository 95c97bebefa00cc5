// The portable packing of A and B into the panels that the register tiles read, for the
// tiles that bring no packing of their own.
#ifndef RMAT_KERNELS_PACKING_H
#define RMAT_KERNELS_PACKING_H

#include "Kernels.h"

#include <cstddef>

namespace rmat_kernels {

// Packs rows [vRow0, vRow0 + vRows) x columns [vCol0, vCol0 + vDepth) of vA (leading
// dimension vLda) into panels of vMr rows, each stored k by k; short panels are padded with
// zeros, whose products land only in tile entries that are never stored.
void PackA(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
           std::size_t vCol0, std::size_t vDepth, std::size_t vMr, double* vPacked) noexcept;

// The same for B: columns grouped into panels of vNr, each stored k by k. A whole row of a
// panel is gathered at once, so the panel is written in order.
void PackB(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
           std::size_t vCol0, std::size_t vCols, std::size_t vNr, double* vPacked) noexcept;

// Rounds vCount up to a whole number of vPanel-sized panels.
constexpr std::size_t Panels(std::size_t vCount, std::size_t vPanel) noexcept
{
    return (vCount + vPanel - 1) / vPanel * vPanel;
}

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_PACKING_H
