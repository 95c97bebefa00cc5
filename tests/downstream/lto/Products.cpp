// RMat's products, built under this project's flags, against the reference loop: every
// element must have the reference's bits. The values span many binades, so that a fused
// multiply-add or a changed order shows in the last bits; they are made from integer bits
// so that this file's own arithmetic cannot differ.
//
// The product is called from one place only: a function called once is what an optimiser
// inlines most readily, and inlined into this file's code is where the library's loops would
// pick up this project's contraction.
#include "Reference.h"

#include <RMat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

std::uint64_t gState = 0x9E3779B97F4A7C15ULL;

// A finite double with a random mantissa and sign, exponent within 2^-20 .. 2^20.
double NextValue()
{
    gState = gState * 6364136223846793005ULL + 1442695040888963407ULL;
    std::uint64_t const vDraw = gState >> 11;
    std::uint64_t const vExponent = 1023 - 20 + (vDraw >> 47) % 41;
    std::uint64_t const vBits = (vDraw & 1) << 63 | vExponent << 52 | (gState & 0xFFFFFFFFFFFFFULL);
    double vValue = 0.0;
    std::memcpy(&vValue, &vBits, sizeof vValue);
    return vValue;
}

struct Shape {
    int mM;
    int mP;
    int mN;
    // Operands without storage whose error cells hold one value each: then every element is
    // read through element access, in the library's own loop rather than a kernel.
    bool mWithoutStorage;
};

// Fills vMat (or, without storage, its error cell) and vPlain, column-major, alike.
void Fill(RMat& vMat, std::vector<double>& vPlain, bool vWithoutStorage)
{
    if (vWithoutStorage) {
        vMat.DeallocateMemory();
        double const vValue = NextValue();
        vMat(0, 0) = vValue;
        vPlain.assign(vPlain.size(), vValue);
        return;
    }
    for (int vJ = 1; vJ <= vMat.NumCols(); ++vJ) {
        for (int vI = 1; vI <= vMat.NumRows(); ++vI) {
            vPlain[static_cast<std::size_t>(vI - 1 + (vJ - 1) * vMat.NumRows())] = vMat(vI, vJ) =
                NextValue();
        }
    }
}

// Number of elements whose bits differ from the reference.
std::size_t Mismatches(Shape const& vShape)
{
    std::size_t const vM = static_cast<std::size_t>(vShape.mM);
    std::size_t const vP = static_cast<std::size_t>(vShape.mP);
    std::size_t const vN = static_cast<std::size_t>(vShape.mN);
    RMat vLeft(vShape.mM, vShape.mP);
    RMat vRight(vShape.mP, vShape.mN);
    std::vector<double> vA(vM * vP);
    std::vector<double> vB(vP * vN);
    // Without storage every read is a range error; the lines say nothing here.
    std::ostringstream vSink;
    std::streambuf* const vOld = std::cerr.rdbuf(vSink.rdbuf());
    Fill(vLeft, vA, vShape.mWithoutStorage);
    Fill(vRight, vB, vShape.mWithoutStorage);
    RMat vProduct = vLeft * vRight;
    std::cerr.rdbuf(vOld);

    std::vector<double> vC(vM * vN);
    ReferenceProduct(vA.data(), vB.data(), vC.data(), vM, vP, vN);
    std::size_t vCount = 0;
    for (int vJ = 1; vJ <= vShape.mN; ++vJ) {
        for (int vI = 1; vI <= vShape.mM; ++vI) {
            double const vGot = vProduct(vI, vJ);
            double const vWant =
                vC[static_cast<std::size_t>(vI - 1) + static_cast<std::size_t>(vJ - 1) * vM];
            vCount += std::memcmp(&vGot, &vWant, sizeof vGot) != 0 ? 1 : 0;
        }
    }
    return vCount;
}

}  // namespace

int main()
{
    // Every size up to 48, so that each edge of the register tiles and the packed panels is
    // met, then two large ones that span several blocks in every direction.
    std::vector<Shape> vShapes;
    for (int vK = 1; vK <= 48; ++vK) {
        vShapes.push_back({vK, vK, vK, false});
        vShapes.push_back({vK, 49 - vK, (vK * 7) % 48 + 1, false});
        vShapes.push_back({2, vK, 3, true});
    }
    vShapes.push_back({257, 383, 129, false});
    vShapes.push_back({500, 700, 3, false});

    int vFailed = 0;
    for (Shape const& vShape : vShapes) {
        std::size_t const vBad = Mismatches(vShape);
        if (vBad != 0) {
            std::printf("%dx%d * %dx%d%s: %zu elements differ\n", vShape.mM, vShape.mP, vShape.mP,
                        vShape.mN, vShape.mWithoutStorage ? " without storage" : "", vBad);
            ++vFailed;
        }
    }
    std::printf("%d of %zu products differ from the reference\n", vFailed, vShapes.size());
    return vFailed == 0 ? 0 : 1;
}
