/*
 * Runs twelve chains of eight-double vectors over six shared factors, 192 flops per step.
 */
#include "Peak.h"

double PeakChains512(long vSteps) noexcept
{
    typedef double Vec __attribute__((vector_size(64)));
    return PeakChainsOf<Vec, kPeakChains512>(vSteps);
}
