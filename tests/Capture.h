// Captures what a piece of code writes to standard output and standard error at the file
// descriptor level, so both iostream and stdio writes are seen, in the order written.
#ifndef RMAT_TESTS_CAPTURE_H
#define RMAT_TESTS_CAPTURE_H

#include <string>
#include <utility>

namespace rmat_test {

// A temporary file that is already unlinked: it vanishes with its last descriptor.
int AnonymousTempFile();
// Everything in the file behind vFd, read from its start; vFd is closed.
std::string ReadAndClose(int vFd);

// Redirects one descriptor (1 or 2) to a temporary file until Release() or destruction.
class FdCapture {
public:
    explicit FdCapture(int vFd);
    ~FdCapture();
    FdCapture(FdCapture const&) = delete;
    FdCapture& operator=(FdCapture const&) = delete;

    // Restores the descriptor and returns everything written to it meanwhile.
    std::string Release();

private:
    int mFd;
    int mSaved;
    int mFile;
};

struct Output {
    std::string mOut;
    std::string mErr;
};

template <class F>
Output Capture(F&& vBody)
{
    FdCapture vOut(1);
    FdCapture vErr(2);
    std::forward<F>(vBody)();
    Output vResult;
    vResult.mErr = vErr.Release();
    vResult.mOut = vOut.Release();
    return vResult;
}

}  // namespace rmat_test

#endif
