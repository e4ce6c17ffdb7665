#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/raw_file.h"

// The pages of a raw file that a run keeps, each read once.

namespace cbk::platform {

/// Pages of a raw file that a run has read, kept so that each is read once while it is kept.
/// Page n holds the file's bytes from `base + n * keptPageSize` on, `base` being the caller's.
/// Each page number has one place, n modulo `Places`; a page read over a place in use takes
/// the place and its storage. The storage is taken in the order of the first reads, so a run
/// that reads a few pages touches a few pages of memory: small pages keep the bytes a search
/// copies close to the bytes it compares.
inline constexpr std::size_t keptPageSize = 512;

template <std::size_t Places>
struct KeptPages {
    // Places and storage are not cleared: the marks say which places hold a page.
    KeptPages() {}

    struct Place {
        std::int64_t number;
        std::uint32_t slot;   // of the storage
        std::uint32_t bytes;  // as many as the file held there
    };

    std::uint64_t used[(Places + 63) / 64] = {};
    std::size_t slotsTaken = 0;
    Offset knownEnd = -1;  // where a read found the file's end, from `base`, once one has
    Place places[Places];
    char storage[Places][keptPageSize];
};

/// Forgets every page: the next read of each reads the file again.
template <std::size_t Places>
void forgetPages(KeptPages<Places>& kept) {
    for (std::uint64_t& word : kept.used)
        word = 0;
    kept.slotsTaken = 0;
    kept.knownEnd = -1;
}

/// Copies up to `count` bytes from `offset` (counted from `base`) to `out`, reading the pages
/// not kept yet. Nothing at or past `limit` (from `base`; none when negative) nor past the
/// file's end is read; a caller passes the same limit for as long as it keeps the pages.
/// Returns the bytes copied, fewer when the limit or the end came first, or -1 when a read
/// failed; a failed read keeps nothing.
template <std::size_t Places>
std::int64_t readKept(KeptPages<Places>& kept, RawFile& file, Offset base, Offset limit,
                      Offset offset, char* out, std::size_t count) {
    if (kept.knownEnd >= 0 && (limit < 0 || kept.knownEnd < limit)) limit = kept.knownEnd;
    constexpr auto pageSize = Offset(keptPageSize);
    std::size_t done = 0;
    while (done < count) {
        const Offset at = offset + Offset(done);
        const std::int64_t number = at / pageSize;
        const Offset start = number * pageSize;
        const std::size_t place = std::size_t(number % std::int64_t(Places));
        const std::uint64_t mark = std::uint64_t(1) << (place % 64);
        auto& held = kept.places[place];
        if (!(kept.used[place / 64] & mark) || held.number != number) {
            if (limit >= 0 && start >= limit) break;
            const std::size_t wanted =
                limit >= 0 ? std::size_t(std::min(pageSize, limit - start)) : keptPageSize;
            const bool fresh = !(kept.used[place / 64] & mark);
            if (fresh) held.slot = std::uint32_t(kept.slotsTaken++);
            const std::int64_t got = readRawAt(file, base + start, kept.storage[held.slot], wanted);
            if (got < 0) {
                // A place keeps its storage once it has some: it then holds no page.
                if (fresh) {
                    --kept.slotsTaken;
                } else {
                    held.number = -1;
                }
                return -1;
            }
            if (std::size_t(got) < wanted) {
                kept.knownEnd = start + got;
                limit = kept.knownEnd;
            }
            held.number = number;
            held.bytes = std::uint32_t(got);
            kept.used[place / 64] |= mark;
        }
        const std::size_t from = std::size_t(at - start);
        if (from >= held.bytes) break;
        const std::size_t taken = std::min(count - done, std::size_t(held.bytes) - from);
        std::memcpy(out + done, kept.storage[held.slot] + from, taken);
        done += taken;
        if (held.bytes < keptPageSize) break;
    }
    return std::int64_t(done);
}

}  // namespace cbk::platform
