// The program is built without exceptions, so its allocations do not throw:
// running out of memory ends it, as an exception nobody caught would. This
// also keeps the C++ runtime's exception support, which the standard
// allocation functions throw through, out of the executable.

#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block)
        std::abort();
    return block;
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
