// Packing A and B into panels in plain C++ (Packing.h), apart from the loops that walk the
// panels, which do not care who packed them.
#include "Packing.h"

#include "RMatLayout.h"

#include <algorithm>
#include <cstring>

namespace rmat_kernels {

using rmat_detail::Offset;

// Writes whole panels, so vPacked needs room for vRows rounded up to a multiple of vMr, times
// vDepth: 10 rows with vMr 4 and vDepth 3 fill 36 doubles. vMr must not be zero, or the loop never
// advances.
void PackA(double const* vA, std::size_t vLda, std::size_t vRow0, std::size_t vRows,
           std::size_t vCol0, std::size_t vDepth, std::size_t vMr, double* vPacked) noexcept
{
    for (std::size_t vR = 0; vR < vRows; vR += vMr, vPacked += vMr * vDepth) {
        std::size_t const vValid = std::min(vMr, vRows - vR);
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double const* const vFrom = vA + Offset(vRow0 + vR, vCol0 + vK, vLda);
            // One memcpy suffices because the rows of a column lie next to each other in vA.
            std::memcpy(vPacked + vK * vMr, vFrom, vValid * sizeof(double));
            std::fill(vPacked + vK * vMr + vValid, vPacked + (vK + 1) * vMr, 0.0);
        }
    }
}

void PackB(double const* vB, std::size_t vLdb, std::size_t vRow0, std::size_t vDepth,
           std::size_t vCol0, std::size_t vCols, std::size_t vNr, double* vPacked) noexcept
{
    for (std::size_t vC = 0; vC < vCols; vC += vNr, vPacked += vNr * vDepth) {
        std::size_t const vValid = std::min(vNr, vCols - vC);
        double const* const vFrom = vB + Offset(vRow0, vCol0 + vC, vLdb);
        for (std::size_t vK = 0; vK < vDepth; ++vK) {
            double* const vTo = vPacked + vK * vNr;
            for (std::size_t vJ = 0; vJ < vValid; ++vJ) {
                // Neighbours in a row lie in different columns of vB, so they are gathered one by
                // one.
                vTo[vJ] = vFrom[Offset(vK, vJ, vLdb)];
            }
            // With 7 columns and vNr 4, the second panel gets one zero per row.
            for (std::size_t vJ = vValid; vJ < vNr; ++vJ) {
                vTo[vJ] = 0.0;
            }
        }
    }
}

}  // namespace rmat_kernels
