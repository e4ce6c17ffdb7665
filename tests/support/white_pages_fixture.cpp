/*
 * Builds the files that the White Pages tests run against and turns look-up results into plain
 * strings they can compare. Two byte builders lay out index entries and records; `writeStations`
 * joins them so that sorted entries still point at records kept in the order given. The texts file
 * is opened once and stays open for the fixture's life, whereas the index and record files belong
 * to a run and are closed before either is rewritten.
 */
#include "support/white_pages_fixture.h"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "callbook/record_fields.h"
#include "platform/text_file.h"
#include "server/answer_text.h"
#include "support/concat.h"
#include "whitepages/home_bbs.h"

namespace cbk::testing {

namespace {

// Lines that start with `#` or `;` take no number: `Issued` is text 13 because twelve month names
// precede it. A text put in between shifts the later ones away from their numbers.
constexpr std::string_view textsFile =
    "# month names, texts 1 to 12\n"
    "Jan\nFeb\nMar\nApr\nMay\nJun\nJul\nAug\nSep\nOct\nNov\nDec\n"
    "; labels of a record, texts 13 to 17\n"
    "Issued\nRenewed\nExpires\nGrid\nNotes\n"
    "# home BBS, text 18\n"
    "Home BBS:\n";

}  // namespace

std::string wpIndexBytes(const std::vector<WpEntry>& entries) {
    std::string bytes;
    for (const WpEntry& entry : entries) {
        std::string entryBytes(wpIndexEntrySize, '\0');
        entry.key.copy(entryBytes.data(), wpKeySize);
        // Unsigned, so that the shifts below spread a negative number as plain bits: -2 becomes FE
        // FF FF FF.
        const auto number = static_cast<std::uint32_t>(entry.recordNumber);
        for (std::size_t i = 0; i < wpIndexEntrySize - wpRecordNumberOffset; ++i)
            entryBytes[wpRecordNumberOffset + i] = char((number >> (8 * i)) & 0xFF);
        bytes += entryBytes;
    }
    return bytes;
}

std::string wpRecordBytes(std::string_view callsign, std::string_view homeBbs) {
    constexpr std::size_t callsignRoom = wpRecordSize - wpCallsignOffset;
    constexpr std::size_t homeBbsRoom = wpRecordSize - wpHomeBbsOffset;
    std::string record(wpRecordSize, '\0');
    // Each replacement is as long as what it replaces, so the record keeps its size. The home BBS
    // goes in last and overwrites a callsign that reaches its offset.
    record.replace(wpCallsignOffset, std::min(callsign.size(), callsignRoom),
                   callsign.substr(0, callsignRoom));
    record.replace(wpHomeBbsOffset, std::min(homeBbs.size(), homeBbsRoom),
                   homeBbs.substr(0, homeBbsRoom));
    record.resize(wpRecordSize);
    return record;
}

WhitePagesFixture::WhitePagesFixture(int currentYear) {
    platform.year = currentYear;
    folder.write("texts.txt", textsFile);
    // A missing index would end the run; an empty one answers that the station is unknown.
    writeIndex("");
    settings.systemDir.assign(folder.path().string() + "/");
    texts.settings = &settings;
    texts.user = &user;
    if (!platform::openTextFile(texts.file, platform, (folder / "texts.txt").string())) {
        throw std::runtime_error("cannot open the texts file");
    }
}

WhitePagesFixture::~WhitePagesFixture() {
    endRun();
    platform::closeTextFile(texts.file);
}

void WhitePagesFixture::writeStations(
    const std::vector<std::pair<std::string, std::string>>& stations) {
    std::vector<WpEntry> entries;
    std::string records;
    for (const auto& [callsign, homeBbs] : stations) {
        // The size before the push is the record number. For W1AW then DL1AB the sorted index
        // holds DL1AB with 1 and W1AW with 0, while the records stay in list order.
        entries.push_back({callsign, std::int32_t(entries.size())});
        records += wpRecordBytes(callsign, homeBbs);
    }
    std::sort(entries.begin(), entries.end(),
              [](const WpEntry& a, const WpEntry& b) { return a.key < b.key; });
    writeIndex(wpIndexBytes(entries));
    writeRecords(records);
}

std::string WhitePagesFixture::indexPath() const {
    return concat(settings.systemDir.c_str(), "\\wp\\WP_SYS.NDX");
}

HomeBbsAnswer WhitePagesFixture::homeBbsAnswer(std::string_view callsign) {
    return homeBbsLookup(whitePages, callsign);
}

std::string WhitePagesFixture::homeBbs(std::string_view callsign) {
    const HomeBbsAnswer home = homeBbsAnswer(callsign);
    // A failed expectation does not leave the function; the caller then gets an empty string.
    EXPECT_NE(home.kind, HomeBbsAnswer::Kind::runEnds);
    ReplyText result;
    if (home.kind == HomeBbsAnswer::Kind::known)
        appendHomeBbsLine(texts, result, home.homeBbs.view());
    return std::string(result.view());
}

std::string WhitePagesFixture::format(std::string_view line) {
    ReplyText result;
    const CallsignText station = formatRecord(texts, result, line, platform.currentYear());
    EXPECT_EQ(station.view(), recordCallsign(splitRecordLine(line)).view());
    const std::string home = homeBbs(station.view());
    result.append(home);
    return std::string(result.view());
}

}  // namespace cbk::testing
