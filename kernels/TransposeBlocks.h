// The walk shared by the transposes of every path, and the element-wise edge blocks of those
// whose vectors have no masks. Internal; included by those files only.
#ifndef RMAT_KERNELS_TRANSPOSE_BLOCKS_H
#define RMAT_KERNELS_TRANSPOSE_BLOCKS_H

// Already included before the instruction-set region, so that their inline functions stay
// baseline; named here for what the walk uses.
#include "Kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rmat_kernels {

// The order of the blocks within a tile. kDownColumns takes a tile a column of blocks at a
// time: the eight source columns of the column are read in runs of kTile / 8 lines, and each
// block writes one line into each of eight new result columns. kAlongRows takes it a row of
// blocks at a time: each block writes the next line of the same eight result columns.
// kDiagonals takes it a diagonal of blocks at a time, wrapping round: each block is one down
// and one across from the last, so that neither its source lines nor its result lines fall
// into the cache sets the previous block used.
enum class BlockOrder { kDownColumns, kAlongRows, kDiagonals };

// The walk every transpose path shares: the source is cut into blocks of one cache line by
// one cache line (8 x 8 doubles), moved by vFull(vSrc, vLdSrc, vDst, vLdDst), and the smaller
// ones at the edges by vPart(same, vRows, vCols); a single contiguous row or column is copied
// whole. Blocks are grouped in tiles of kTile x kTile (kTileBlocks blocks a side): strips of
// kTile source columns, taken one after the other, each walked down its rows a tile at a
// time, and each tile in kOrder.
// Each path passes function objects of its own unnamed namespace, so every instantiation is
// private to one file: the linker can never hand a copy compiled for a wider instruction set
// to a path that lacks it. For the same reason it calls no inline function of RMatLayout.h
// and spells out the column-major addressing, with the leading dimensions as strides.
//
// A vector path includes it inside its instruction-set region (see RMAT_TARGET_AVX2 in
// Kernels.h), so that the walk is compiled for the same set as the blocks it calls and can
// take them inline.
//
// Which order a path takes. Where the result's columns lie a multiple of 2 or 4 KiB apart,
// the lines a column of blocks writes all fall into one or two sets of the first-level
// cache, block after block, and a row of blocks spreads them over neighbouring sets. Paths
// whose blocks store a result line in one or two wide vectors lose most to that: on Zen 5
// (AVX-512 and AVX2, one thread, hot, against memcpy) down columns took 5 to 7 times a
// copy's time at n = 256, 512, 768 and 1024, along rows 1.6 to 2.3. The two-element path,
// which stores a line in four pieces, loses less but still some (its tiles of 4 x 4 blocks
// took 0.45 to 0.85 of the columns' time along rows at n = 512 and 1024), and only where
// columns alias: it takes rows there and keeps the columns elsewhere (see
// TransposePortable).
// Along rows, the source side still aliases: every block of a row reads its eight lines
// from the same set or two, so the lines the prefetchers bring for the next row of blocks
// are gone before it comes. By diagonals, both sides move to the next set with every block.
// The wide paths choose by TransposeWide below. On Zen 5 (AVX-512, hot, interleaved in one
// process; times against the other order's):
// - One thread, within the caches, columns aliased: diagonals 0.6 to 0.75 of rows' time at
//   n = 256 and 512, 512 x 1000 and 1024 x 600, 0.8 to 0.95 at n = 128, 768 and 1000 x 512,
//   0.9 to 1.05 at 384, 640 and 1024. Streamed (n = 1536 to 4096), diagonals took 1.05 to
//   1.15 times as long, and down columns 1.4 to 2.0 times.
// - No columns aliased: down columns 0.75 to 1.0 of rows' time on one thread (n = 200 to
//   1400), and streamed 0.75 to 0.85 on one thread and 0.8 to 0.95 on two (n = 1496 to
//   4000; the AVX2 path there 0.7 to 0.85 on one thread too). Diagonals lost (1.0 to 1.25).
// - Two threads at once within the caches, each on a band of its own: where the source
//   columns lie a multiple of 4 KiB apart, diagonals took 0.71 to 1.05 of rows' time
//   (median 0.88; n = 512 and 1024, 512 x 768, 512 x 1000 and 1024 x 600, both paths,
//   three runs each), so those take diagonals. Elsewhere rows stay: diagonals took 1.1 to
//   1.3 times as long at n = 384 and 768, 1.0 to 1.15 at 1000 x 512 (whose result alone
//   aliases), and with two bands a thread 1.1 to 2.9 at n = 384 to 768; down columns 1.0
//   to 1.5 times at n = 600 to 1400, though the same bands taken one after the other on one
//   thread did not lose. Why was not established (the VM gives no counters).
//
// Which tile a path takes. 16 blocks a side, unless a path has measured better: see kTile.
template <BlockOrder kOrder, std::size_t kTileBlocks, typename Full, typename Part>
inline void TransposeBlocks(TransposeArgs const& vArgs, Full vFull, Part vPart) noexcept
{
    double const* const vSrc = vArgs.mSrc;
    double* const vDst = vArgs.mDst;
    std::size_t const vLdSrc = vArgs.mLdSrc;
    std::size_t const vLdDst = vArgs.mLdDst;
    // Why one line by one line, whatever the cache: a whole block reads eight whole lines of
    // the source and writes eight whole lines of the result, every row of the result in one
    // go, so no line is left half used for a later block to finish. Where columns lie a
    // multiple of 4 KiB apart, all the lines of a block fall into one set of the first-level
    // cache; tiles that came back to a line after a sweep across others lost it there as soon
    // as the sweep outgrew the set's ways (8 on Zen 1 to 3 and Skylake, 12 on Zen 5), and the
    // tile that suited one geometry lost on the next. A block needs only its own eight lines
    // to stay for a few dozen instructions, which any 8-way cache gives. It still pays for
    // sharing the set: on Zen 1, with the data in the second-level cache, a block whose result
    // lines lay 4 KiB apart took 1.5 to 2 times as long as one at 4160 bytes, whatever the
    // order of the blocks. Staging each block through a buffer on the stack won back a sixth
    // of that and cost half as much again at other strides, so it is not done.
    constexpr std::size_t kLine = 64 / sizeof(double);
    constexpr std::size_t kBlock = kLine;
    constexpr std::size_t kAlign = 64;
    // Why tiles of 16 x 16 blocks, walked strip by strip. Down a tile's column of blocks, the
    // blocks read kTile / 8 lines in a row down each of eight source columns, enough for the
    // hardware's stream prefetchers to follow (asking for lines in software only cost: 1.05 to
    // 1.25 times the time from n = 768 to 2048 on Zen 1), and write one line into each of
    // kTile columns of the result; along a row of blocks the two sides swap. The next tile
    // down the strip continues the same kTile source columns where the last one stopped, after
    // only kTile * kTile * 8 bytes (128 KiB) of source have gone through the caches: the lines
    // the prefetchers fetched past the end of each run are still in any second-level cache
    // (256 KiB and more on every x86 core of the last decade) when they are wanted. Bands of
    // kTile rows across the whole width came back to a source column only after the rest of
    // the band had passed, so at large n those lines were fetched in vain and every run
    // started cold: on Zen 1 at n = 2048 and 4096 (both paths, one thread and two, mostly
    // streaming) they took 1.0 to 1.7 times the tiles' time, 1.35 in the median. A tile's
    // pages, kTile columns of each side, stay within the second-level TLB of those cores (1024
    // entries or more) at any n, and no line has to stay in a cache beyond its own block.
    // That is the tile of the wide paths and NEON (kTileBlocks 16). The two-element path
    // takes 4 x 4 blocks: on Zen 5 they took 0.4 to 0.8 of the time of 16 x 16 from n = 256
    // to 4096, one thread and two, streaming too (0.9 to 1.0 at n = 1000, where no columns
    // alias). The wide paths along rows gained from them at n = 512 and 768 but lost 1.1 to
    // 1.35 times on one thread at n = 2048 and 4096, so they keep 16 x 16; NEON was not
    // measured.
    constexpr std::size_t kTile = kTileBlocks * kLine;
    static_assert(kTileBlocks > 0, "a tile holds at least one block");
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
    // When every column starts at the same offset from a cache line, the first blocks are cut
    // short so that all others read and write whole aligned lines.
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
    // The next cut after vAt: the end of the leading part, else vStep on, at most vEnd.
    auto vNext = [&vMin](std::size_t vAt, std::size_t vLeading, std::size_t vStep,
                         std::size_t vEnd) {
        return vAt < vLeading ? vLeading : vMin(vEnd, vAt + vStep);
    };
    // The block of vNr x vNc at source row vI, column vJ. Blocks before the first aligned row
    // or column go as edge blocks, even whole ones, so that every whole block may rely on the
    // alignment.
    auto vBlock = [&](std::size_t vI, std::size_t vJ, std::size_t vNr, std::size_t vNc) {
        double const* const vFrom = vSrc + vI + vJ * vLdSrc;
        double* const vTo = vDst + vJ + vI * vLdDst;
        if (vNr == kBlock && vNc == kBlock && vI >= vLeadRows && vJ >= vLeadCols) {
            vFull(vFrom, vLdSrc, vTo, vLdDst);
        } else {
            vPart(vFrom, vLdSrc, vTo, vLdDst, vNr, vNc);
        }
    };
    for (std::size_t vJ0 = 0, vJ1 = 0; vJ0 < vCols; vJ0 = vJ1) {
        vJ1 = vNext(vJ0, vLeadCols, kTile, vCols);
        for (std::size_t vI0 = 0, vI1 = 0; vI0 < vRows; vI0 = vI1) {
            vI1 = vNext(vI0, vLeadRows, kTile, vRows);
            if (kOrder == BlockOrder::kDownColumns) {
                for (std::size_t vJ = vJ0, vJEnd = 0; vJ < vJ1; vJ = vJEnd) {
                    vJEnd = vMin(vJ1, vJ + kBlock);
                    for (std::size_t vI = vI0, vIEnd = 0; vI < vI1; vI = vIEnd) {
                        vIEnd = vMin(vI1, vI + kBlock);
                        vBlock(vI, vJ, vIEnd - vI, vJEnd - vJ);
                    }
                }
            } else if (kOrder == BlockOrder::kDiagonals) {
                std::size_t const vTileRows = (vI1 - vI0 + kBlock - 1) / kBlock;
                std::size_t const vTileCols = (vJ1 - vJ0 + kBlock - 1) / kBlock;
                // Diagonal vD holds block (vA, (vA + vD) mod vTileCols) of every block row vA:
                // each block once, whatever the tile's shape.
                for (std::size_t vD = 0; vD < vTileCols; ++vD) {
                    for (std::size_t vA = 0, vB = vD; vA < vTileRows; ++vA) {
                        std::size_t const vI = vI0 + vA * kBlock;
                        std::size_t const vJ = vJ0 + vB * kBlock;
                        vBlock(vI, vJ, vMin(vI1, vI + kBlock) - vI, vMin(vJ1, vJ + kBlock) - vJ);
                        vB = vB + 1 == vTileCols ? 0 : vB + 1;
                    }
                }
            } else {
                for (std::size_t vI = vI0, vIEnd = 0; vI < vI1; vI = vIEnd) {
                    vIEnd = vMin(vI1, vI + kBlock);
                    for (std::size_t vJ = vJ0, vJEnd = 0; vJ < vJ1; vJ = vJEnd) {
                        vJEnd = vMin(vJ1, vJ + kBlock);
                        vBlock(vI, vJ, vIEnd - vI, vJEnd - vJ);
                    }
                }
            }
        }
    }
}

// The edge blocks of the paths whose vectors have no masks: thin strips, where element by
// element is cheap enough. In an unnamed namespace, unlike the templates above, as it is no
// template: each file that includes this header gets a copy of its own, compiled for that
// file's instruction set, which the linker cannot hand to another.
namespace {

struct PartByElements {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst, std::size_t vLdDst,
                    std::size_t vRows, std::size_t vCols) const noexcept
    {
        for (std::size_t vR = 0; vR < vRows; ++vR) {
            for (std::size_t vC = 0; vC < vCols; ++vC) {
                vDst[vC + vR * vLdDst] = vSrc[vR + vC * vLdSrc];
            }
        }
    }
};

}  // namespace

// The order the wide paths take, by what the transpose is (see "Which order a path takes"):
// vFull and vStreamed move whole blocks with ordinary and with non-temporal stores, vPart
// the edges, and vFence() orders the streamed stores before anything stored after them.
template <typename Full, typename Streamed, typename Part, typename Fence>
inline void TransposeWide(TransposeArgs const& vArgs, Full vFull, Streamed vStreamed, Part vPart,
                          Fence vFence) noexcept
{
    // Streaming needs every whole block's rows aligned, which the walk gives when all rows
    // of the result start alike.
    if (vArgs.mStream && vArgs.mLdDst % (64 / sizeof(double)) == 0) {
        if (vArgs.mAliased) {
            TransposeBlocks<BlockOrder::kAlongRows, 16>(vArgs, vStreamed, vPart);
        } else {
            TransposeBlocks<BlockOrder::kDownColumns, 16>(vArgs, vStreamed, vPart);
        }
        vFence();
        return;
    }
    // A band shared with other threads takes rows, unless its source columns lie a multiple
    // of 4 KiB apart, which puts all eight lines of every block it reads into a single set.
    constexpr std::size_t kWayDoubles = 4096 / sizeof(double);
    if (vArgs.mShared && vArgs.mLdSrc % kWayDoubles != 0) {
        TransposeBlocks<BlockOrder::kAlongRows, 16>(vArgs, vFull, vPart);
    } else if (vArgs.mShared || vArgs.mAliased) {
        TransposeBlocks<BlockOrder::kDiagonals, 16>(vArgs, vFull, vPart);
    } else {
        TransposeBlocks<BlockOrder::kDownColumns, 16>(vArgs, vFull, vPart);
    }
}

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_TRANSPOSE_BLOCKS_H
