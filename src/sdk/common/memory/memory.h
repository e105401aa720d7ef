#pragma once

// Windows has no madvise (large pages there need a privilege): the hint is left out.
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>

namespace types {

// Asks the kernel to back the 2 MiB-aligned middle of a large buffer with huge
// pages. Filling tens of megabytes page by page costs more in faults than in
// copying on virtual machines; when the system declines, nothing changes.
inline void PreferHugePages(void* data, std::size_t size) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (begin + size) & ~(huge - 1);
    if (size < 2 * huge || last <= first) return;
#ifdef MADV_HUGEPAGE
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace types
