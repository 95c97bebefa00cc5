// The portable path's register tile, in plain C++ for every CPU: the one tile that needs no
// instruction set of its own, and no question to the CPU.
#include "../Kernels.h"

#include "RMatLayout.h"

#include <algorithm>
#include <array>

namespace rmat_kernels {

using rmat_detail::Offset;

namespace {

// 4 x 4 in plain C++: small enough for the 16 registers of baseline x86-64, and the compiler
// turns its inner loops into whatever vectors the target has.
constexpr std::size_t kPortableMr = 4;
constexpr std::size_t kPortableNr = 4;

// Every loop over the tile is unrolled whole, so that its sixteen sums are separate values
// that stay in registers: at -O2, which most build systems use, GCC unrolls nothing by
// itself, and a tile kept in an array went through memory on every k step.
#if defined(__clang__)
#define RMAT_UNROLL_TILE _Pragma("clang loop unroll(full)")
#elif defined(__GNUC__)
#define RMAT_UNROLL_TILE _Pragma("GCC unroll 4")
#else
#define RMAT_UNROLL_TILE
#endif

// A whole tile: every element of it is read (unless the sums start from zero) and written.
// No test per element, which would keep the compilers from pairing the sums into vectors.
void AddWholeTilePortable(TileArgs const& vArgs) noexcept
{
    double vAcc[kPortableNr][kPortableMr];
    RMAT_UNROLL_TILE
    for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
        double const* const vColC = vArgs.mC + Offset(0, vJ, vArgs.mLdc);
        RMAT_UNROLL_TILE
        for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
            vAcc[vJ][vI] = vArgs.mFromZero ? 0.0 : vColC[vI];
        }
    }
    // Packed panels only (no direct use), so every row and column is there to be read.
    double const* vAk = vArgs.mA;
    double const* vBk = vArgs.mB;
    for (std::size_t vK = 0; vK < vArgs.mDepth; ++vK) {
        RMAT_UNROLL_TILE
        for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
            RMAT_UNROLL_TILE
            for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
                vAcc[vJ][vI] = vAcc[vJ][vI] + vAk[vI] * vBk[vJ];
            }
        }
        vAk += kPortableMr;
        vBk += kPortableNr;
    }
    RMAT_UNROLL_TILE
    for (std::size_t vJ = 0; vJ < kPortableNr; ++vJ) {
        double* const vColC = vArgs.mC + Offset(0, vJ, vArgs.mLdc);
        RMAT_UNROLL_TILE
        for (std::size_t vI = 0; vI < kPortableMr; ++vI) {
            vColC[vI] = vAcc[vJ][vI];
        }
    }
}

#undef RMAT_UNROLL_TILE

// A tile at the bottom or right edge of C is worked whole in a copy of its part of C, of
// which only that part is written back.
void AddTilePortable(TileArgs const& vArgs) noexcept
{
    if (vArgs.mRows == kPortableMr && vArgs.mCols == kPortableNr) {
        AddWholeTilePortable(vArgs);
        return;
    }
    std::array<double, kPortableMr * kPortableNr> vEdge{};
    if (!vArgs.mFromZero) {
        for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
            std::copy_n(vArgs.mC + Offset(0, vJ, vArgs.mLdc), vArgs.mRows,
                        vEdge.data() + Offset(0, vJ, kPortableMr));
        }
    }
    TileArgs vWhole = vArgs;
    vWhole.mC = vEdge.data();
    vWhole.mLdc = kPortableMr;
    AddWholeTilePortable(vWhole);
    for (std::size_t vJ = 0; vJ < vArgs.mCols; ++vJ) {
        std::copy_n(vEdge.data() + Offset(0, vJ, kPortableMr), vArgs.mRows,
                    vArgs.mC + Offset(0, vJ, vArgs.mLdc));
    }
}

}  // namespace

// Packed panels only; below 8 x 8 x 8 the plain loop is faster than packing.
TileKernel const kTilesPortable = {
    kPortableMr,     kPortableNr,     128,     128,     1024, 0,
    8.0 * 8.0 * 8.0, AddTilePortable, nullptr, nullptr, 1,
};

void ProductPortable(Start vStart, double const* vA, double const* vB, double* vC, std::size_t vM,
                     std::size_t vP, std::size_t vN) noexcept
{
    ProductTiled(*ProductTiles(Path::Portable), vStart, vA, vB, vC, vM, vP, vN);
}

}  // namespace rmat_kernels
