// Matrices and texts that the test files of the class share.
#ifndef RMAT_TESTS_MATRICES_H
#define RMAT_TESTS_MATRICES_H

#include <RMat.h>

#include "Capture.h"

#include <string>

namespace rmat_test {

// What a bad index writes on standard error.
inline std::string const kRangeError = "Rmat::operator(): range error!\n";

// What a failed allocation of a vRows x vCols matrix writes on standard error.
inline std::string FailureLine(int vRows, int vCols)
{
    return "Rmat::AllocateMemory(): unable to allocate memory for " + std::to_string(vRows) +
           " by " + std::to_string(vCols) + " matrix!\n";
}

inline std::string Repeat(std::string const& vLine, int vTimes)
{
    std::string vText;
    for (int vI = 0; vI < vTimes; ++vI) {
        vText += vLine;
    }
    return vText;
}

// The 2 x 3 matrix with rows 1, 2, 3 and 4, 5, 6.
inline RMat OneToSix()
{
    RMat vMat(2, 3);
    double vValue = 0.0;
    for (int vI = 1; vI <= 2; ++vI) {
        for (int vJ = 1; vJ <= 3; ++vJ) {
            vMat(vI, vJ) = ++vValue;
        }
    }
    return vMat;
}

// What Print() writes on standard output.
inline std::string Printed(RMat& vMat)
{
    return Capture([&] { vMat.Print(); }).mOut;
}

}  // namespace rmat_test

#endif
