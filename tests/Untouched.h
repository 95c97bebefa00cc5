// Results compared element by element with a sentinel in the elements that must stay as they
// were: the other triangle, the gaps of padded columns.
#ifndef RMAT_TEST_UNTOUCHED_H
#define RMAT_TEST_UNTOUCHED_H

#include "Bits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rmat_test {

// A quiet NaN, so that no copy (on 32-bit x86, through the x87 stack) changes it.
constexpr std::uint64_t kUntouched = 0x7ff8000000000badULL;

inline double Untouched()
{
    double vValue = 0;
    std::memcpy(&vValue, &kUntouched, sizeof vValue);
    return vValue;
}

// Fails for each element of vGot (column-major, leading dimension vLd) that differs from
// vExpected: bit for bit, except that where a NaN other than the sentinel is expected any NaN
// will do. The first few are named with vWhat.
template <class What>
void ExpectSameElements(What const& vWhat, std::vector<double> const& vExpected,
                        std::vector<double> const& vGot, std::size_t vLd)
{
    std::size_t vMismatches = 0;
    for (std::size_t vAt = 0; vAt < vGot.size(); ++vAt) {
        bool const vSame = vExpected[vAt] != vExpected[vAt] && Bits(vExpected[vAt]) != kUntouched
                               ? vGot[vAt] != vGot[vAt]
                               : Bits(vGot[vAt]) == Bits(vExpected[vAt]);
        if (!vSame && vMismatches++ < 5) {
            ADD_FAILURE() << vWhat << ", element (" << vAt % vLd + 1 << ", " << vAt / vLd + 1
                          << "): " << vGot[vAt] << " instead of " << vExpected[vAt];
        }
    }
    EXPECT_EQ(vMismatches, 0U) << vWhat;
}

}  // namespace rmat_test

#endif  // RMAT_TEST_UNTOUCHED_H
