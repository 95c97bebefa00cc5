// The walk shared by the vector transposes. Internal; included by those files only.
#ifndef RMAT_KERNELS_TRANSPOSE_BLOCKS_H
#define RMAT_KERNELS_TRANSPOSE_BLOCKS_H

// Already included before the instruction-set region, so that their inline functions stay
// baseline; named here for what the walk uses.
#include "Kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rmat_kernels {

// The walk the vector transposes share: the source is cut into kBlock x kBlock blocks,
// moved by vFull(vSrc, vLdSrc, vDst, vLdDst), and the smaller ones at the edges by
// vPart(same, vRows, vCols); a single contiguous row or column is copied whole. Blocks are
// visited in bands of kBandRows source rows, each crossed kTileCols columns at a time. Each
// path passes function objects of its own unnamed namespace, so every instantiation is
// private to one file: the linker can never hand a copy compiled for a wider instruction set
// to a path that lacks it. For the same reason it calls no inline function of RMatLayout.h
// and spells out the column-major addressing, with the leading dimensions as strides.
//
// Included inside a file's instruction-set region (see RMAT_TARGET_AVX2 in Kernels.h), so
// that the walk is compiled for the same set as the blocks it calls and can take them inline.
template <std::size_t kBlock, std::size_t kAlign, typename Full, typename Part>
inline void TransposeBlocks(TransposeArgs const& vArgs, Full vFull, Part vPart) noexcept
{
    double const* const vSrc = vArgs.mSrc;
    double* const vDst = vArgs.mDst;
    std::size_t const vLdSrc = vArgs.mLdSrc;
    std::size_t const vLdDst = vArgs.mLdDst;
    // Small square tiles keep a tile of the source and one of the result in the first-level
    // cache. But where the source's columns, or the result's, lie a multiple of 4 KiB apart,
    // every one of them falls into the same set of that cache, whose 8 to 12 ways the 16
    // lines of a square tile overflow: there a tile is 32 rows by one line (8 columns), whose
    // source lines spread over four sets and whose result lines are each written whole by
    // neighbouring blocks. On Zen 3, 1.7 to 2.1 times a copy's time against 2.1 to 2.9 for
    // 16 x 16 at n = 512 to 4096; at other strides 16 x 16 stays ahead (1.0 to 1.3).
    constexpr std::size_t kAliasing = 4096;
    constexpr std::size_t kLine = 64 / sizeof(double);
    static_assert(16 % kBlock == 0 && kLine % kBlock == 0, "whole blocks per band and tile");
    bool const vAliased =
        (vLdSrc * sizeof(double)) % kAliasing == 0 || (vLdDst * sizeof(double)) % kAliasing == 0;
    std::size_t const kBandRows = vAliased ? 32 : 16;
    std::size_t const kTileCols = vAliased ? kLine : 16;
    std::size_t const vRows = vArgs.mRows;
    std::size_t const vCols = vArgs.mCols;
    if (vRows == 0 || vCols == 0) {
        return;
    }
    // A row stored contiguously (leading dimension 1), or a column whose transpose is, is laid
    // out as its transpose.
    if ((vRows == 1 && vLdSrc == 1) || (vCols == 1 && vLdDst == 1)) {
        std::memcpy(vDst, vSrc, vRows * vCols * sizeof(double));
        return;
    }
    // When every column starts at the same offset from a kAlign-byte boundary, the first
    // blocks are cut short so that all others load and store whole aligned vectors.
    auto vLead = [](void const* vPtr, std::size_t vLd, std::size_t vCount) -> std::size_t {
        if (vLd % (kAlign / sizeof(double)) != 0) {
            return 0;
        }
        std::size_t const vMisaligned = reinterpret_cast<std::uintptr_t>(vPtr) % kAlign;
        std::size_t const vSkip = (kAlign - vMisaligned) % kAlign / sizeof(double);
        return vSkip < vCount ? vSkip : 0;
    };
    auto vMin = [](std::size_t vA, std::size_t vB) { return vA < vB ? vA : vB; };
    std::size_t const vLeadRows = vLead(vSrc, vLdSrc, vRows);
    std::size_t const vLeadCols = vLead(vDst, vLdDst, vCols);
#if defined(__GNUC__) || defined(__clang__)
    // Far from the core, each source line of a tile is a fresh miss at a stride no hardware
    // prefetcher follows, so the lines of the tile two ahead are asked for. Nearer, the
    // requests only cost (about 15% at n = 256).
    std::size_t const kPrefetchAhead = 2 * kTileCols;
    bool const vPrefetch = vArgs.mFar;
#endif
    for (std::size_t vI0 = 0, vI1 = 0; vI0 < vRows; vI0 = vI1) {
        vI1 = vI0 < vLeadRows ? vLeadRows : vMin(vRows, vI0 + kBandRows);
        for (std::size_t vJ0 = 0, vJ1 = 0; vJ0 < vCols; vJ0 = vJ1) {
            vJ1 = vJ0 < vLeadCols ? vLeadCols : vMin(vCols, vJ0 + kTileCols);
#if defined(__GNUC__) || defined(__clang__)
            if (vPrefetch && vJ1 + kPrefetchAhead <= vCols) {
                for (std::size_t vJ = vJ1 + kPrefetchAhead - kTileCols; vJ < vJ1 + kPrefetchAhead;
                     ++vJ) {
                    for (std::size_t vI = vI0; vI < vI1; vI += kLine) {
                        __builtin_prefetch(vSrc + vI + vJ * vLdSrc);
                    }
                }
            }
#endif
            for (std::size_t vI = vI0; vI < vI1; vI += kBlock) {
                std::size_t const vNr = vMin(kBlock, vI1 - vI);
                for (std::size_t vJ = vJ0; vJ < vJ1; vJ += kBlock) {
                    std::size_t const vNc = vMin(kBlock, vJ1 - vJ);
                    double const* const vFrom = vSrc + vI + vJ * vLdSrc;
                    double* const vTo = vDst + vJ + vI * vLdDst;
                    // Blocks before the first aligned row or column go as edge blocks, even
                    // whole ones, so that every whole block may rely on the alignment.
                    if (vNr == kBlock && vNc == kBlock && vI0 >= vLeadRows && vJ0 >= vLeadCols) {
                        vFull(vFrom, vLdSrc, vTo, vLdDst);
                    } else {
                        vPart(vFrom, vLdSrc, vTo, vLdDst, vNr, vNc);
                    }
                }
            }
        }
    }
}

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_TRANSPOSE_BLOCKS_H
