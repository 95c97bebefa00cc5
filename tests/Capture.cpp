/*
 * Swaps a descriptor for an unlinked temporary file and later reads back what was written. The
 * constructor keeps a duplicate of the original in mSaved, which Release() needs to undo the swap.
 * The destructor releases if nobody has, dropping the text.
 */
#include "Capture.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace rmat_test {

namespace {

// Everything buffered above the descriptor must reach it before it is swapped.
void FlushAll()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

}  // namespace

int AnonymousTempFile()
{
    char vName[] = "/tmp/rmat-test-XXXXXX";
    int const vFd = mkstemp(vName);
    if (vFd >= 0) {
        unlink(vName);
    }
    return vFd;
}

std::string ReadAndClose(int vFd)
{
    std::string vText;
    if (vFd < 0) {
        return vText;
    }
    // Duplicated descriptors share one offset, which the writes left at the end, so reading
    // without this would find nothing.
    lseek(vFd, 0, SEEK_SET);
    char vBuffer[4096];
    ssize_t vRead = 0;
    while ((vRead = read(vFd, vBuffer, sizeof vBuffer)) > 0) {
        vText.append(vBuffer, static_cast<std::size_t>(vRead));
    }
    close(vFd);
    return vText;
}

FdCapture::FdCapture(int vFd) : mFd(vFd), mSaved(-1), mFile(AnonymousTempFile())
{
    FlushAll();
    if (mFile < 0) {
        throw std::runtime_error("cannot create a capture file");
    }
    mSaved = dup(mFd);
    if (mSaved < 0 || dup2(mFile, mFd) < 0) {
        throw std::runtime_error("cannot redirect a descriptor");
    }
}

FdCapture::~FdCapture()
{
    if (mSaved >= 0) {
        Release();
    }
}

std::string FdCapture::Release()
{
    if (mSaved < 0) {
        return {};
    }
    // Buffered text must go out while mFd still leads to the file.
    FlushAll();
    dup2(mSaved, mFd);
    close(mSaved);
    // From here a second call returns an empty string and the destructor does nothing.
    mSaved = -1;
    int const vFile = mFile;
    mFile = -1;
    return ReadAndClose(vFile);
}

}  // namespace rmat_test
