#include "FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Products allocate on worker threads too, so the counts are atomic.
std::atomic<std::size_t> gCount{0};
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gNth{0};
std::atomic<rmat_test::FailMode> gMode{rmat_test::FailMode::Never};

bool ShouldFail()
{
    std::size_t const vCount = gCount.fetch_add(1) + 1;
    switch (gMode.load()) {
    case rmat_test::FailMode::Once: return vCount == gNth.load();
    case rmat_test::FailMode::FromOn: return vCount >= gNth.load();
    case rmat_test::FailMode::Never: break;
    }
    return false;
}

}  // namespace

namespace rmat_test {

void FailArrayNew(std::size_t vNth, FailMode vMode)
{
    gCount = 0;
    gNth = vNth;
    gMode = vMode;
}

std::size_t ArrayNewCount()
{
    return gCount;
}

std::size_t LiveArrays()
{
    return gLive;
}

}  // namespace rmat_test

// malloc and free on both sides, so the pair stays matched for every checker. Every form
// of array new and delete is replaced, so that none is left to a sanitizer's runtime.
void* operator new[](std::size_t vSize)
{
    if (ShouldFail()) {
        throw std::bad_alloc();
    }
    if (void* vBlock = std::malloc(vSize != 0 ? vSize : 1)) {
        ++gLive;
        return vBlock;
    }
    throw std::bad_alloc();
}

void operator delete[](void* vBlock) noexcept
{
    if (vBlock != nullptr) {
        --gLive;
        std::free(vBlock);
    }
}

void operator delete[](void* vBlock, std::size_t) noexcept
{
    operator delete[](vBlock);
}

void* operator new[](std::size_t vSize, std::nothrow_t const&) noexcept
{
    try {
        return operator new[](vSize);
    } catch (...) {
        return nullptr;
    }
}

void operator delete[](void* vBlock, std::nothrow_t const&) noexcept
{
    operator delete[](vBlock);
}
