// RMat's storage layout: the one place the column-major formula is written. Included by RMat.h
// and by the numeric kernels, which sit below the class and never include RMat.h.
#ifndef RMAT_LAYOUT_H
#define RMAT_LAYOUT_H

#include <cstddef>

namespace rmat_detail {

// Element (vRow, vCol), both 0-based, of a column-major array with vNumRows rows per column
// (its leading dimension).
constexpr std::size_t Offset(std::size_t vRow, std::size_t vCol, std::size_t vNumRows) noexcept
{
    return vRow + vCol * vNumRows;
}

}  // namespace rmat_detail

#endif  // RMAT_LAYOUT_H
