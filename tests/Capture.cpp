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

FdCapture::FdCapture(int vFd) : mFd(vFd), mSaved(-1), mFile(-1)
{
    FlushAll();
    char vName[] = "/tmp/rmat-capture-XXXXXX";
    mFile = mkstemp(vName);
    if (mFile < 0) {
        throw std::runtime_error("cannot create a capture file");
    }
    unlink(vName);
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
    std::string vText;
    if (mSaved < 0) {
        return vText;
    }
    FlushAll();
    dup2(mSaved, mFd);
    close(mSaved);
    mSaved = -1;
    lseek(mFile, 0, SEEK_SET);
    char vBuffer[4096];
    ssize_t vRead = 0;
    while ((vRead = read(mFile, vBuffer, sizeof vBuffer)) > 0) {
        vText.append(vBuffer, static_cast<std::size_t>(vRead));
    }
    close(mFile);
    mFile = -1;
    return vText;
}

}  // namespace rmat_test
