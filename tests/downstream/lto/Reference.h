#ifndef RMAT_LTO_REFERENCE_H
#define RMAT_LTO_REFERENCE_H

#include <cstddef>

// C (vM x vN) = A (vM x vP) * B (vP x vN), column-major: each element +0.0 plus its terms in
// ascending k, each term rounded before it is added.
void ReferenceProduct(double const* vA, double const* vB, double* vC, std::size_t vM,
                      std::size_t vP, std::size_t vN);

#endif
