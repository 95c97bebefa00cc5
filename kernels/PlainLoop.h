// The plain j-k-i loop, which every other kernel must equal bit for bit: its entry is
// ProductPlain (Kernels.h); this is its form for a block of larger arrays.
#ifndef RMAT_KERNELS_PLAIN_LOOP_H
#define RMAT_KERNELS_PLAIN_LOOP_H

#include "Kernels.h"

#include <cstddef>

namespace rmat_kernels {

// The plain loop on a block of C whose operands may have other leading dimensions: the
// loops for a few rows need whole columns of A and C.
void PlainBlock(Start vStart, double const* vA, std::size_t vLda, double const* vB,
                std::size_t vLdb, double* vC, std::size_t vLdc, std::size_t vM, std::size_t vP,
                std::size_t vN) noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_PLAIN_LOOP_H
