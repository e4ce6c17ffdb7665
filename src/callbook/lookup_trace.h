#pragma once

#include <cstdint>
#include <string_view>

#include "callbook/book_order.h"
#include "callbook/callbook_answer.h"
#include "callbook/us_index_layout.h"

namespace cbk {

struct SearchWindow;

/// An observer of one look-up's steps, for the tools that explain a look-up. The server passes
/// none; every report only looks at what the look-up does and changes nothing of it.
struct LookupTrace {
    virtual ~LookupTrace() = default;

    /// The callsign upper-cased, its book, and its key when one could be formed.
    virtual void lookupBegins(std::string_view, CallbookKind, std::string_view /*key*/,
                              bool /*keyFormed*/, int /*aliasDepth*/) {}
    /// One compared index entry and the sign of the key against it.
    virtual void indexProbe(std::int16_t /*entry*/, std::string_view /*entryKey*/, int) {}
    /// The block the index gives.
    virtual void indexBlock(std::int16_t /*entry*/, std::int32_t /*blockOffset*/,
                            const UsIndexHeader&) {}
    /// The first window; false when the US block holds no line start to scan from.
    virtual void windowSetUp(const SearchWindow&, bool /*usable*/) {}
    /// One bisection step: the window before it, the probe's line and the decision.
    virtual void bisectionStep(const SearchWindow&, std::string_view /*line*/,
                               bool /*keyAtOrBefore*/) {}
    /// The end of the narrowing; false when a probe's read found no line.
    virtual void narrowingEnds(const SearchWindow&, bool /*succeeded*/) {}
    /// One line the scan read and the sign of the key against it.
    virtual void scanLine(std::string_view /*line*/, int /*order*/) {}
    virtual void scanEnds(ScanEnd, std::string_view /*aliasTarget*/) {}
};

}  // namespace cbk
