// LapackBits: the bits of LU, Cholesky and QR factorisations, the solves and products that use
// them, and a symmetric eigensolver, by reference LAPACK. Their blocked updates are dgemm_,
// dtrsm_, dsyrk_ and dtrmm_ calls of many shapes, settings and leading dimensions, their panels
// level-2 and level-1 calls (dgemv_, dger_, dsymv_, dsyr2_, dnrm2_, dscal_, idamax_, ...), so
// that the process's BLAS decides every bit.
//
//   LapackBits write FILE          factor and solve fixed matrices, write every result to FILE
//   LapackBits compare WANT GOT    exit 1, naming the first differing element, unless equal
//
// The matrices are made from a fixed seed, so every run factors the same numbers; only the BLAS
// underneath can change the result. NaN never arises from these inputs, so the comparison is
// bit for bit.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
void dgetrf_(int const* vM, int const* vN, double* vA, int const* vLda, int* vIpiv, int* vInfo);
void dgesv_(int const* vN, int const* vNrhs, double* vA, int const* vLda, int* vIpiv, double* vB,
            int const* vLdb, int* vInfo);
void dpotrf_(char const* vUplo, int const* vN, double* vA, int const* vLda, int* vInfo,
             std::size_t vUploLength);
void dgeqrf_(int const* vM, int const* vN, double* vA, int const* vLda, double* vTau, double* vWork,
             int const* vLwork, int* vInfo);
void dorgqr_(int const* vM, int const* vN, int const* vK, double* vA, int const* vLda,
             double const* vTau, double* vWork, int const* vLwork, int* vInfo);
void dgetrs_(char const* vTrans, int const* vN, int const* vNrhs, double const* vA, int const* vLda,
             int const* vIpiv, double* vB, int const* vLdb, int* vInfo, std::size_t vTransLength);
void dpotrs_(char const* vUplo, int const* vN, int const* vNrhs, double const* vA, int const* vLda,
             double* vB, int const* vLdb, int* vInfo, std::size_t vUploLength);
void dormqr_(char const* vSide, char const* vTrans, int const* vM, int const* vN, int const* vK,
             double const* vA, int const* vLda, double const* vTau, double* vC, int const* vLdc,
             double* vWork, int const* vLwork, int* vInfo, std::size_t vSideLength,
             std::size_t vTransLength);
void dsyevd_(char const* vJobz, char const* vUplo, int const* vN, double* vA, int const* vLda,
             double* vW, double* vWork, int const* vLwork, int* vIwork, int const* vLiwork,
             int* vInfo, std::size_t vJobzLength, std::size_t vUploLength);
}

namespace {

// One result: a column-major array of doubles or of pivot indices, both kept as 64-bit words.
struct Block {
    std::string mName;
    std::uint64_t mRows = 0;
    std::uint64_t mCols = 0;
    bool mPivots = false;
    std::vector<std::uint64_t> mWords;
};

std::uint64_t SplitMix(std::uint64_t& vState)
{
    std::uint64_t vZ = (vState += 0x9E3779B97F4A7C15ULL);
    vZ = (vZ ^ (vZ >> 30)) * 0xBF58476D1CE4E5B9ULL;
    vZ = (vZ ^ (vZ >> 27)) * 0x94D049BB133111EBULL;
    return vZ ^ (vZ >> 31);
}

// Values in (-1, 1) with all 53 bits of mantissa in play, so that every product rounds and the
// order and grouping of each sum show in the result.
std::vector<double> Generate(int vRows, int vCols, std::uint64_t vSeed)
{
    std::vector<double> vValues(static_cast<std::size_t>(vRows) * static_cast<std::size_t>(vCols));
    for (double& vValue : vValues) {
        vValue = static_cast<double>(SplitMix(vSeed) >> 11) * 0x1p-52 - 1.0;
    }
    return vValues;
}

Block Doubles(std::string const& vName, int vRows, int vCols, std::vector<double> const& vValues)
{
    Block vBlock{vName, static_cast<std::uint64_t>(vRows), static_cast<std::uint64_t>(vCols), false,
                 std::vector<std::uint64_t>(vValues.size())};
    std::memcpy(vBlock.mWords.data(), vValues.data(), vValues.size() * sizeof(double));
    return vBlock;
}

Block Pivots(std::string const& vName, std::vector<int> const& vIpiv)
{
    Block vBlock{vName, vIpiv.size(), 1, true, {}};
    for (int vPivot : vIpiv) {
        vBlock.mWords.push_back(static_cast<std::uint64_t>(vPivot));
    }
    return vBlock;
}

void Factor(int vM, int vN, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> vA = Generate(vM, vN, vSeed);
    std::vector<int> vIpiv(static_cast<std::size_t>(vM < vN ? vM : vN));
    int vInfo = 0;
    dgetrf_(&vM, &vN, vA.data(), &vM, vIpiv.data(), &vInfo);
    std::string const vName = "dgetrf " + std::to_string(vM) + "x" + std::to_string(vN);
    vBlocks.push_back(Doubles(vName + " LU", vM, vN, vA));
    vBlocks.push_back(Pivots(vName + " ipiv", vIpiv));
    vBlocks.push_back(Pivots(vName + " info", {vInfo}));
}

void Solve(int vN, int vNrhs, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> vA = Generate(vN, vN, vSeed);
    std::vector<double> vB = Generate(vN, vNrhs, vSeed + 1);
    std::vector<int> vIpiv(static_cast<std::size_t>(vN));
    int vInfo = 0;
    dgesv_(&vN, &vNrhs, vA.data(), &vN, vIpiv.data(), vB.data(), &vN, &vInfo);
    std::string const vName = "dgesv n=" + std::to_string(vN);
    vBlocks.push_back(Doubles(vName + " LU", vN, vN, vA));
    vBlocks.push_back(Pivots(vName + " ipiv", vIpiv));
    vBlocks.push_back(Doubles(vName + " X", vN, vNrhs, vB));
    vBlocks.push_back(Pivots(vName + " info", {vInfo}));
}

// G^T G + n I for a generated G: symmetric and positive definite, both triangles stored.
std::vector<double> Spd(int vN, std::uint64_t vSeed)
{
    std::vector<double> const vG = Generate(vN, vN, vSeed);
    std::size_t const vSize = static_cast<std::size_t>(vN);
    std::vector<double> vSpd(vSize * vSize);
    for (std::size_t vJ = 0; vJ < vSize; ++vJ) {
        for (std::size_t vI = 0; vI < vSize; ++vI) {
            double vSum = vI == vJ ? static_cast<double>(vN) : 0.0;
            for (std::size_t vL = 0; vL < vSize; ++vL) {
                vSum += vG[vL + vI * vSize] * vG[vL + vJ * vSize];
            }
            vSpd[vI + vJ * vSize] = vSum;
        }
    }
    return vSpd;
}

// Cholesky of A^T A + n I, lower and upper: its updates are dgemm's N T and T N products.
void Cholesky(int vN, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> const vSpd = Spd(vN, vSeed);
    for (char const vUplo : {'L', 'U'}) {
        std::vector<double> vA = vSpd;
        int vInfo = 0;
        dpotrf_(&vUplo, &vN, vA.data(), &vN, &vInfo, 1);
        std::string const vName = std::string("dpotrf ") + vUplo + " n=" + std::to_string(vN);
        vBlocks.push_back(Doubles(vName + " factor", vN, vN, vA));
        vBlocks.push_back(Pivots(vName + " info", {vInfo}));
    }
}

// QR and the explicit Q: blocked reflectors applied through dgemm's T N and N T products.
void Qr(int vM, int vN, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> vA = Generate(vM, vN, vSeed);
    std::vector<double> vTau(static_cast<std::size_t>(vN));
    // A fixed workspace, large enough for the block size reference LAPACK picks (64).
    int const vLwork = 64 * (vM + vN);
    std::vector<double> vWork(static_cast<std::size_t>(vLwork));
    int vInfo = 0;
    dgeqrf_(&vM, &vN, vA.data(), &vM, vTau.data(), vWork.data(), &vLwork, &vInfo);
    std::string const vName = "dgeqrf " + std::to_string(vM) + "x" + std::to_string(vN);
    vBlocks.push_back(Doubles(vName + " R and reflectors", vM, vN, vA));
    vBlocks.push_back(Doubles(vName + " tau", vN, 1, vTau));
    vBlocks.push_back(Pivots(vName + " info", {vInfo}));
    dorgqr_(&vM, &vN, &vN, vA.data(), &vM, vTau.data(), vWork.data(), &vLwork, &vInfo);
    vBlocks.push_back(Doubles(vName + " Q", vM, vN, vA));
    vBlocks.push_back(Pivots(vName + " Q info", {vInfo}));
}

// LU with pivoting, then solves with it and with its transpose: dgetrs is dlaswp and two dtrsm
// calls on the left, lower unit and upper non-unit, in N or T.
void LuSolve(int vN, int vNrhs, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> vA = Generate(vN, vN, vSeed);
    std::vector<int> vIpiv(static_cast<std::size_t>(vN));
    int vInfo = 0;
    dgetrf_(&vN, &vN, vA.data(), &vN, vIpiv.data(), &vInfo);
    std::string const vName = "dgetrf n=" + std::to_string(vN);
    vBlocks.push_back(Doubles(vName + " LU", vN, vN, vA));
    vBlocks.push_back(Pivots(vName + " ipiv", vIpiv));
    vBlocks.push_back(Pivots(vName + " info", {vInfo}));
    for (char const vTrans : {'N', 'T'}) {
        std::vector<double> vB = Generate(vN, vNrhs, vSeed + 1);
        dgetrs_(&vTrans, &vN, &vNrhs, vA.data(), &vN, vIpiv.data(), vB.data(), &vN, &vInfo, 1);
        std::string const vSolve = std::string("dgetrs ") + vTrans + " n=" + std::to_string(vN);
        vBlocks.push_back(Doubles(vSolve + " X", vN, vNrhs, vB));
        vBlocks.push_back(Pivots(vSolve + " info", {vInfo}));
    }
}

// Cholesky and the solve with its factor, lower and upper: dpotrf's dsyrk, dgemm and dtrsm
// updates in both triangles, dpotrs's two dtrsm calls.
void CholeskySolve(int vN, int vNrhs, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> const vSpd = Spd(vN, vSeed);
    for (char const vUplo : {'L', 'U'}) {
        std::vector<double> vA = vSpd;
        int vInfo = 0;
        dpotrf_(&vUplo, &vN, vA.data(), &vN, &vInfo, 1);
        std::string const vName = std::string("dpotrf ") + vUplo + " n=" + std::to_string(vN);
        vBlocks.push_back(Doubles(vName + " factor", vN, vN, vA));
        vBlocks.push_back(Pivots(vName + " info", {vInfo}));
        std::vector<double> vB = Generate(vN, vNrhs, vSeed + 1);
        dpotrs_(&vUplo, &vN, &vNrhs, vA.data(), &vN, vB.data(), &vN, &vInfo, 1);
        vBlocks.push_back(Doubles(vName + " dpotrs X", vN, vNrhs, vB));
        vBlocks.push_back(Pivots(vName + " dpotrs info", {vInfo}));
    }
}

// QR, then Q^T B and Q B by the reflectors: dgeqrf's panels are dnrm2, dscal, dgemv and dger
// (dlarfg, dlarf), its updates and dormqr's dlarfb dtrmm and dgemm calls.
void QrApply(int vN, int vNrhs, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> vA = Generate(vN, vN, vSeed);
    std::vector<double> vTau(static_cast<std::size_t>(vN));
    int vInfo = 0;
    int vLwork = -1;
    double vQuery = 0;
    dgeqrf_(&vN, &vN, vA.data(), &vN, vTau.data(), &vQuery, &vLwork, &vInfo);
    vLwork = static_cast<int>(vQuery);
    std::vector<double> vWork(static_cast<std::size_t>(vLwork));
    dgeqrf_(&vN, &vN, vA.data(), &vN, vTau.data(), vWork.data(), &vLwork, &vInfo);
    std::string const vName = "dgeqrf n=" + std::to_string(vN);
    vBlocks.push_back(Doubles(vName + " R and reflectors", vN, vN, vA));
    vBlocks.push_back(Doubles(vName + " tau", vN, 1, vTau));
    vBlocks.push_back(Pivots(vName + " info", {vInfo}));
    char const vSide = 'L';
    for (char const vTrans : {'T', 'N'}) {
        std::vector<double> vC = Generate(vN, vNrhs, vSeed + 1);
        vLwork = -1;
        dormqr_(&vSide, &vTrans, &vN, &vNrhs, &vN, vA.data(), &vN, vTau.data(), vC.data(), &vN,
                &vQuery, &vLwork, &vInfo, 1, 1);
        vLwork = static_cast<int>(vQuery);
        vWork.assign(static_cast<std::size_t>(vLwork), 0.0);
        dormqr_(&vSide, &vTrans, &vN, &vNrhs, &vN, vA.data(), &vN, vTau.data(), vC.data(), &vN,
                vWork.data(), &vLwork, &vInfo, 1, 1);
        std::string const vApply = std::string("dormqr L ") + vTrans + " n=" + std::to_string(vN);
        vBlocks.push_back(Doubles(vApply + " C", vN, vNrhs, vC));
        vBlocks.push_back(Pivots(vApply + " info", {vInfo}));
    }
}

// Eigenvalues and eigenvectors of a symmetric matrix from either triangle: dsytrd's dsyr2k,
// dsymv and dsyr2, dstedc's dgemm merges and dormtr's back-transformation.
void SymmetricEigen(int vN, std::uint64_t vSeed, std::vector<Block>& vBlocks)
{
    std::vector<double> const vG = Generate(vN, vN, vSeed);
    std::size_t const vSize = static_cast<std::size_t>(vN);
    std::vector<double> vSymmetric(vSize * vSize);
    for (std::size_t vJ = 0; vJ < vSize; ++vJ) {
        for (std::size_t vI = 0; vI < vSize; ++vI) {
            vSymmetric[vI + vJ * vSize] = vI <= vJ ? vG[vI + vJ * vSize] : vG[vJ + vI * vSize];
        }
    }
    char const vJobz = 'V';
    for (char const vUplo : {'L', 'U'}) {
        std::vector<double> vA = vSymmetric;
        std::vector<double> vW(vSize);
        int vInfo = 0;
        int vLwork = -1;
        int vLiwork = -1;
        double vQuery = 0;
        int vIquery = 0;
        dsyevd_(&vJobz, &vUplo, &vN, vA.data(), &vN, vW.data(), &vQuery, &vLwork, &vIquery,
                &vLiwork, &vInfo, 1, 1);
        vLwork = static_cast<int>(vQuery);
        vLiwork = vIquery;
        std::vector<double> vWork(static_cast<std::size_t>(vLwork));
        std::vector<int> vIwork(static_cast<std::size_t>(vLiwork));
        dsyevd_(&vJobz, &vUplo, &vN, vA.data(), &vN, vW.data(), vWork.data(), &vLwork,
                vIwork.data(), &vLiwork, &vInfo, 1, 1);
        std::string const vName = std::string("dsyevd V ") + vUplo + " n=" + std::to_string(vN);
        vBlocks.push_back(Doubles(vName + " eigenvalues", vN, 1, vW));
        vBlocks.push_back(Doubles(vName + " eigenvectors", vN, vN, vA));
        vBlocks.push_back(Pivots(vName + " info", {vInfo}));
    }
}

// Each block: its name's length and name, rows, columns, whether it holds pivots, the words.
bool Write(char const* vPath, std::vector<Block> const& vBlocks)
{
    FILE* const vFile = std::fopen(vPath, "wb");
    if (vFile == nullptr) {
        return false;
    }
    bool vOk = true;
    for (Block const& vBlock : vBlocks) {
        std::uint64_t const vHeader[4] = {vBlock.mName.size(), vBlock.mRows, vBlock.mCols,
                                          vBlock.mPivots ? 1U : 0U};
        vOk = vOk && std::fwrite(vHeader, sizeof vHeader, 1, vFile) == 1 &&
              std::fwrite(vBlock.mName.data(), 1, vBlock.mName.size(), vFile) ==
                  vBlock.mName.size() &&
              std::fwrite(vBlock.mWords.data(), sizeof(std::uint64_t), vBlock.mWords.size(),
                          vFile) == vBlock.mWords.size();
    }
    return std::fclose(vFile) == 0 && vOk;
}

bool Read(char const* vPath, std::vector<Block>& vBlocks)
{
    FILE* const vFile = std::fopen(vPath, "rb");
    if (vFile == nullptr) {
        return false;
    }
    std::uint64_t vHeader[4];
    bool vOk = true;
    while (vOk && std::fread(vHeader, sizeof vHeader, 1, vFile) == 1) {
        Block vBlock;
        vOk = vHeader[0] < 256 && vHeader[1] < (1U << 20) && vHeader[2] < (1U << 20);
        if (!vOk) {
            break;
        }
        vBlock.mName.resize(vHeader[0]);
        vBlock.mRows = vHeader[1];
        vBlock.mCols = vHeader[2];
        vBlock.mPivots = vHeader[3] != 0;
        vBlock.mWords.resize(vBlock.mRows * vBlock.mCols);
        vOk = std::fread(&vBlock.mName[0], 1, vHeader[0], vFile) == vHeader[0] &&
              std::fread(vBlock.mWords.data(), sizeof(std::uint64_t), vBlock.mWords.size(),
                         vFile) == vBlock.mWords.size();
        vBlocks.push_back(std::move(vBlock));
    }
    vOk = vOk && std::feof(vFile);
    std::fclose(vFile);
    return vOk;
}

double AsDouble(std::uint64_t vWord)
{
    double vValue = 0;
    std::memcpy(&vValue, &vWord, sizeof vValue);
    return vValue;
}

int Compare(char const* vWantPath, char const* vGotPath)
{
    std::vector<Block> vWant;
    std::vector<Block> vGot;
    if (!Read(vWantPath, vWant) || !Read(vGotPath, vGot)) {
        std::fprintf(stderr, "cannot read %s or %s\n", vWantPath, vGotPath);
        return 2;
    }
    if (vWant.size() != vGot.size()) {
        std::fprintf(stderr, "%zu results expected, %zu found\n", vWant.size(), vGot.size());
        return 1;
    }
    int vStatus = 0;
    for (std::size_t vI = 0; vI < vWant.size(); ++vI) {
        Block const& vW = vWant[vI];
        Block const& vG = vGot[vI];
        if (vW.mName != vG.mName || vW.mRows != vG.mRows || vW.mCols != vG.mCols) {
            std::fprintf(stderr,
                         "result %zu: %s (%" PRIu64 "x%" PRIu64 ") expected, %s (%" PRIu64
                         "x%" PRIu64 ") found\n",
                         vI, vW.mName.c_str(), vW.mRows, vW.mCols, vG.mName.c_str(), vG.mRows,
                         vG.mCols);
            return 1;
        }
        std::size_t vDiffering = 0;
        std::size_t vFirst = 0;
        for (std::size_t vE = 0; vE < vW.mWords.size(); ++vE) {
            if (vW.mWords[vE] != vG.mWords[vE] && vDiffering++ == 0) {
                vFirst = vE;
            }
        }
        if (vDiffering == 0) {
            continue;
        }
        vStatus = 1;
        // 1-based, as LAPACK numbers rows, columns and pivots.
        std::uint64_t const vRow = vFirst % vW.mRows + 1;
        std::uint64_t const vCol = vFirst / vW.mRows + 1;
        if (vW.mPivots) {
            std::fprintf(stderr,
                         "%s: %zu of %zu differ, first (%" PRIu64 "): %" PRIu64
                         " expected, %" PRIu64 " found\n",
                         vW.mName.c_str(), vDiffering, vW.mWords.size(), vRow, vW.mWords[vFirst],
                         vG.mWords[vFirst]);
        } else {
            std::fprintf(stderr,
                         "%s: %zu of %zu differ, first (%" PRIu64 ",%" PRIu64 "): 0x%016" PRIx64
                         " (%.17g) expected, 0x%016" PRIx64 " (%.17g) found\n",
                         vW.mName.c_str(), vDiffering, vW.mWords.size(), vRow, vCol,
                         vW.mWords[vFirst], AsDouble(vW.mWords[vFirst]), vG.mWords[vFirst],
                         AsDouble(vG.mWords[vFirst]));
        }
    }
    return vStatus;
}

}  // namespace

int main(int vArgc, char** vArgv)
{
    if (vArgc == 3 && std::strcmp(vArgv[1], "write") == 0) {
        std::vector<Block> vBlocks;
        Solve(500, 7, 1, vBlocks);
        Factor(500, 300, 2, vBlocks);
        Factor(300, 500, 3, vBlocks);
        // Odd sizes leave ragged last panels and updates narrower than a block.
        Factor(203, 131, 4, vBlocks);
        Cholesky(300, 5, vBlocks);
        Qr(500, 300, 6, vBlocks);
        LuSolve(400, 7, 7, vBlocks);
        CholeskySolve(400, 7, 9, vBlocks);
        QrApply(400, 7, 11, vBlocks);
        SymmetricEigen(400, 13, vBlocks);
        if (!Write(vArgv[2], vBlocks)) {
            std::fprintf(stderr, "cannot write %s\n", vArgv[2]);
            return 2;
        }
        return 0;
    }
    if (vArgc == 4 && std::strcmp(vArgv[1], "compare") == 0) {
        return Compare(vArgv[2], vArgv[3]);
    }
    std::fprintf(stderr, "usage: %s write FILE | compare WANT GOT\n", vArgv[0]);
    return 2;
}
