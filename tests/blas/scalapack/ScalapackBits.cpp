#include "kernels/ExactMath.h"
// ScalapackBits: the bits of ScaLAPACK's distributed products and solve on one process grid,
// for the BLAS underneath (or preloaded) to be judged by. ScaLAPACK splits each pdgemm and
// pdgesv into local dgemm_, dtrsm_, dger_, dscal_, idamax_ and dswap_ calls on every rank, so
// that the process's BLAS decides every element of the result.
//
//   mpirun -np R*C ScalapackBits R C DIR
//
// runs, on an R x C grid, pdgemm (N N, T N and N T), pdgesv, and pdsyrk, pdsyr2k, pdsymm and
// pdtrmm in one form each, at block sizes 32 and 64, and writes each result, gathered on rank
// 0, to DIR/<case>-nb<size>.bin as raw doubles (pdgesv: the LU factors, then the solution,
// then info as a double), printing an FNV-1a hash of each file. The matrices come from a fixed
// seed and the same global matrix on every grid; their sizes are multiples of neither block
// size, so every rank holds a ragged edge block.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern "C" {
void Cblacs_pinfo(int* vRank, int* vProcesses);
void Cblacs_get(int vContext, int vWhat, int* vValue);
void Cblacs_gridinit(int* vContext, char const* vOrder, int vRows, int vCols);
void Cblacs_gridinfo(int vContext, int* vRows, int* vCols, int* vRow, int* vCol);
void Cblacs_gridexit(int vContext);
void Cblacs_exit(int vContinue);
void Cdgesd2d(int vContext, int vM, int vN, double const* vA, int vLda, int vRow, int vCol);
void Cdgerv2d(int vContext, int vM, int vN, double* vA, int vLda, int vRow, int vCol);
int numroc_(int const* vN, int const* vNb, int const* vProc, int const* vSrc, int const* vProcs);
void descinit_(int* vDesc, int const* vM, int const* vN, int const* vMb, int const* vNb,
               int const* vRowSrc, int const* vColSrc, int const* vContext, int const* vLld,
               int* vInfo);
void pdgemm_(char const* vTransA, char const* vTransB, int const* vM, int const* vN, int const* vK,
             double const* vAlpha, double const* vA, int const* vIa, int const* vJa,
             int const* vDescA, double const* vB, int const* vIb, int const* vJb, int const* vDescB,
             double const* vBeta, double* vC, int const* vIc, int const* vJc, int const* vDescC);
void pdgesv_(int const* vN, int const* vNrhs, double* vA, int const* vIa, int const* vJa,
             int const* vDescA, int* vIpiv, double* vB, int const* vIb, int const* vJb,
             int const* vDescB, int* vInfo);
void pdsyrk_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
             double const* vAlpha, double const* vA, int const* vIa, int const* vJa,
             int const* vDescA, double const* vBeta, double* vC, int const* vIc, int const* vJc,
             int const* vDescC);
void pdsyr2k_(char const* vUplo, char const* vTrans, int const* vN, int const* vK,
              double const* vAlpha, double const* vA, int const* vIa, int const* vJa,
              int const* vDescA, double const* vB, int const* vIb, int const* vJb,
              int const* vDescB, double const* vBeta, double* vC, int const* vIc, int const* vJc,
              int const* vDescC);
void pdsymm_(char const* vSide, char const* vUplo, int const* vM, int const* vN,
             double const* vAlpha, double const* vA, int const* vIa, int const* vJa,
             int const* vDescA, double const* vB, int const* vIb, int const* vJb, int const* vDescB,
             double const* vBeta, double* vC, int const* vIc, int const* vJc, int const* vDescC);
void pdtrmm_(char const* vSide, char const* vUplo, char const* vTransA, char const* vDiag,
             int const* vM, int const* vN, double const* vAlpha, double const* vA, int const* vIa,
             int const* vJa, int const* vDescA, double* vB, int const* vIb, int const* vJb,
             int const* vDescB);
}

namespace {

// The product's shape (C is kM x kN, the depth kK) and the system's order and right-hand sides.
constexpr int kM = 251;
constexpr int kN = 233;
constexpr int kK = 267;
constexpr int kOrder = 250;
constexpr int kRhs = 7;
// Neither is a power of two, so that every scaling rounds.
constexpr double kAlpha = 0.7;
constexpr double kBeta = -1.3;

struct Grid {
    int mContext = 0;
    int mRows = 0;
    int mCols = 0;
    int mRow = 0;
    int mCol = 0;
    bool Root() const { return mRow == 0 && mCol == 0; }
};

std::uint64_t SplitMix(std::uint64_t& vState)
{
    std::uint64_t vZ = (vState += 0x9E3779B97F4A7C15ULL);
    vZ = (vZ ^ (vZ >> 30)) * 0xBF58476D1CE4E5B9ULL;
    vZ = (vZ ^ (vZ >> 27)) * 0x94D049BB133111EBULL;
    return vZ ^ (vZ >> 31);
}

// A global column-major matrix with values in (-1, 1) and all 53 bits of mantissa in play, so
// that every product rounds and the order of each sum shows in the result.
std::vector<double> Generate(int vRows, int vCols, std::uint64_t vSeed)
{
    std::vector<double> vValues(static_cast<std::size_t>(vRows) * static_cast<std::size_t>(vCols));
    for (double& vValue : vValues) {
        vValue = static_cast<double>(SplitMix(vSeed) >> 11) * 0x1p-52 - 1.0;
    }
    return vValues;
}

// Where global index vGlobal (from 0) of a block-cyclic dimension lies: its process and its
// index in that process's local array.
struct Place {
    int mProcess;
    int mLocal;
};

Place Locate(int vGlobal, int vBlock, int vProcesses)
{
    int const vBlockIndex = vGlobal / vBlock;
    return {vBlockIndex % vProcesses, (vBlockIndex / vProcesses) * vBlock + vGlobal % vBlock};
}

int LocalCount(int vGlobal, int vBlock, int vProcess, int vProcesses)
{
    int const vSource = 0;
    return numroc_(&vGlobal, &vBlock, &vProcess, &vSource, &vProcesses);
}

// One rank's share of a global matrix distributed in vBlock x vBlock blocks from process (0, 0).
struct Local {
    int mRows = 0;
    int mCols = 0;
    int mGlobalRows = 0;
    int mGlobalCols = 0;
    int mDesc[9] = {};
    std::vector<double> mValues;
    int Lld() const { return mRows > 1 ? mRows : 1; }
};

Local Distribute(Grid const& vGrid, std::vector<double> const& vGlobal, int vRows, int vCols,
                 int vBlock)
{
    Local vLocal;
    vLocal.mRows = LocalCount(vRows, vBlock, vGrid.mRow, vGrid.mRows);
    vLocal.mCols = LocalCount(vCols, vBlock, vGrid.mCol, vGrid.mCols);
    vLocal.mGlobalRows = vRows;
    vLocal.mGlobalCols = vCols;
    std::size_t const vLld = static_cast<std::size_t>(vLocal.Lld());
    vLocal.mValues.assign(vLld * static_cast<std::size_t>(vLocal.mCols), 0.0);
    for (int vJ = 0; vJ < vCols; ++vJ) {
        Place const vCol = Locate(vJ, vBlock, vGrid.mCols);
        if (vCol.mProcess != vGrid.mCol) {
            continue;
        }
        for (int vI = 0; vI < vRows; ++vI) {
            Place const vRow = Locate(vI, vBlock, vGrid.mRows);
            if (vRow.mProcess == vGrid.mRow) {
                vLocal.mValues[static_cast<std::size_t>(vRow.mLocal) +
                               static_cast<std::size_t>(vCol.mLocal) * vLld] =
                    vGlobal[static_cast<std::size_t>(vI) +
                            static_cast<std::size_t>(vJ) * static_cast<std::size_t>(vRows)];
            }
        }
    }
    int const vZero = 0;
    int const vLldInt = vLocal.Lld();
    int vInfo = 0;
    descinit_(vLocal.mDesc, &vRows, &vCols, &vBlock, &vBlock, &vZero, &vZero, &vGrid.mContext,
              &vLldInt, &vInfo);
    if (vInfo != 0) {
        std::fprintf(stderr, "descinit_ failed: info %d\n", vInfo);
        std::exit(2);
    }
    return vLocal;
}

// Every rank's share sent to rank 0, which puts the global matrix together (column-major)
// and appends it to vOut; the other ranks leave vOut as it is.
void Gather(Grid const& vGrid, Local const& vLocal, int vBlock, std::vector<double>& vOut)
{
    if (!vGrid.Root()) {
        if (vLocal.mRows > 0 && vLocal.mCols > 0) {
            Cdgesd2d(vGrid.mContext, vLocal.mRows, vLocal.mCols, vLocal.mValues.data(),
                     vLocal.Lld(), 0, 0);
        }
        return;
    }
    std::size_t const vRows = static_cast<std::size_t>(vLocal.mGlobalRows);
    std::size_t const vStart = vOut.size();
    vOut.resize(vStart + vRows * static_cast<std::size_t>(vLocal.mGlobalCols));
    for (int vProw = 0; vProw < vGrid.mRows; ++vProw) {
        for (int vPcol = 0; vPcol < vGrid.mCols; ++vPcol) {
            int const vM = LocalCount(vLocal.mGlobalRows, vBlock, vProw, vGrid.mRows);
            int const vN = LocalCount(vLocal.mGlobalCols, vBlock, vPcol, vGrid.mCols);
            if (vM == 0 || vN == 0) {
                continue;
            }
            std::vector<double> vPart;
            if (vProw == 0 && vPcol == 0) {
                vPart = vLocal.mValues;
            } else {
                vPart.resize(static_cast<std::size_t>(vM) * static_cast<std::size_t>(vN));
                Cdgerv2d(vGrid.mContext, vM, vN, vPart.data(), vM, vProw, vPcol);
            }
            std::size_t const vLld =
                static_cast<std::size_t>(vProw == 0 && vPcol == 0 ? vLocal.Lld() : vM);
            for (int vJ = 0; vJ < vLocal.mGlobalCols; ++vJ) {
                Place const vCol = Locate(vJ, vBlock, vGrid.mCols);
                if (vCol.mProcess != vPcol) {
                    continue;
                }
                for (int vI = 0; vI < vLocal.mGlobalRows; ++vI) {
                    Place const vRow = Locate(vI, vBlock, vGrid.mRows);
                    if (vRow.mProcess == vProw) {
                        vOut[vStart + static_cast<std::size_t>(vI) +
                             static_cast<std::size_t>(vJ) * vRows] =
                            vPart[static_cast<std::size_t>(vRow.mLocal) +
                                  static_cast<std::size_t>(vCol.mLocal) * vLld];
                    }
                }
            }
        }
    }
}

std::vector<double> Product(Grid const& vGrid, char vTransA, char vTransB, int vBlock)
{
    bool const vAT = vTransA == 'T';
    bool const vBT = vTransB == 'T';
    int const vARows = vAT ? kK : kM;
    int const vACols = vAT ? kM : kK;
    int const vBRows = vBT ? kN : kK;
    int const vBCols = vBT ? kK : kN;
    Local const vA = Distribute(vGrid, Generate(vARows, vACols, 11), vARows, vACols, vBlock);
    Local const vB = Distribute(vGrid, Generate(vBRows, vBCols, 12), vBRows, vBCols, vBlock);
    Local vC = Distribute(vGrid, Generate(kM, kN, 13), kM, kN, vBlock);
    int const vOne = 1;
    pdgemm_(&vTransA, &vTransB, &kM, &kN, &kK, &kAlpha, vA.mValues.data(), &vOne, &vOne, vA.mDesc,
            vB.mValues.data(), &vOne, &vOne, vB.mDesc, &kBeta, vC.mValues.data(), &vOne, &vOne,
            vC.mDesc);
    std::vector<double> vResult;
    Gather(vGrid, vC, vBlock, vResult);
    return vResult;
}

// The other level-3 routines, each in one of its forms: their local steps are the BLAS's
// dsyrk_, dsyr2k_, dsymm_ and dtrmm_ on the diagonal blocks, called from PBLAS's C code as
// pdgemm's dgemm_ and pdgesv's dtrsm_ are, and dgemm_ off the diagonal.
enum class Routine { kSyrk, kSyr2k, kSymm, kTrmm };

std::vector<double> Symmetric(Grid const& vGrid, Routine vRoutine, int vBlock)
{
    int const vOne = 1;
    Local vC = Distribute(vGrid, Generate(kN, kN, 33), kN, kN, vBlock);
    if (vRoutine == Routine::kSyrk) {
        Local const vA = Distribute(vGrid, Generate(kN, kK, 31), kN, kK, vBlock);
        pdsyrk_("U", "N", &kN, &kK, &kAlpha, vA.mValues.data(), &vOne, &vOne, vA.mDesc, &kBeta,
                vC.mValues.data(), &vOne, &vOne, vC.mDesc);
    } else if (vRoutine == Routine::kSyr2k) {
        Local const vA = Distribute(vGrid, Generate(kK, kN, 31), kK, kN, vBlock);
        Local const vB = Distribute(vGrid, Generate(kK, kN, 32), kK, kN, vBlock);
        pdsyr2k_("L", "T", &kN, &kK, &kAlpha, vA.mValues.data(), &vOne, &vOne, vA.mDesc,
                 vB.mValues.data(), &vOne, &vOne, vB.mDesc, &kBeta, vC.mValues.data(), &vOne, &vOne,
                 vC.mDesc);
    } else if (vRoutine == Routine::kSymm) {
        Local const vA = Distribute(vGrid, Generate(kN, kN, 31), kN, kN, vBlock);
        Local const vB = Distribute(vGrid, Generate(kN, kN, 32), kN, kN, vBlock);
        pdsymm_("L", "U", &kN, &kN, &kAlpha, vA.mValues.data(), &vOne, &vOne, vA.mDesc,
                vB.mValues.data(), &vOne, &vOne, vB.mDesc, &kBeta, vC.mValues.data(), &vOne, &vOne,
                vC.mDesc);
    } else {
        Local const vA = Distribute(vGrid, Generate(kN, kN, 31), kN, kN, vBlock);
        pdtrmm_("R", "L", "T", "N", &kN, &kN, &kAlpha, vA.mValues.data(), &vOne, &vOne, vA.mDesc,
                vC.mValues.data(), &vOne, &vOne, vC.mDesc);
    }
    std::vector<double> vResult;
    Gather(vGrid, vC, vBlock, vResult);
    return vResult;
}

std::vector<double> Solve(Grid const& vGrid, int vBlock)
{
    Local vA = Distribute(vGrid, Generate(kOrder, kOrder, 21), kOrder, kOrder, vBlock);
    Local vB = Distribute(vGrid, Generate(kOrder, kRhs, 22), kOrder, kRhs, vBlock);
    // pdgesv's pivots: the local rows plus one block.
    std::vector<int> vIpiv(static_cast<std::size_t>(vA.mRows + vBlock));
    int const vOne = 1;
    int vInfo = 0;
    pdgesv_(&kOrder, &kRhs, vA.mValues.data(), &vOne, &vOne, vA.mDesc, vIpiv.data(),
            vB.mValues.data(), &vOne, &vOne, vB.mDesc, &vInfo);
    std::vector<double> vResult;
    Gather(vGrid, vA, vBlock, vResult);
    Gather(vGrid, vB, vBlock, vResult);
    if (vGrid.Root()) {
        vResult.push_back(static_cast<double>(vInfo));
    }
    return vResult;
}

std::uint64_t Fnv1a(std::vector<double> const& vValues)
{
    std::uint64_t vHash = 0xCBF29CE484222325ULL;
    for (double const vValue : vValues) {
        unsigned char vBytes[sizeof(double)];
        std::memcpy(vBytes, &vValue, sizeof(double));
        for (unsigned char const vByte : vBytes) {
            vHash = (vHash ^ vByte) * 0x100000001B3ULL;
        }
    }
    return vHash;
}

bool Write(std::string const& vPath, std::vector<double> const& vValues)
{
    FILE* const vFile = std::fopen(vPath.c_str(), "wb");
    if (vFile == nullptr) {
        std::perror(vPath.c_str());
        return false;
    }
    bool const vWritten =
        std::fwrite(vValues.data(), sizeof(double), vValues.size(), vFile) == vValues.size();
    return std::fclose(vFile) == 0 && vWritten;
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    if (vArgc != 4) {
        std::fprintf(stderr, "usage: mpirun -np R*C %s R C DIR\n", vArgv[0]);
        return 2;
    }
    int const vRows = std::atoi(vArgv[1]);
    int const vCols = std::atoi(vArgv[2]);
    std::string const vDir = vArgv[3];
    int vRank = 0;
    int vProcesses = 0;
    Cblacs_pinfo(&vRank, &vProcesses);
    if (vRows < 1 || vCols < 1 || vRows * vCols != vProcesses) {
        if (vRank == 0) {
            std::fprintf(stderr, "a %s x %s grid needs as many ranks; this run has %d\n", vArgv[1],
                         vArgv[2], vProcesses);
        }
        Cblacs_exit(0);
        return 2;
    }
    Grid vGrid;
    vGrid.mRows = vRows;
    vGrid.mCols = vCols;
    Cblacs_get(-1, 0, &vGrid.mContext);
    Cblacs_gridinit(&vGrid.mContext, "Row", vRows, vCols);
    Cblacs_gridinfo(vGrid.mContext, &vGrid.mRows, &vGrid.mCols, &vGrid.mRow, &vGrid.mCol);

    struct Case {
        char const* mName;
        char mTransA;
        char mTransB;
    };
    Case const kProducts[] = {
        {"pdgemm-NN", 'N', 'N'}, {"pdgemm-TN", 'T', 'N'}, {"pdgemm-NT", 'N', 'T'}};
    struct Other {
        char const* mName;
        Routine mRoutine;
    };
    Other const kOthers[] = {{"pdsyrk-UN", Routine::kSyrk},
                             {"pdsyr2k-LT", Routine::kSyr2k},
                             {"pdsymm-LU", Routine::kSymm},
                             {"pdtrmm-RLTN", Routine::kTrmm}};
    int vStatus = 0;
    for (int const vBlock : {32, 64}) {
        std::string const vSuffix = "-nb" + std::to_string(vBlock);
        std::vector<std::pair<std::string, std::vector<double>>> vResults;
        for (Case const& vCase : kProducts) {
            vResults.emplace_back(vCase.mName + vSuffix,
                                  Product(vGrid, vCase.mTransA, vCase.mTransB, vBlock));
        }
        vResults.emplace_back("pdgesv" + vSuffix, Solve(vGrid, vBlock));
        for (Other const& vOther : kOthers) {
            vResults.emplace_back(vOther.mName + vSuffix,
                                  Symmetric(vGrid, vOther.mRoutine, vBlock));
        }
        if (!vGrid.Root()) {
            continue;
        }
        for (auto const& vResult : vResults) {
            if (!Write(vDir + "/" + vResult.first + ".bin", vResult.second)) {
                vStatus = 1;
            }
            std::printf("%dx%d %-16s %016" PRIx64 "\n", vRows, vCols, vResult.first.c_str(),
                        Fnv1a(vResult.second));
        }
    }
    std::fflush(stdout);
    Cblacs_gridexit(vGrid.mContext);
    Cblacs_exit(0);
    return vStatus;
}
