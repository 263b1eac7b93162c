// Memory mapped ahead of its first write.
#pragma once

#include <cstddef>
#include <future>

namespace torvex {

// Maps every page of [data, data + size) on another thread, writable, without changing what they
// hold, from the end back: a first write to a mapped page takes no page fault, so a writer may go
// on from the start meanwhile. Faults are dear on a virtual machine (about 12 us a page here),
// and the kernel maps a range in one call for a fraction of that. The memory must stay mapped
// until the result is ready; without kernel support nothing is done.
std::future<void> mapPagesAhead(const void* data, std::size_t size);

} // namespace torvex
