#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "callbook/book_order.h"
#include "callbook/callbook_files.h"
#include "callbook/lookup.h"
#include "callbook/lookup_context.h"
#include "settings/server_settings.h"
#include "settings/texts_file.h"
#include "support/memory_platform.h"

namespace cbk::testing::books {

/// The texts the look-up itself appends: text block 5 (not found) and block 6 (alias).
inline constexpr std::string_view notFoundText = "NOT-FOUND\n";
inline constexpr std::string_view aliasText = "ALIAS-OF\n";

/// A texts file with those two blocks. Single-line texts 1 to 19 come first, so that a
/// formatted record finds its month names and labels.
inline constexpr std::string_view lookupTexts =
    "# months\n"
    "January\nFebruary\nMarch\nApril\nMay\nJune\n"
    "July\nAugust\nSeptember\nOctober\nNovember\nDecember\n"
    "#\nFirst:\n"
    "#\nSecond:\n"
    "#\nThird:\nItem:\nOther:\nHome BBS:\nCallbook answers\n"
    "#\nNOT-FOUND\n"
    "#\nALIAS-OF\n";

/// Where the books lie in memory, and the callbook prefix that reaches them.
inline constexpr std::string_view cdRoot = "/cd/";
inline constexpr std::string_view indexPath = "/cd/CALLBK/callbkc.idx";
std::string bookPath(CallbookKind kind);

/// Books, index and texts file in memory, and the look-up context over them with the run's
/// callbook files. Each change to a book or the index ends the run that its look-ups made, so
/// that the next look-up starts a run of its own.
struct CallbookFixture {
    CallbookFixture();
    ~CallbookFixture();
    CallbookFixture(const CallbookFixture&) = delete;
    CallbookFixture& operator=(const CallbookFixture&) = delete;

    void writeBook(CallbookKind kind, std::string_view bytes) {
        endRun();
        platform.put(bookPath(kind), bytes);
    }
    void writeIndex(std::string_view bytes) {
        endRun();
        platform.put(indexPath, bytes);
    }
    /// Closes the run's callbook files, as the run's end does.
    void endRun() { closeCallbookFiles(callbookFiles); }

    /// What `lookupCallsign` answers for `callsign`.
    CallbookAnswer answer(std::string_view callsign);
    /// The answer for `callsign` as a reply shows it (without the home-BBS line that the reply
    /// adds after a record); a test failure when the look-up ends the run.
    std::string lookup(std::string_view callsign);
    /// The stderr line of a look-up of `callsign` that ends the run; a test failure when it
    /// does not.
    std::string runEndOf(std::string_view callsign);

    MemoryPlatform platform;
    ServerSettings settings;
    AskingUser user;
    TextsFile texts;
    std::unique_ptr<CallbookFiles> files = std::make_unique<CallbookFiles>();
    CallbookFiles& callbookFiles = *files;
    RunEnd runEnd;
    LookupContext context{platform, settings, callbookFiles, runEnd};
};

/// A US index header: each value right-aligned in its 8-byte field, blanks elsewhere.
std::string indexHeader(std::int64_t blockSize, std::int64_t entryCount, std::int64_t entrySize);

/// A US index for `book` with 8-byte entries: entry 0 the first line's key, entry n the key of
/// the first line that begins strictly after n × `blockSize`. Works on the raw bytes, so CR LF
/// books are indexed as the server counts them.
std::string usIndexFor(std::string_view book, std::int32_t blockSize);

/// `text` `times` times over.
inline std::string repeatedText(std::string_view text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

/// The not-found answer for a shown callsign or key.
inline std::string notFoundAnswer(std::string_view shown) {
    return std::string(shown) + " " + std::string(notFoundText);
}

}  // namespace cbk::testing::books
