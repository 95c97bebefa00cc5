/*
 * Runs eight chains of four-double vectors, so each step counts 64 flops.
 */
#include "Peak.h"

double PeakChains256(long vSteps) noexcept
{
    typedef double Vec __attribute__((vector_size(32)));
    return PeakChainsOf<Vec, kPeakChains256>(vSteps);
}
