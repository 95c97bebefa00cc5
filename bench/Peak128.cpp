/*
 * Runs eight chains of two-double vectors, 8 x 2 x 2 = 32 flops per step.
 */
#include "Peak.h"

double PeakChains128(long vSteps) noexcept
{
    typedef double Vec __attribute__((vector_size(16)));
    return PeakChainsOf<Vec, kPeakChains128>(vSteps);
}
