// Differential fuzzing: each input is a sequence of operations on a few matrices, applied to
// RMat and to a plain model of what RMat promises. After every step the shapes, every element
// (bit for bit; any NaN matches any NaN, since IEEE 754 leaves the sign and payload of an
// arithmetic NaN open), every error cell and the exact text on both streams must agree, a
// printed "-nan" matching "nan" for the same reason.

#include <RMat.h>

#include <kernels/Kernels.h>

#include "../FailingNew.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

double const kNaN = std::numeric_limits<double>::quiet_NaN();
double const kInf = std::numeric_limits<double>::infinity();
std::string const kRangeLine = "Rmat::operator(): range error!\n";

std::string FailLine(int vRows, int vCols)
{
    return "Rmat::AllocateMemory(): unable to allocate memory for " + std::to_string(vRows) +
           " by " + std::to_string(vCols) + " matrix!\n";
}

[[noreturn]] void Mismatch(char const* vWhat, std::string const& vDetail = {})
{
    std::fprintf(stderr, "MISMATCH: %s\n%s\n", vWhat, vDetail.c_str());
    std::abort();
}

bool SameValue(double vA, double vB)
{
    if (std::isnan(vA) || std::isnan(vB)) {
        return std::isnan(vA) && std::isnan(vB);
    }
    std::uint64_t vBitsA = 0;
    std::uint64_t vBitsB = 0;
    std::memcpy(&vBitsA, &vA, sizeof vA);
    std::memcpy(&vBitsB, &vB, sizeof vB);
    return vBitsA == vBitsB;
}

// The printed text with every "-nan" written as "nan". A product's NaN may come out with
// either sign depending on which operand the compiler puts first, in the library and in the
// model alike; every other printed character must still match exactly.
std::string WithoutNaNSigns(std::string vText)
{
    std::string::size_type vAt = 0;
    while ((vAt = vText.find("-nan", vAt)) != std::string::npos) {
        vText.erase(vAt, 1);
        vAt += 3;
    }
    return vText;
}

// ---- the model ----------------------------------------------------------------------------

struct Model {
    bool mHas = false;  // holds storage
    int mRows = 0;
    int mCols = 0;
    std::vector<double> mData;  // column-major, when mHas and the counts are not negative
    double mErr = kNaN;

    bool InRange(int vI, int vJ) const
    {
        return mHas && vI > 0 && vI <= mRows && vJ > 0 && vJ <= mCols;
    }
    double& At(int vI, int vJ)
    {
        return mData[static_cast<std::size_t>(vI - 1) +
                     static_cast<std::size_t>(vJ - 1) * static_cast<std::size_t>(mRows)];
    }
};

// What the streams should receive during one operation.
struct Expected {
    std::string mOut;
    std::string mErr;
};

Expected gExpected;

double& Access(Model& vModel, int vI, int vJ)
{
    if (vModel.InRange(vI, vJ)) {
        return vModel.At(vI, vJ);
    }
    gExpected.mErr += kRangeLine;
    return vModel.mErr;
}

// How an operation that uses a matrix whole reads it: its elements, or without storage its
// error cell everywhere, which is reported once for the operation (on the first element it
// uses, so not at all if it uses none).
class WholeReader {
public:
    explicit WholeReader(Model& vModel) : mModel(vModel) {}

    double Read(int vI, int vJ)
    {
        if (mModel.InRange(vI, vJ)) {
            return mModel.At(vI, vJ);
        }
        if (!mReported) {
            gExpected.mErr += kRangeLine;
            mReported = true;
        }
        return mModel.mErr;
    }

private:
    Model& mModel;
    bool mReported = false;
};

// Storage for vRows x vCols (zeros), or a failure: counts negative, or the armed allocation.
bool Allocate(Model& vModel, int vRows, int vCols, bool vFail)
{
    vModel.mHas = false;
    vModel.mData.clear();
    if (vRows < 0 || vCols < 0 || vFail) {
        gExpected.mErr += FailLine(vRows, vCols);
        return false;
    }
    vModel.mHas = true;
    vModel.mRows = vRows;
    vModel.mCols = vCols;
    vModel.mData.assign(static_cast<std::size_t>(vRows) * static_cast<std::size_t>(vCols), 0.0);
    return true;
}

bool CountsValid(Model const& vModel)
{
    return vModel.mRows >= 0 && vModel.mCols >= 0;
}

std::size_t Count(Model const& vModel)
{
    return static_cast<std::size_t>(vModel.mRows) * static_cast<std::size_t>(vModel.mCols);
}

// Copy construction and assignment: vTarget takes vSource's shape and elements.
void CopyInto(Model& vTarget, Model& vSource, bool vFail)
{
    if (vSource.mHas && vTarget.mHas && CountsValid(vSource) && CountsValid(vTarget) &&
        Count(vSource) == Count(vTarget)) {
        vTarget.mRows = vSource.mRows;
        vTarget.mCols = vSource.mCols;
        vTarget.mData = vSource.mData;
        return;
    }
    if (!Allocate(vTarget, vSource.mRows, vSource.mCols, vFail)) {
        return;
    }
    if (vSource.mHas) {
        vTarget.mData = vSource.mData;
        return;
    }
    WholeReader vRead(vSource);
    for (int vI = 1; vI <= vTarget.mRows; ++vI) {
        for (int vJ = 1; vJ <= vTarget.mCols; ++vJ) {
            Access(vTarget, vI, vJ) = vRead.Read(vI, vJ);
        }
    }
}

// A move: the storage and shape leave vSource, which becomes Empty and keeps its error cell.
Model Take(Model& vSource)
{
    Model vTaken = vSource;
    vSource.mHas = false;
    vSource.mRows = 0;
    vSource.mCols = 0;
    vSource.mData.clear();
    return vTaken;
}

Model Transposed(Model& vSource, bool vFail)
{
    Model vResult;
    if (!Allocate(vResult, vSource.mCols, vSource.mRows, vFail)) {
        return Model{};
    }
    WholeReader vRead(vSource);
    for (int vI = 1; vI <= vSource.mRows; ++vI) {
        for (int vJ = 1; vJ <= vSource.mCols; ++vJ) {
            Access(vResult, vJ, vI) = vRead.Read(vI, vJ);
        }
    }
    return vResult;
}

Model Product(Model& vLeft, Model& vRight, bool vFail)
{
    Model vResult;
    if (!Allocate(vResult, vLeft.mRows, vRight.mCols, vFail)) {
        return Model{};
    }
    // One reader per role: a matrix multiplied by itself is reported as each operand.
    WholeReader vReadLeft(vLeft);
    WholeReader vReadRight(vRight);
    for (int vI = 1; vI <= vLeft.mRows; ++vI) {
        for (int vJ = 1; vJ <= vRight.mCols; ++vJ) {
            double vSum = 0.0;
            for (int vK = 1; vK <= vLeft.mCols; ++vK) {
                double const vTerm = vReadLeft.Read(vI, vK) * vReadRight.Read(vK, vJ);
                vSum = vSum + vTerm;
            }
            vResult.At(vI, vJ) = vSum;
        }
    }
    return vResult;
}

void Print(Model& vModel)
{
    std::ostringstream vOut;
    WholeReader vRead(vModel);
    for (int vI = 1; vI <= vModel.mRows; ++vI) {
        for (int vJ = 1; vJ <= vModel.mCols; ++vJ) {
            vOut << vRead.Read(vI, vJ) << "  ";
        }
        vOut << "\n";
    }
    gExpected.mOut += vOut.str();
}

// ---- the input ----------------------------------------------------------------------------

class Input {
public:
    Input(std::uint8_t const* vData, std::size_t vSize) : mData(vData), mSize(vSize) {}

    bool Empty() const { return mSize == 0; }

    std::uint8_t Byte()
    {
        if (mSize == 0) {
            return 0;
        }
        --mSize;
        return *mData++;
    }

    int Slot() { return Byte() % 4; }
    // Mostly -2 .. 5; now and then large enough for the tiled transpose and the packed
    // product, with edges that are not multiples of their blocks.
    int Count()
    {
        static int const sLarge[] = {16, 17, 20, 33};
        std::uint8_t const vPick = Byte();
        return vPick >= 0xF8 ? sLarge[vPick % 4] : vPick % 8 - 2;
    }
    int Index() { return Byte() % 9 - 1; }  // -1 .. 7

    double Value()
    {
        static double const sValues[] = {0.0,    -0.0, 1.0,   -1.0,  0.5,    2.0 / 3.0,
                                         3.0,    -6.0, 9.0,   1e308, -1e308, 4.9e-324,
                                         1e-310, kInf, -kInf, kNaN};
        std::uint8_t const vPick = Byte();
        if (vPick < 0xF0) {
            return sValues[vPick % 16];
        }
        std::uint64_t vBits = 0;
        for (int vK = 0; vK < 8; ++vK) {
            vBits = (vBits << 8) | Byte();
        }
        double vValue = 0.0;
        std::memcpy(&vValue, &vBits, sizeof vValue);
        return std::isnan(vValue) ? kNaN : vValue;  // keep to quiet NaNs
    }

private:
    std::uint8_t const* mData;
    std::size_t mSize;
};

// ---- running both side by side ------------------------------------------------------------

constexpr int kSlots = 4;

struct Pair {
    std::unique_ptr<RMat> mMat = std::make_unique<RMat>();
    Model mModel;
};

// Captures both streams around one operation on RMat.
class StreamCapture {
public:
    StreamCapture() : mOldOut(std::cout.rdbuf(mOut.rdbuf())), mOldErr(std::cerr.rdbuf(mErr.rdbuf()))
    {
    }
    ~StreamCapture()
    {
        std::cout.rdbuf(mOldOut);
        std::cerr.rdbuf(mOldErr);
    }
    StreamCapture(StreamCapture const&) = delete;
    StreamCapture& operator=(StreamCapture const&) = delete;

    std::string Out() const { return mOut.str(); }
    std::string Err() const { return mErr.str(); }

private:
    std::ostringstream mOut;
    std::ostringstream mErr;
    std::streambuf* mOldOut;
    std::streambuf* mOldErr;
};

// Puts a new matrix and its model into a slot. The new matrix is built before the call, so
// a slot can be replaced by something made from its own old matrix.
void Replace(Pair& vPair, std::unique_ptr<RMat> vMat, Model const& vModel)
{
    vPair.mMat = std::move(vMat);
    vPair.mModel = vModel;
}

template <class Body>
void Step(char const* vName, Body&& vBody)
{
    gExpected = Expected{};
    std::string vOut;
    std::string vErr;
    {
        StreamCapture vCapture;
        vBody();
        vOut = vCapture.Out();
        vErr = vCapture.Err();
    }
    rmat_test::FailArrayNew(0, rmat_test::FailMode::Never);
    if (WithoutNaNSigns(vOut) != WithoutNaNSigns(gExpected.mOut)) {
        Mismatch(vName, "stdout:\n" + vOut + "expected:\n" + gExpected.mOut);
    }
    if (vErr != gExpected.mErr) {
        Mismatch(vName, "stderr:\n" + vErr + "expected:\n" + gExpected.mErr);
    }
    if (!std::cout.good() || !std::cerr.good()) {
        Mismatch(vName, "a stream failed");
    }
}

void Compare(Pair& vPair)
{
    RMat const& vMat = *vPair.mMat;
    Model& vModel = vPair.mModel;
    if (vMat.NumRows() != vModel.mRows || vMat.NumCols() != vModel.mCols) {
        Mismatch("shape", std::to_string(vMat.NumRows()) + "x" + std::to_string(vMat.NumCols()) +
                              " instead of " + std::to_string(vModel.mRows) + "x" +
                              std::to_string(vModel.mCols));
    }
    Step("elements", [&] {
        for (int vI = 1; vI <= vModel.mRows; ++vI) {
            for (int vJ = 1; vJ <= vModel.mCols; ++vJ) {
                if (!SameValue(vMat(vI, vJ), Access(vModel, vI, vJ))) {
                    Mismatch("element");
                }
            }
        }
        if (!SameValue(vMat(0, 0), Access(vModel, 0, 0))) {
            Mismatch("error cell");
        }
    });
}

}  // namespace

// After libFuzzer's own flags and -ignore_remaining_args=1, "--path NAME" forces a kernel
// path. CI forces one, so that its run does not depend on which paths the machine has: the
// coverage that steers the mutations would differ with the path.
extern "C" int LLVMFuzzerInitialize(int* vArgc, char*** vArgv)
{
    for (int vK = 1; vK + 1 < *vArgc; ++vK) {
        if (std::strcmp((*vArgv)[vK], "--path") != 0) {
            continue;
        }
        char const* const vName = (*vArgv)[vK + 1];
        rmat_kernels::Path const sPaths[] = {rmat_kernels::Path::Portable, rmat_kernels::Path::Avx2,
                                             rmat_kernels::Path::Avx512, rmat_kernels::Path::Neon};
        bool vForced = false;
        for (rmat_kernels::Path const vPath : sPaths) {
            if (std::strcmp(vName, rmat_kernels::PathName(vPath)) == 0) {
                vForced = rmat_kernels::ForcePath(vPath);
            }
        }
        if (!vForced) {
            std::fprintf(stderr, "rmat_fuzz: kernel path %s unknown or not supported here\n",
                         vName);
            std::exit(2);
        }
    }
    std::fprintf(stderr, "rmat_fuzz: kernel path %s\n",
                 rmat_kernels::PathName(rmat_kernels::ActivePath()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* vData, std::size_t vSize)
{
    Input vIn(vData, vSize);
    Pair vPairs[kSlots];
    int vSteps = 0;

    while (!vIn.Empty() && vSteps++ < 64) {
        std::uint8_t const vOp = vIn.Byte();
        bool const vFail = (vOp & 0x80) != 0;  // this operation's array allocation fails
        int const vS = vIn.Slot();
        Pair& vP = vPairs[vS];
        auto const vArm = [vFail] {
            if (vFail) {
                rmat_test::FailArrayNew(1, rmat_test::FailMode::Once);
            }
        };

        switch (vOp % 17) {
        case 0:
            Step("default", [&] {
                vP.mMat = std::make_unique<RMat>();
                vP.mModel = Model{};
            });
            break;
        case 1: {
            int const vR = vIn.Count();
            int const vC = vIn.Count();
            Step("construct", [&] {
                vP.mModel = Model{};
                Allocate(vP.mModel, vR, vC, vFail);  // a failure leaves it Empty
                vArm();
                vP.mMat = std::make_unique<RMat>(vR, vC);
            });
            break;
        }
        case 2: {
            int const vR = vIn.Count() / 2;  // -1 .. 2
            int const vC = vIn.Count();
            std::size_t const vN = vR > 0 && vC > 0 ? static_cast<std::size_t>(vR * vC) : 1;
            double* const vArray = new double[vN];
            Model vModel;
            vModel.mHas = true;
            vModel.mRows = vR;
            vModel.mCols = vC;
            for (std::size_t vK = 0; vK < vN; ++vK) {
                vArray[vK] = vIn.Value();
            }
            if (CountsValid(vModel)) {
                vModel.mData.assign(vArray, vArray + Count(vModel));
            }
            Step("adopt", [&] {
                vP.mMat = std::make_unique<RMat>(vArray, vR, vC);
                vP.mModel = vModel;
            });
            break;
        }
        case 3: {
            int const vI = vIn.Index();
            int const vJ = vIn.Index();
            Step("read", [&] {
                if (!SameValue((*vP.mMat)(vI, vJ), Access(vP.mModel, vI, vJ))) {
                    Mismatch("read");
                }
            });
            break;
        }
        case 4: {
            int const vI = vIn.Index();
            int const vJ = vIn.Index();
            double const vValue = vIn.Value();
            Step("write", [&] {
                (*vP.mMat)(vI, vJ) = vValue;
                Access(vP.mModel, vI, vJ) = vValue;
            });
            break;
        }
        case 5: {
            Pair& vSource = vPairs[vIn.Slot()];
            Step("copy construct", [&] {
                Model vModel;
                CopyInto(vModel, vSource.mModel, vFail);
                vArm();
                Replace(vP, std::make_unique<RMat>(*vSource.mMat), vModel);
            });
            break;
        }
        case 6: {
            Pair& vSource = vPairs[vIn.Slot()];
            Step("assign", [&] {
                if (&vSource != &vP) {
                    CopyInto(vP.mModel, vSource.mModel, vFail);
                }
                vArm();
                *vP.mMat = *vSource.mMat;
            });
            break;
        }
        case 7: {
            double const vValue = vIn.Value();
            Step("fill", [&] {
                *vP.mMat = vValue;
                if (vP.mModel.mHas && CountsValid(vP.mModel)) {
                    vP.mModel.mData.assign(Count(vP.mModel), vValue);
                }
            });
            break;
        }
        case 8: {
            Pair& vSource = vPairs[vIn.Slot()];
            Step("transpose", [&] {
                Model vModel = Transposed(vSource.mModel, vFail);
                vArm();
                Replace(vP, std::make_unique<RMat>(vSource.mMat->Transpose()), vModel);
            });
            break;
        }
        case 9: {
            Pair& vLeft = vPairs[vIn.Slot()];
            Pair& vRight = vPairs[vIn.Slot()];
            if (vLeft.mModel.mCols != vRight.mModel.mRows) {
                break;  // the assertion's territory, tested elsewhere
            }
            Step("product", [&] {
                Model vModel = Product(vLeft.mModel, vRight.mModel, vFail);
                vArm();
                Replace(vP, std::make_unique<RMat>(*vLeft.mMat * *vRight.mMat), vModel);
            });
            break;
        }
        case 10:
            Step("release", [&] {
                vP.mMat->DeallocateMemory();
                vP.mModel.mHas = false;
                vP.mModel.mData.clear();
            });
            break;
        case 11: {
            int const vR = vIn.Count();
            int const vC = vIn.Count();
            Step("allocate", [&] {
                int const vExpectedStatus = Allocate(vP.mModel, vR, vC, vFail) ? 1 : 0;
                vArm();
                if (vP.mMat->AllocateMemory(vR, vC) != vExpectedStatus) {
                    Mismatch("allocate status");
                }
            });
            break;
        }
        case 12:
            Step("print", [&] {
                vP.mMat->Print();
                Print(vP.mModel);
            });
            break;
        case 13: {
            static char const* const sCaptions[] = {nullptr, "", "cap\n", "\nvMat = \n"};
            char const* const vCaption = sCaptions[vIn.Byte() % 4];
            Step("print caption", [&] {
                vP.mMat->Print(vCaption);
                gExpected.mOut += vCaption != nullptr ? vCaption : "";
                Print(vP.mModel);
            });
            break;
        }
        case 14: {
            Pair& vSource = vPairs[vIn.Slot()];
            Step("move construct", [&] {
                Model vModel = Take(vSource.mModel);
                vModel.mErr = kNaN;
                Replace(vP, std::make_unique<RMat>(std::move(*vSource.mMat)), vModel);
            });
            break;
        }
        case 15: {
            Pair& vSource = vPairs[vIn.Slot()];
            Step("move assign", [&] {
                if (&vSource != &vP) {
                    double const vErr = vP.mModel.mErr;
                    vP.mModel = Take(vSource.mModel);
                    vP.mModel.mErr = vErr;
                }
                *vP.mMat = std::move(*vSource.mMat);
            });
            break;
        }
        default: {
            double const vValue = vIn.Value();
            Step("write error cell", [&] {
                (*vP.mMat)(0, 1) = vValue;
                Access(vP.mModel, 0, 1) = vValue;
            });
            break;
        }
        }
        for (Pair& vPair : vPairs) {
            Compare(vPair);
        }
    }
    return 0;
}
