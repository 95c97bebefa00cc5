// The transpose in NEON vectors, for every 64-bit ARM CPU: blocks of a cache line by a cache
// line (8 x 8) turned in registers as sixteen 2 x 2 ones. Compiles to nothing elsewhere.
//
// A vector holds two rows of one source column; zipping it with the same two rows of the
// next column gives two rows of the result at once. Each element then costs half a load,
// half a store and half a zip, where the portable loops move it alone with a scalar load and
// store (and, built with GCC at -O2, through a copy of the block on the stack).
#include "../Kernels.h"

#if defined(RMAT_KERNELS_NEON)

#include <arm_neon.h>

#include "../TransposeBlocks.h"

#if defined(__GNUC__)
#define RMAT_UNROLL _Pragma("GCC unroll 4")
#else
#define RMAT_UNROLL
#endif

namespace rmat_kernels {

namespace {

constexpr std::size_t kBlock = 8;  // one cache line by one, as the walk hands them out

struct FullBlock {
    void operator()(double const* vSrc, std::size_t vLdSrc, double* vDst,
                    std::size_t vLdDst) const noexcept
    {
        // Unrolled whole: GCC at -O2 would otherwise keep the loops' counters.
        RMAT_UNROLL
        for (std::size_t vRow = 0; vRow < kBlock; vRow += 2) {
            RMAT_UNROLL
            for (std::size_t vCol = 0; vCol < kBlock; vCol += 2) {
                float64x2_t const vLeft = vld1q_f64(vSrc + vRow + vCol * vLdSrc);
                float64x2_t const vRight = vld1q_f64(vSrc + vRow + (vCol + 1) * vLdSrc);
                vst1q_f64(vDst + vCol + vRow * vLdDst, vzip1q_f64(vLeft, vRight));
                vst1q_f64(vDst + vCol + (vRow + 1) * vLdDst, vzip2q_f64(vLeft, vRight));
            }
        }
    }
};

}  // namespace

// Each pass of the outer loop writes two whole lines of the result. The result is never
// streamed past the caches: the cores that write whole lines in a row stop reading them first
// on their own (write streaming), and NEON has no non-temporal store to ask for it.
void TransposeNeon(TransposeArgs const& vArgs) noexcept
{
    TransposeBlocks<BlockOrder::kDownColumns, 16>(vArgs, FullBlock(), PartByElements());
}

}  // namespace rmat_kernels

#endif
