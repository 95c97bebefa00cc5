// rmat_digest: one number for the bits of many products and transposes.
//
// The shapes sit on both sides of every tile and block edge of the kernels, with a few large
// ones; the values are made from integer bits (signed zeros, subnormals, infinities, NaNs,
// values whose products overflow), so that nothing but the library's own arithmetic decides
// the result. Every result goes through the public RMat interface and is hashed with 64-bit
// FNV-1a over its shape and the little-endian bytes of its elements. IEEE 754 leaves a NaN's
// sign and payload open, so every NaN is hashed as one pattern.
//
// The same digest must come out on every machine, compiler, build flag and kernel path.
//
// Usage: rmat_digest [--path portable|avx2|avx512|neon] [--expect HEX]
// Exit status: 0, or 1 when the digest differs from --expect, 2 on bad usage, 77 when the
// machine cannot run the path asked for.

#include <RMat.h>

#include <kernels/Kernels.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Fnv1a {
public:
    void Byte(unsigned vByte)
    {
        mHash ^= vByte & 0xFFU;
        mHash *= 0x100000001B3ULL;
    }
    // Little-endian whatever the machine's order, so every machine hashes the same bytes.
    void Word(std::uint64_t vWord, int vBytes)
    {
        for (int vK = 0; vK < vBytes; ++vK) {
            Byte(static_cast<unsigned>(vWord >> (8 * vK)));
        }
    }
    std::uint64_t Value() const { return mHash; }

private:
    std::uint64_t mHash = 0xCBF29CE484222325ULL;
};

std::uint64_t const kCanonicalNaN = 0x7FF8000000000000ULL;

std::uint64_t BitsOf(double vValue)
{
    std::uint64_t vBits = 0;
    std::memcpy(&vBits, &vValue, sizeof vBits);
    if ((vBits & 0x7FF0000000000000ULL) == 0x7FF0000000000000ULL &&
        (vBits & 0x000FFFFFFFFFFFFFULL) != 0) {
        return kCanonicalNaN;
    }
    return vBits;
}

double FromBits(std::uint64_t vBits)
{
    double vValue = 0.0;
    std::memcpy(&vValue, &vBits, sizeof vValue);
    return vValue;
}

// Values from a fixed 64-bit generator, as bit patterns only.
class Values {
public:
    explicit Values(std::uint64_t vSeed) : mState(vSeed) {}

    std::uint64_t Draw()
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        std::uint64_t vX = mState;
        vX ^= vX >> 33;
        vX *= 0xFF51AFD7ED558CCDULL;
        vX ^= vX >> 33;
        return vX;
    }

    // Mostly finite values over a range of binades wide enough for the last bits of a sum to
    // depend on its order, now and then a special one. vSpecials = 0 gives none.
    double Next(unsigned vSpecials)
    {
        std::uint64_t const vDraw = Draw();
        std::uint64_t const vSign = vDraw >> 63 << 63;
        std::uint64_t const vMantissa = vDraw & 0x000FFFFFFFFFFFFFULL;
        unsigned const vKind = vSpecials == 0 ? 255U : static_cast<unsigned>(vDraw >> 52 & 0x7F);
        if (vKind < vSpecials) {
            switch (vKind % 8) {
            case 0: return FromBits(vSign);                                             // +0 or -0
            case 1: return FromBits(vSign | (vMantissa >> 12 | 1));                     // subnormal
            case 2: return FromBits(vSign | 0x7FF0000000000000ULL);                     // infinity
            case 3: return FromBits(vSign | 0x7FF8000000000000ULL | (vMantissa >> 1));  // NaN
            case 4: return FromBits(vSign | (2046ULL - vKind % 5) << 52 | vMantissa);   // near max
            case 5: return FromBits(vSign | (1ULL + vKind % 3) << 52 | vMantissa);      // near min
            default: break;
            }
        }
        std::uint64_t const vExponent = 1023 - 24 + (vDraw >> 40) % 49;
        return FromBits(vSign | vExponent << 52 | vMantissa);
    }

private:
    std::uint64_t mState;
};

RMat Filled(int vRows, int vCols, Values& vValues, unsigned vSpecials)
{
    std::size_t const vCount = static_cast<std::size_t>(vRows) * static_cast<std::size_t>(vCols);
    double* const vData = new double[vCount == 0 ? 1 : vCount];
    for (std::size_t vK = 0; vK < vCount; ++vK) {
        vData[vK] = vValues.Next(vSpecials);
    }
    return RMat(vData, vRows, vCols);
}

void Hash(Fnv1a& vHash, RMat const& vMat)
{
    vHash.Word(static_cast<std::uint32_t>(vMat.NumRows()), 4);
    vHash.Word(static_cast<std::uint32_t>(vMat.NumCols()), 4);
    for (int vJ = 1; vJ <= vMat.NumCols(); ++vJ) {
        for (int vI = 1; vI <= vMat.NumRows(); ++vI) {
            vHash.Word(BitsOf(vMat(vI, vJ)), 8);
        }
    }
}

struct Counts {
    int mProducts = 0;
    int mTransposes = 0;
};

void Product(Fnv1a& vHash, Counts& vCounts, Values& vValues, int vM, int vP, int vN,
             unsigned vSpecials)
{
    RMat vLeft = Filled(vM, vP, vValues, vSpecials);
    RMat vRight = Filled(vP, vN, vValues, vSpecials);
    Hash(vHash, vLeft * vRight);
    ++vCounts.mProducts;
}

void Transposed(Fnv1a& vHash, Counts& vCounts, Values& vValues, int vRows, int vCols)
{
    RMat vMat = Filled(vRows, vCols, vValues, 16);
    Hash(vHash, vMat.Transpose());
    ++vCounts.mTransposes;
}

std::uint64_t Digest(Counts& vCounts)
{
    Fnv1a vHash;
    Values vValues(20261216);
    // Every count up to 17, so that any register tile up to 16 wide is met with every
    // remainder; then each side of the edges of wider tiles and of blocks of 128.
    static int const sEdges[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14, 15,
                                 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 127, 128, 129};
    int const vEdgeCount = static_cast<int>(sizeof sEdges / sizeof sEdges[0]);
    static int const sDepths[] = {1, 2, 3, 5, 8, 17, 64, 127, 128, 129, 130, 257};
    int const vDepthCount = static_cast<int>(sizeof sDepths / sizeof sDepths[0]);

    // Every pair of row and column counts up to 49, each with a depth of its own.
    int vTurn = 0;
    for (int vI = 0; vI < vEdgeCount && sEdges[vI] < 64; ++vI) {
        for (int vJ = 0; vJ < vEdgeCount && sEdges[vJ] < 64; ++vJ) {
            int const vDepth = sDepths[vTurn % vDepthCount];
            Product(vHash, vCounts, vValues, sEdges[vI], vDepth, sEdges[vJ],
                    vTurn % 3 == 0 ? 8 : 0);
            ++vTurn;
        }
    }
    // Depths on each side of a slice, and rows on each side of a packed block.
    for (int vD = 0; vD < vDepthCount; ++vD) {
        Product(vHash, vCounts, vValues, 33, sDepths[vD], 17, 0);
        Product(vHash, vCounts, vValues, 127 + vD % 4, sDepths[vD], 9, 4);
    }
    // Empty and degenerate shapes.
    Product(vHash, vCounts, vValues, 0, 0, 0, 0);
    Product(vHash, vCounts, vValues, 0, 5, 3, 0);
    Product(vHash, vCounts, vValues, 4, 0, 6, 0);
    Product(vHash, vCounts, vValues, 3, 6, 0, 0);
    // Mostly specials: overflow, infinities against zeros, NaNs.
    Product(vHash, vCounts, vValues, 16, 16, 16, 96);
    Product(vHash, vCounts, vValues, 37, 29, 41, 127);
    // Large: several blocks in every direction, and columns past a packed slice of B.
    Product(vHash, vCounts, vValues, 257, 383, 129, 0);
    Product(vHash, vCounts, vValues, 500, 700, 3, 2);
    Product(vHash, vCounts, vValues, 9, 131, 1030, 0);
    Product(vHash, vCounts, vValues, 131, 1030, 5, 0);

    for (int vI = 0; vI < vEdgeCount; ++vI) {
        for (int vJ = 0; vJ < vEdgeCount; vJ += 2) {
            Transposed(vHash, vCounts, vValues, sEdges[vI], sEdges[(vJ + vI) % vEdgeCount]);
        }
    }
    Transposed(vHash, vCounts, vValues, 0, 0);
    Transposed(vHash, vCounts, vValues, 0, 7);
    Transposed(vHash, vCounts, vValues, 7, 0);
    Transposed(vHash, vCounts, vValues, 513, 1025);
    Transposed(vHash, vCounts, vValues, 1000, 37);
    Transposed(vHash, vCounts, vValues, 1, 4099);
    return vHash.Value();
}

bool ParsePath(std::string const& vName, rmat_kernels::Path& vPath)
{
    rmat_kernels::Path const sPaths[] = {rmat_kernels::Path::Portable, rmat_kernels::Path::Avx2,
                                         rmat_kernels::Path::Avx512, rmat_kernels::Path::Neon};
    for (rmat_kernels::Path const vCandidate : sPaths) {
        if (vName == rmat_kernels::PathName(vCandidate)) {
            vPath = vCandidate;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    std::string vExpected;
    for (int vK = 1; vK < vArgc; ++vK) {
        std::string const vArg = vArgv[vK];
        if (vArg == "--path" && vK + 1 < vArgc) {
            rmat_kernels::Path vPath = rmat_kernels::Path::Portable;
            if (!ParsePath(vArgv[++vK], vPath)) {
                std::fprintf(stderr, "rmat_digest: unknown path %s\n", vArgv[vK]);
                return 2;
            }
            if (!rmat_kernels::ForcePath(vPath)) {
                std::printf("path %s: not supported here\n", vArgv[vK]);
                return 77;
            }
        } else if (vArg == "--expect" && vK + 1 < vArgc) {
            vExpected = vArgv[++vK];
        } else {
            std::fprintf(stderr,
                         "usage: rmat_digest [--path portable|avx2|avx512|neon] [--expect HEX]\n");
            return 2;
        }
    }

    Counts vCounts;
    std::uint64_t const vDigest = Digest(vCounts);
    char vHex[17];
    std::snprintf(vHex, sizeof vHex, "%016" PRIx64, vDigest);
    std::printf("path %s: %d products, %d transposes\n",
                rmat_kernels::PathName(rmat_kernels::ActivePath()), vCounts.mProducts,
                vCounts.mTransposes);
    std::printf("digest %s\n", vHex);
    if (!vExpected.empty() && vExpected != vHex) {
        std::printf("expected %s\n", vExpected.c_str());
        return 1;
    }
    return 0;
}
