// A product large enough to be shared among threads, computed on the default thread count and
// again on one thread: the two results are the same bit for bit.
#include <RMat.h>

#include <cstring>
#include <iostream>

namespace {

bool SameBits(RMat const& vX, RMat const& vY)
{
    for (int vJ = 1; vJ <= vX.NumCols(); ++vJ) {
        for (int vI = 1; vI <= vX.NumRows(); ++vI) {
            if (std::memcmp(&vX(vI, vJ), &vY(vI, vJ), sizeof(double)) != 0) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main()
{
    // 300^3 multiply-adds: well above the size from which a product is shared.
    int const vN = 300;
    RMat vA(vN, vN);
    RMat vB(vN, vN);
    for (int vJ = 1; vJ <= vN; ++vJ) {
        for (int vI = 1; vI <= vN; ++vI) {
            // Values whose sums round differently in different orders.
            vA(vI, vJ) = 1.0 / (vI + 2 * vJ);
            vB(vI, vJ) = (vI - vJ) / 7.0;
        }
    }

    std::cout << "default thread count: " << RMat::NumThreads() << "\n";
    RMat const vShared = vA * vB;

    RMat::SetNumThreads(1);
    RMat const vAlone = vA * vB;
    RMat::SetNumThreads(0);  // back to the default

    std::cout << vN << " x " << vN << " product, one thread against the default: "
              << (SameBits(vShared, vAlone) ? "the same bits" : "DIFFERENT bits") << "\n";
    return SameBits(vShared, vAlone) ? 0 : 1;
}
