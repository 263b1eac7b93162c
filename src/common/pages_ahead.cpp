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
    // From the end back, a piece at a time: a writer going on from the start meets mapped pages
    // the sooner.
    const std::uintptr_t piece = 64 * page;
    return std::async(std::launch::async, [begin, end, piece] {
        for (std::uintptr_t top = end; top > begin;) {
            const std::uintptr_t bottom = top - begin > piece ? top - piece : begin;
            // Linux 5.14 on; an older kernel answers EINVAL and the writes fault as before.
            if (::madvise(reinterpret_cast<void*>(bottom), top - bottom, MADV_POPULATE_WRITE) !=
                0) {
                return;
            }
            top = bottom;
        }
    });
}

} // namespace torvex
