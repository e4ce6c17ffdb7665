#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "callbook/callbook_files.h"
#include "callbook/lookup_context.h"
#include "common/reply_text.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"
#include "whitepages/home_bbs.h"
#include "whitepages/wp_files.h"

namespace cbk::testing {

/// Single-line texts 1 to 18 of the fixture's texts file: the month names "Jan" to "Dec",
/// then the labels.
inline constexpr std::string_view issuedLabel = "Issued";      // 13
inline constexpr std::string_view renewedLabel = "Renewed";    // 14
inline constexpr std::string_view expiresLabel = "Expires";    // 15
inline constexpr std::string_view gridLabel = "Grid";          // 16
inline constexpr std::string_view notesLabel = "Notes";        // 17
inline constexpr std::string_view homeBbsLabel = "Home BBS:";  // 18

struct WpEntry {
    std::string key;  // at most 6 bytes; a shorter key is followed by zero bytes
    std::int32_t recordNumber = 0;
};

/// WP_SYS.NDX bytes: one 10-byte entry each, in the order given.
std::string wpIndexBytes(const std::vector<WpEntry>& entries);

/// One 194-byte WP.SYS record: the callsign at 0 and the home BBS at 32, each followed by a
/// zero byte when it leaves room for one.
std::string wpRecordBytes(std::string_view callsign, std::string_view homeBbs);

/// A texts file, White Pages and settings in a temporary folder, seen through a platform with
/// a pinned year, and the callbook's and the White Pages' contexts over them with the run's
/// files. The White Pages start with an empty index and no record file; each change to them
/// ends the run that the look-ups made.
struct WhitePagesFixture {
    explicit WhitePagesFixture(int currentYear = 2095);
    ~WhitePagesFixture();
    WhitePagesFixture(const WhitePagesFixture&) = delete;
    WhitePagesFixture& operator=(const WhitePagesFixture&) = delete;

    void writeIndex(std::string_view bytes) {
        endRun();
        folder.write("wp/WP_SYS.NDX", bytes);
    }
    void writeRecords(std::string_view bytes) {
        endRun();
        folder.write("wp/WP.SYS", bytes);
    }
    /// Closes the run's files, as the run's end does.
    void endRun() {
        closeCallbookFiles(callbookFiles);
        closeWhitePagesFiles(whitePagesFiles);
    }
    /// An index and record file in which each station's record number is its place in the
    /// list; the entries are sorted.
    void writeStations(const std::vector<std::pair<std::string, std::string>>& stations);

    /// The index path as the server forms it from `systemDir`.
    std::string indexPath() const;

    /// What `homeBbsLookup` answers for `callsign`.
    HomeBbsAnswer homeBbsAnswer(std::string_view callsign);
    /// The home-BBS line that a reply adds for `callsign`: empty when the White Pages do not
    /// know the station; a test failure when the look-up ends the run.
    std::string homeBbs(std::string_view callsign);
    /// The answer that a reply holds for the record `line`: what `formatRecord` appends to an
    /// empty text, then the home-BBS line for the callsign the record gives.
    std::string format(std::string_view line);

    TempFolder folder;
    FaultPlatform platform;
    ServerSettings settings;
    AskingUser user;
    TextsFile texts;
    std::unique_ptr<CallbookFiles> runCallbookFiles = std::make_unique<CallbookFiles>();
    std::unique_ptr<WhitePagesFiles> runWhitePagesFiles = std::make_unique<WhitePagesFiles>();
    CallbookFiles& callbookFiles = *runCallbookFiles;
    WhitePagesFiles& whitePagesFiles = *runWhitePagesFiles;
    RunEnd runEnd;
    LookupContext context{platform, settings, callbookFiles, runEnd};
    WhitePagesContext whitePages{platform, settings, whitePagesFiles, runEnd};
};

}  // namespace cbk::testing
