// The table that picks a register tile by its shape, shared by every path whose tile is a
// template over its rows and columns. Internal; included by those files only.
#ifndef RMAT_KERNELS_TILE_SHAPES_H
#define RMAT_KERNELS_TILE_SHAPES_H

// Already included before the instruction-set region, so that their inline functions stay
// baseline; named here for what the table uses.
#include "Kernels.h"

#include <cstddef>
#include <utility>

namespace rmat_kernels {

// How a tile reads B: in place (from B's column, leading dimension mLdb), from a packed panel
// (its row of tile-width values), or from a panel of copies (its row of vectors, each value
// stored a vector wide).
enum class ReadB { InPlace, Packed, Copies };

using TileFn = void (*)(TileArgs const&) noexcept;

// A path's tiles, as the table asks for them: a type Tiles with Tiles::kLanes doubles to a
// vector, at most Tiles::kVecs vectors of rows and Tiles::kNr columns, and the static member
// template Tiles::AddTile<kVecNum, kCols, kReadB, kPartial>: the tile of kVecNum vectors of
// rows and kCols columns, whose last vector holds fewer than kLanes rows with kPartial.
//
// Each path passes a type of its own unnamed namespace, so every instantiation is private to
// one file: the linker can never hand a copy compiled for a wider instruction set to a path
// that lacks it. A vector path includes this inside its instruction-set region (see
// RMAT_TARGET_AVX2 in Kernels.h), so that the table's choice is compiled for the same set as
// the tiles it calls; NEON's after its own optimisation settings, for the same reason.

// The tiles of every shape up to kVecs x kNr, for one kind of B and of last row vector.
template <class Tiles, std::size_t kVecNum, ReadB kReadB, bool kPartial, typename kColumns>
struct TileRow;
template <class Tiles, std::size_t kVecNum, ReadB kReadB, bool kPartial, std::size_t... kCols>
struct TileRow<Tiles, kVecNum, kReadB, kPartial, std::index_sequence<kCols...>> {
    static constexpr TileFn kTiles[] = {
        &Tiles::template AddTile<kVecNum, kCols + 1, kReadB, kPartial>...};
};

template <class Tiles, ReadB kReadB, bool kPartial, std::size_t... kVecNums>
TileFn PickTile(std::size_t vVecNum, std::size_t vCols, std::index_sequence<kVecNums...>) noexcept
{
    static constexpr TileFn const* kRows[] = {
        &TileRow<Tiles, kVecNums + 1, kReadB, kPartial,
                 std::make_index_sequence<Tiles::kNr>>::kTiles[0]...};
    return kRows[vVecNum - 1][vCols - 1];
}

// The tile of vArgs' shape: only the vectors that hold rows are worked (a short matrix pays
// for its own rows only), and only a ragged last one is partial. A packed B (mLdb == 0) is
// read as kPackedB says, any other in place.
template <class Tiles, ReadB kPackedB>
inline void AddTileOfShape(TileArgs const& vArgs) noexcept
{
    std::size_t const vVecNum = (vArgs.mRows + Tiles::kLanes - 1) / Tiles::kLanes;
    bool const vPartial = vArgs.mRows % Tiles::kLanes != 0;
    std::make_index_sequence<Tiles::kVecs> const vVecs;
    TileFn const vTile =
        vArgs.mLdb == 0
            ? (vPartial ? PickTile<Tiles, kPackedB, true>(vVecNum, vArgs.mCols, vVecs)
                        : PickTile<Tiles, kPackedB, false>(vVecNum, vArgs.mCols, vVecs))
            : (vPartial ? PickTile<Tiles, ReadB::InPlace, true>(vVecNum, vArgs.mCols, vVecs)
                        : PickTile<Tiles, ReadB::InPlace, false>(vVecNum, vArgs.mCols, vVecs));
    vTile(vArgs);
}

}  // namespace rmat_kernels

#endif  // RMAT_KERNELS_TILE_SHAPES_H
