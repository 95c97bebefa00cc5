// Which path runs, for the frames that drive products and transposes: the kernels of the path
// in use. The registry itself (Paths.cpp) is the one place that names every path.
#ifndef RMAT_KERNELS_PATHS_H
#define RMAT_KERNELS_PATHS_H

#include "Kernels.h"

namespace rmat_kernels {

// The tile kernel and blocking of the path in use: ProductTiles(ActivePath()).
TileKernel const& ActiveTiles() noexcept;

// The transpose kernel of the path in use; vStream: the transpose streams its result past the
// caches (see TransposeStreamBytes).
using TransposeKernel = void (*)(TransposeArgs const& vArgs) noexcept;
TransposeKernel ActiveTranspose(bool vStream) noexcept;

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_PATHS_H
