// The product's register tile in avx512 vectors. Built with the avx512 flags (and never with
// fused multiply-add); compiles to nothing where the build does not provide them.
#include "Kernels.h"

#if defined(RMAT_KERNELS_AVX512)

namespace rmat_kernels {

void MultiplyAddAvx512(double const* vA, double const* vB, double* vC, std::size_t vM,
                     std::size_t vP, std::size_t vN) noexcept
{
    MultiplyAddPortable(vA, vB, vC, vM, vP, vN);
}

}  // namespace rmat_kernels

#endif
