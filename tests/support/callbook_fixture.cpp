/*
 * Runs callsign look-ups against books held in memory and turns the results into text that a test
 * can compare. The constructor stores and opens the texts file; a test then writes books and an
 * index, and its look-ups share one context, whose runEnd tells why a run ended. The free
 * functions build index bytes that agree with a given book.
 */
#include "support/callbook_fixture.h"

#include <gtest/gtest.h>

#include <vector>

#include "callbook/lookup.h"
#include "server/answer_text.h"

namespace cbk::testing::books {

namespace {

constexpr std::string_view textsPath = "/texts.txt";

}  // namespace

std::string bookPath(CallbookKind kind) {
    const BookName& name = bookName(kind);
    return std::string(cdRoot) + std::string(name.folder) + "/" + std::string(name.file);
}

CallbookFixture::CallbookFixture() {
    platform.put(textsPath, lookupTexts);
    settings.cdRoot.assign(cdRoot);
    settings.systemDir.assign("/bbs/system");
    // These pointers lead to the fixture's own members, so it must stay where it was built.
    texts.settings = &settings;
    texts.user = &user;
    // The texts must already be in the platform here. The temporary string supplies the terminator
    // that a string_view does not promise, and it lives until the call returns.
    openTextFileAsGiven(texts.file, platform, std::string(textsPath).c_str());
}

CallbookFixture::~CallbookFixture() {
    // Files are closed in the destructor's body, while `platform` still exists.
    endRun();
    closeTextFile(texts.file);
}

CallbookAnswer CallbookFixture::answer(std::string_view callsign) {
    return lookupCallsign(context, callsign);
}

std::string CallbookFixture::lookup(std::string_view callsign) {
    const CallbookAnswer found = answer(callsign);
    EXPECT_NE(found.kind, AnswerKind::runEnds) << runEnd.text.view();
    ReplyText resultText;
    appendCallbookAnswer(texts, resultText, found, platform.currentYear());
    return std::string(resultText.view());
}

std::string CallbookFixture::runEndOf(std::string_view callsign) {
    const CallbookAnswer found = answer(callsign);
    EXPECT_EQ(found.kind, AnswerKind::runEnds);
    // Without an ended run, runEnd says nothing about this look-up, so its text is not returned.
    if (found.kind != AnswerKind::runEnds) return {};
    EXPECT_EQ(runEnd.output, RunEnd::Output::diagnostic);
    EXPECT_EQ(runEnd.exitStatus, 0);
    return std::string(runEnd.text.view());
}

std::string indexHeader(std::int64_t blockSize, std::int64_t entryCount, std::int64_t entrySize) {
    std::string header(48, ' ');
    const auto put = [&header](std::size_t field, std::int64_t value) {
        const std::string digits = std::to_string(value);
        // 1000 put at field 16 starts at 16 + 8 - 4 = 20 and ends at 23. More than eight digits
        // would run into the field before.
        header.replace(field + 8 - digits.size(), digits.size(), digits);
    };
    put(16, blockSize);
    put(24, entryCount);
    put(32, entrySize);
    return header;
}

std::string usIndexFor(std::string_view book, std::int32_t blockSize) {
    std::vector<std::size_t> lineStarts;
    for (std::size_t at = 0; at < book.size();) {
        // A last line without LF is a line too.
        const std::size_t end = book.find('\n', at);
        lineStarts.push_back(at);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    std::string entries;
    const auto addEntry = [&](std::size_t lineStart) {
        entries += std::string(book.substr(lineStart, 6)) + "  ";
    };
    if (lineStarts.empty()) {
        // An empty book still gets one blank entry, so the header counts 1.
        entries = std::string(8, ' ');
    } else {
        addEntry(lineStarts.front());
    }
    std::size_t next = 0;
    for (std::size_t block = 1;; ++block) {
        const std::size_t blockStart = block * std::size_t(blockSize);
        // `next` only moves forward because block starts grow. With lines at 0 and 250 and blocks
        // of 100, blocks 1 and 2 both give the line at 250 and block 3 ends the loop: three
        // entries. `blockSize` must be above zero for the block start to advance.
        while (next < lineStarts.size() && lineStarts[next] <= blockStart)
            ++next;
        if (next == lineStarts.size()) break;
        addEntry(lineStarts[next]);
    }
    return indexHeader(blockSize, std::int64_t(entries.size() / 8), 8) + entries;
}

}  // namespace cbk::testing::books
