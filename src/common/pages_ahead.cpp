#include "common/pages_ahead.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace torvex {

std::future<void> mapPagesAhead(const void* data, std::size_t size) {
    if (data == nullptr || size == 0) {
        return {};
    }
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    return std::async(std::launch::async, [begin, end] {
        // Linux 5.14 on; an older kernel answers EINVAL and the writes fault as before.
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    });
}

} // namespace torvex
