// Pages mapped ahead are resident afterwards, hold what they held, and only the range asked for.
#include "common/pages_ahead.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace torvex {
namespace {

// Which pages of the mapping at `base` are resident.
std::vector<bool> residentPages(void* base, std::size_t pages, std::size_t pageSize) {
    std::vector<unsigned char> flags(pages);
    EXPECT_EQ(::mincore(base, pages * pageSize, flags.data()), 0);
    std::vector<bool> resident;
    for (unsigned char f : flags) {
        resident.push_back((f & 1) != 0);
    }
    return resident;
}

TEST(PagesAhead, TheRangeIsMappedWithItsContentsAndNothingBeyond) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 64;
    // Private memory as the heap has it, and shared memory as a window's store has it.
    for (const int sharing : {MAP_PRIVATE, MAP_SHARED}) {
        SCOPED_TRACE(sharing == MAP_SHARED ? "shared" : "private");
        void* base =
            ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, sharing | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(base, MAP_FAILED);
        auto* bytes = static_cast<unsigned char*>(base);
        std::memset(bytes + page + 10, 0x5a, 100); // written before: must survive
        ASSERT_EQ(residentPages(base, kPages, page), [&] {
            std::vector<bool> only(kPages, false);
            only[1] = true;
            return only;
        }());

        // From the middle of page 1 to the middle of page 40: pages 1 to 40.
        auto done = mapPagesAhead(bytes + page + 10, 39 * page);
        ASSERT_TRUE(done.valid());
        done.wait();
        const std::vector<bool> resident = residentPages(base, kPages, page);
        for (std::size_t i = 0; i < kPages; ++i) {
            EXPECT_EQ(resident[i], i >= 1 && i <= 40) << "page " << i;
        }
        for (std::size_t i = 0; i < 100; ++i) {
            ASSERT_EQ(bytes[page + 10 + i], 0x5a) << i;
        }
        EXPECT_EQ(bytes[2 * page], 0);
        ::munmap(base, kPages * page);
    }
    EXPECT_FALSE(mapPagesAhead(nullptr, 4096).valid());
    int one = 1;
    EXPECT_FALSE(mapPagesAhead(&one, 0).valid());
}

} // namespace
} // namespace torvex
