// Rounded as written whatever this project's flags say, as RMat's own files are.
#include <kernels/ExactMath.h>

#include "Reference.h"

void ReferenceProduct(double const* vA, double const* vB, double* vC, std::size_t vM,
                      std::size_t vP, std::size_t vN)
{
    for (std::size_t vJ = 0; vJ < vN; ++vJ) {
        for (std::size_t vI = 0; vI < vM; ++vI) {
            double vSum = 0.0;
            for (std::size_t vK = 0; vK < vP; ++vK) {
                double const vTerm = vA[vI + vK * vM] * vB[vK + vJ * vP];
                vSum = vSum + vTerm;
            }
            vC[vI + vJ * vM] = vSum;
        }
    }
}
