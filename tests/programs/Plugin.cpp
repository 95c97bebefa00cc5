// A plugin as programs load them: RMat inside it (the static library) or beside it (the shared
// library, or a library of the plugin's own that holds the static one), run on two threads.
#include <RMat.h>

#include <cstdint>
#include <cstring>

#if !defined(RMAT_PLUGIN_ENTRY)
#define RMAT_PLUGIN_ENTRY PluginMultiply
#endif
#if defined(_WIN32)
#define RMAT_PLUGIN_EXPORT __declspec(dllexport)
#else
#define RMAT_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

RMat Filled(int vRows, int vCols, int vSeed)
{
    RMat vMat(vRows, vCols);
    std::uint32_t vState = static_cast<std::uint32_t>(vSeed);
    for (int vJ = 1; vJ <= vCols; ++vJ) {
        for (int vI = 1; vI <= vRows; ++vI) {
            vState = vState * 1664525U + 1013904223U;
            vMat(vI, vJ) = static_cast<double>(vState >> 8) / 16777216.0 - 0.37;
        }
    }
    return vMat;
}

bool SameBits(RMat const& vWant, RMat const& vGot)
{
    if (vWant.NumRows() != vGot.NumRows() || vWant.NumCols() != vGot.NumCols()) {
        return false;
    }
    return std::memcmp(&vWant(1, 1), &vGot(1, 1),
                       sizeof(double) * static_cast<std::size_t>(vWant.NumRows()) *
                           static_cast<std::size_t>(vWant.NumCols())) == 0;
}

}  // namespace

// A product and a transpose large enough to be shared among vThreads threads, against the
// same on one thread: 0 when the bits agree.
extern "C" RMAT_PLUGIN_EXPORT int RMAT_PLUGIN_ENTRY(int vThreads)
{
    // 8 million multiply-adds and a transpose of 1.03 MiB: both shared among threads at the
    // library's grain.
    RMat vA = Filled(200, 190, 1);
    RMat const vB = Filled(190, 210, 2);
    RMat vTall = Filled(520, 260, 3);
    RMat::SetNumThreads(1);
    RMat const vProduct = vA * vB;
    RMat const vTransposed = vTall.Transpose();
    RMat::SetNumThreads(vThreads);
    bool const vSame = SameBits(vProduct, vA * vB) && SameBits(vTransposed, vTall.Transpose());
    return vSame ? 0 : 1;
}
