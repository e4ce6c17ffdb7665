#pragma once

#include <cstdint>
#include <string_view>

// The observer of a home-BBS look-up's steps.

namespace cbk {

/// An observer of one home-BBS look-up, for the tools that explain a look-up. The server
/// passes none; the reports change nothing of the look-up.
struct WhitePagesTrace {
    virtual ~WhitePagesTrace() = default;

    /// The callsign whose home BBS is looked up, as given.
    virtual void homeBbsLookupBegins(std::string_view /*callsign*/) {}
    /// The search key the index is searched with.
    virtual void searchBegins(std::string_view /*searchKey*/, std::int32_t /*entryCount*/) {}
    /// One compared index entry: its key, its record number and the sign of the key against it.
    virtual void indexProbe(std::int32_t /*entry*/, std::string_view /*entryKey*/,
                            std::int32_t /*recordNumber*/, int /*order*/) {}
    /// The probe that could not be read, past the index's end.
    virtual void indexProbeUnread(std::int32_t /*entry*/) {}
    /// The record the index gives, when it could be read: its callsign and home BBS.
    virtual void recordRead(std::int32_t /*recordNumber*/, bool /*read*/,
                            std::string_view /*callsign*/, std::string_view /*homeBbs*/) {}
};

}  // namespace cbk
