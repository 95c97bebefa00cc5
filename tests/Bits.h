// Comparing doubles as the library promises them: bit for bit, except that any NaN matches
// any NaN (IEEE 754 leaves the sign and payload of an arithmetic NaN open).
#ifndef RMAT_TEST_BITS_H
#define RMAT_TEST_BITS_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rmat_test {

inline std::uint64_t Bits(double vValue)
{
    std::uint64_t vBits = 0;
    std::memcpy(&vBits, &vValue, sizeof vBits);
    return vBits;
}

// Equal bits (so +0.0 and -0.0 differ), or both NaN.
inline bool SameValue(double vA, double vB)
{
    return (std::isnan(vA) && std::isnan(vB)) || Bits(vA) == Bits(vB);
}

}  // namespace rmat_test

#endif  // RMAT_TEST_BITS_H
