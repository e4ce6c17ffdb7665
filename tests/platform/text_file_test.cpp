/*
 * Checks how raw bytes on disk become text: carriage returns are dropped, a byte 26 ends the data,
 * and a read limit ends it as the file's end would. The tests write a small file, open it through
 * a fault-injecting platform, and read it in line pieces or as a given number of characters. Both
 * ways of reading share one raw position and one read-ahead, so tests mix them and seek between
 * them. The platform's record of calls shows how much was asked of the system, which the text
 * alone can't show. A file must be closed before the fixture's one file object is opened again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/text_file.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"

namespace cbk::platform {
namespace {

using namespace std::string_literals;
using testing::FaultPlatform;
using testing::TempFolder;

class TextFileTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    TempFolder folder;
    TextFile file;

    // A failed assertion here leaves only this helper; the calling test goes on with a file that
    // is not open.
    void open(const std::string& bytes) {
        folder.write("file.txt", bytes);
        ASSERT_TRUE(openTextFile(file, platform, (folder / "file.txt").string()));
    }
    // Several tests have closed the file already, or had their opens refused, so closing must also
    // be harmless on a file that is not open.
    void TearDown() override { closeTextFile(file); }

    // Every piece up to the end of the data.
    std::vector<std::string> pieces(std::size_t size) {
        std::vector<std::string> all;
        std::vector<char> out(size);
        for (;;) {
            const std::size_t count = readPiece(file, out.data(), size);
            if (count == 0) return all;
            // The piece is ended by a zero byte that counts towards `size` but not towards
            // `count`. So `count` is at most size - 1, which keeps this index in range.
            EXPECT_EQ(out[count], '\0');
            all.emplace_back(out.data(), count);
        }
    }

    std::string piece(std::size_t size) {
        std::vector<char> out(size);
        return std::string(out.data(), readPiece(file, out.data(), size));
    }

    std::string characters(std::size_t count) {
        std::string out(count, '?');
        const std::int64_t got = readCharacters(file, out.data(), count);
        EXPECT_GE(got, 0);
        // A failed read gives -1, which as an unsigned size would be huge and make the resize
        // throw, so it becomes an empty string.
        out.resize(got < 0 ? 0 : std::size_t(got));
        return out;
    }
};

using Pieces = std::vector<std::string>;

TEST_F(TextFileTest, CarriageReturnsAreDroppedAndByte26EndsTheData) {
    struct Case {
        std::string bytes;
        Pieces expected;
    };
    // A literal is split after \x1a where the next character is a hex digit, since the escape
    // would take it in. A carriage return is dropped wherever it stands, not just before a
    // newline: "a\rb\n" gives "ab\n".
    const Case cases[] = {
        {"a\r\nb\r\r\nc", {"a\n", "b\n", "c"}},
        {"\r\r\r", {}},
        {"ab\x1a"
         "cd\n",
         {"ab"}},
        {"ab\n\x1a\ncd\n", {"ab\n"}},
        {"\x1a"
         "ab\n",
         {}},
        {"a\rb\n", {"ab\n"}},
        {"", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes);
        open(test.bytes);
        EXPECT_EQ(pieces(80), test.expected);
        EXPECT_EQ(pieces(80), Pieces{}) << "the end of the data stays";
        closeTextFile(file);
    }
}

TEST_F(TextFileTest, ASeekPastAByte26DeliversWhatFollowsUpToTheNextOne) {
    // Offsets: "one\n" 0-3, byte 26 at 4, "two\n" 5-8, byte 26 at 9, "three\n" from 10.
    open("one\n\x1atwo\n\x1athree\n");
    EXPECT_EQ(pieces(80), Pieces{"one\n"});
    seekText(file, 5);
    EXPECT_EQ(pieces(80), Pieces{"two\n"});
    seekText(file, 10);
    EXPECT_EQ(pieces(80), Pieces{"three\n"});
    // Offset 4 is the byte 26 itself, so the data ends before a single character is delivered.
    seekText(file, 4);
    EXPECT_EQ(pieces(80), Pieces{});
    seekText(file, 6);
    EXPECT_EQ(characters(20), "wo\n");
    EXPECT_EQ(characters(20), "");
    seekText(file, 0);
    EXPECT_EQ(characters(20), "one\n");
}

TEST_F(TextFileTest, PositionsAreRawByteOffsets) {
    open("ab\r\ncd\r\nef\r\n");
    EXPECT_EQ(piece(80), "ab\n");
    // Three characters were delivered, but the dropped carriage return counts too: a, b, \r and \n
    // make 4.
    EXPECT_EQ(file.position, 4);
    seekText(file, 8);
    EXPECT_EQ(characters(2), "ef");
    // From 8, "ef" takes two bytes; the position stays before the "\r" at 10, which has not been
    // consumed.
    EXPECT_EQ(file.position, 10);
}

TEST_F(TextFileTest, PiecesEndAfterTheNewlineOrWhenFull) {
    struct Case {
        std::string bytes;
        std::size_t size;
        Pieces expected;
    };
    // A size of 5 leaves room for 4 characters beside the closing zero byte. "abcd\n" therefore
    // fills one piece with "abcd", and its newline comes alone in the next. A size of 2 gives one
    // character at a time.
    const Case cases[] = {
        {"abcdefg\nxy\n", 5, {"abcd", "efg\n", "xy\n"}},
        {"abcd\nxy", 5, {"abcd", "\n", "xy"}},
        {"abc\nxy", 5, {"abc\n", "xy"}},
        {"ab\r\r\rcd\r\nx", 5, {"abcd", "\n", "x"}},  // carriage returns take no room
        {"\n\n", 5, {"\n", "\n"}},
        {"abc", 2, {"a", "b", "c"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.bytes);
        open(test.bytes);
        EXPECT_EQ(pieces(test.size), test.expected);
        closeTextFile(file);
    }
}

TEST_F(TextFileTest, ZeroBytesAreDeliveredAndCounted) {
    // The `s` suffix keeps the zero byte in the string; a plain literal would be cut at it.
    // Callers likewise have to go by the returned count, not by the first zero byte.
    open("a\0b\nc"s);
    char out[16];
    ASSERT_EQ(readPiece(file, out, sizeof out), 4u);
    EXPECT_EQ(std::string(out, 4), "a\0b\n"s);
    ASSERT_EQ(readPiece(file, out, sizeof out), 1u);
    EXPECT_EQ(out[0], 'c');
}

TEST_F(TextFileTest, PiecesOverALongFileGiveItsTextWithoutCarriageReturns) {
    // Lines of many lengths, so that line ends and "\r\n" pairs fall on the read-ahead's
    // boundaries somewhere.
    std::string bytes;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // As 97 is prime, the lengths run through all of 0 to 96 in each 97 lines: 0, 7, 14 and so
        // on, with 98 % 97 = 1 at i = 14. Lines of 80 characters or more don't fit one piece with
        // their newline.
        const std::string line(std::size_t(i * 7 % 97), char('a' + i % 26));
        bytes += line + "\r\n";
        text += line + "\n";
    }
    open(bytes);
    std::string joined;
    for (const std::string& piece : pieces(81)) {
        EXPECT_LE(piece.size(), 80u);
        // This holds for the last piece as well, because the text ends with a newline.
        EXPECT_TRUE(piece.size() == 80 || piece.back() == '\n') << piece;
        joined += piece;
    }
    EXPECT_EQ(joined, text);
}

// A texts file is read through for every text: a seek back into what was read ahead reads
// nothing from the system again, and still sees a byte 26 and the file's end where they are.
TEST_F(TextFileTest, ASeekWithinWhatWasReadAheadReadsNothingAgain) {
    open("one\r\ntwo\n\x1athree\n");
    for (int pass = 0; pass < 3; ++pass) {
        seekText(file, 0);
        EXPECT_EQ(pieces(80), (std::vector<std::string>{"one\n", "two\n"}));
        // "one\r\n" takes offsets 0-4, "two\n" 5-8 and byte 26 is at 9, so 10 is the "t" of
        // "three".
        seekText(file, 10);
        EXPECT_EQ(pieces(80), std::vector<std::string>{"three\n"});
    }
    // The count covers all three passes, and finding the file's end took no further read either.
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::read), 1u);
}

TEST_F(TextFileTest, ReadCharactersReadsNoMoreOfTheFileThanItNeeds) {
    std::string bytes;
    for (int i = 0; i < 50; ++i)
        bytes += "abc\n";
    open(bytes);
    // The counts compared below must begin with the first character read.
    platform.forgetCalls();
    EXPECT_EQ(characters(30), bytes.substr(0, 30));
    EXPECT_EQ(platform.readCounts(), std::vector<std::size_t>{30});
    EXPECT_EQ(characters(30), bytes.substr(30, 30));
    EXPECT_EQ(platform.readCounts(), (std::vector<std::size_t>{30, 30}));
    EXPECT_EQ(file.position, 60);
}

TEST_F(TextFileTest, ReadCharactersReadsOnWhereCarriageReturnsWereDropped) {
    std::string bytes;
    std::string text;
    for (int i = 0; i < 50; ++i) {
        bytes += "ab\r\n";
        text += "ab\n";
    }
    open(bytes);
    EXPECT_EQ(characters(30), text.substr(0, 30));
    // A first read of 30 raw bytes holds 7 whole lines and "ab", which is 23 characters, so at
    // least one more read is needed for the other 7. The 30 characters take 40 raw bytes in all.
    EXPECT_GE(platform.callsOf(FaultPlatform::CallKind::read), 2u);
    // The next read goes on right after the last character delivered.
    EXPECT_EQ(piece(80), "ab\n");
}

TEST_F(TextFileTest, ReadCharactersTakesWhatAPieceReadAheadFirst) {
    open("line one\nline two\nline three\n");
    EXPECT_EQ(piece(10), "line one\n");
    // The first piece has already read the rest of this short file ahead, so the count must not
    // grow.
    const std::size_t readsBefore = platform.callsOf(FaultPlatform::CallKind::read);
    EXPECT_EQ(characters(9), "line two\n");
    EXPECT_EQ(platform.callsOf(FaultPlatform::CallKind::read), readsBefore);
    EXPECT_EQ(pieces(80), Pieces{"line three\n"});
}

TEST_F(TextFileTest, ReadCharactersStopsAtByte26AndAtTheEnd) {
    open(
        "abc\x1a"
        "def");
    EXPECT_EQ(characters(10), "abc");
    EXPECT_EQ(characters(10), "");
    seekText(file, 4);
    EXPECT_EQ(characters(2), "de");
    // Fewer characters than asked for is no failure: the count is just short, and the next call
    // gives 0.
    EXPECT_EQ(characters(10), "f");
    EXPECT_EQ(characters(10), "");
}

TEST_F(TextFileTest, FailedReadsEndTheData) {
    open("abc\n");
    platform.failEveryCallOf(FaultPlatform::CallKind::read);
    char out[8];
    // Called directly, as the fixture's helper expects a count that is not negative. Here a
    // failure shows as -1, whereas a piece read gives 0 as at the end, so only `failed` tells the
    // two apart there.
    EXPECT_EQ(readCharacters(file, out, sizeof out), -1);
    EXPECT_TRUE(file.failed);
    seekText(file, 0);
    EXPECT_EQ(readPiece(file, out, sizeof out), 0u);
    EXPECT_TRUE(file.failed);
    platform.stopFailing();
    // A failure does not outlast a seek: once the system reads again, the data is delivered from
    // the start.
    seekText(file, 0);
    EXPECT_EQ(pieces(8), Pieces{"abc\n"});
}

// No read of the system asks for a byte past the limit, but for the one byte at it that tells
// whether the file goes on.
void expectReadsWithinLimit(const FaultPlatform& platform, Offset limit) {
    const std::vector<Offset> offsets = platform.readOffsets();
    const std::vector<std::size_t> counts = platform.readCounts();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // With a limit of 6, a read of 6 bytes at 0 passes and so does 1 byte at 6, but 7 bytes at
        // 0 or 2 at 5 do not.
        const bool probe = offsets[i] == limit && counts[i] == 1;
        EXPECT_TRUE(offsets[i] + Offset(counts[i]) <= limit || probe)
            << "read " << i << ": " << counts[i] << " bytes at " << offsets[i];
    }
}

TEST_F(TextFileTest, AReadLimitEndsTheDataThereAsTheFilesEndWould) {
    struct Case {
        const char* name;
        std::string bytes;
        Pieces expected;  // with a limit of 6 raw bytes
        bool stopped;     // the file goes on past the limit
    };
    // In "abc\nde" the limit falls right after "e", at offset 6. A byte 26 found there ends the
    // data by itself, so the file does not count as stopped although "fg" follows. In
    // "a\r\nb\r\ncd" the six raw bytes give only four characters.
    const Case cases[] = {
        {"a file that goes on", "abc\ndef\nghi\n", {"abc\n", "de"}, true},
        {"a file that ends at the limit", "abc\nde", {"abc\n", "de"}, false},
        {"a file shorter than the limit", "abc\n", {"abc\n"}, false},
        {"a byte 26 at the limit",
         "abc\nde\x1a"
         "fg",
         {"abc\n", "de"},
         false},
        {"carriage returns count as raw bytes", "a\r\nb\r\ncd", {"a\n", "b\n"}, true},
    };
    constexpr Offset limit = 6;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        open(test.bytes);
        limitReading(file, limit);
        EXPECT_EQ(pieces(80), test.expected);
        EXPECT_EQ(file.stoppedAtLimit, test.stopped);
        EXPECT_EQ(pieces(80), Pieces{}) << "the end of the data stays";
        std::string whole;
        for (const std::string& piece : test.expected)
            whole += piece;
        seekText(file, 0);
        EXPECT_EQ(characters(100), whole) << "read as characters";
        EXPECT_EQ(file.stoppedAtLimit, test.stopped);
        seekText(file, 1);
        // Raw offset 1 matches text offset 1 because each case begins with an ordinary character.
        EXPECT_EQ(characters(100), whole.substr(1)) << "read again from within the limit";
        expectReadsWithinLimit(platform, limit);
        closeTextFile(file);
        platform.forgetCalls();
    }
}

// The reads of the system are the same, each at its offset; the last only asks for fewer bytes.
TEST_F(TextFileTest, AFileShorterThanItsReadLimitTakesTheReadsItTakesWithoutOne) {
    const std::string bytes(3 * TextFile::readAheadSize + 100, 'x');
    open(bytes);
    pieces(80);
    const std::vector<Offset> without = platform.readOffsets();
    closeTextFile(file);
    platform.forgetCalls();
    open(bytes);
    // One byte above the size, the limit is not reached, so no probing read is added. Only offsets
    // are compared, since the last count differs.
    limitReading(file, Offset(bytes.size()) + 1);
    pieces(80);
    EXPECT_EQ(platform.readOffsets(), without);
    EXPECT_FALSE(file.stoppedAtLimit);
}

// A file far longer than the read limit (sparse: zero bytes that take no disk) ends there, and
// the line says so.
TEST_F(TextFileTest, AFileLongerThanTheReadLimitEndsThereWithItsLine) {
    constexpr Offset limit = 10000;
    const std::string path = (folder / "long.txt").string();
    folder.write("long.txt", "");
    std::filesystem::resize_file(path, std::uintmax_t(1) << 30);
    ASSERT_TRUE(openTextFileAsGiven(file, platform, path.c_str()));
    limitReading(file, limit);
    std::size_t delivered = 0;
    // Zero bytes hold no newline, so pieces come full at 79 characters: 126 of them make 9954, and
    // a last one of 46 reaches 10000.
    for (const std::string& piece : pieces(80))
        delivered += piece.size();
    EXPECT_EQ(delivered, std::size_t(limit));
    std::size_t asked = 0;
    for (const std::size_t count : platform.readCounts())
        asked += count;
    EXPECT_EQ(asked, std::size_t(limit) + 1) << "the limit's bytes and the one after them";
    EXPECT_TRUE(reportStoppedAtLimit(file, {"stopped reading the test file ", path}));
    EXPECT_EQ(platform.diagnostics, "cbksrv: stopped reading the test file " + path +
                                        ": it is longer than 10000 bytes\n");
    // Stopping at the limit is not a failed read, so just one of the two reports speaks.
    EXPECT_FALSE(reportFailedRead(file, {"cannot read ", path}));
}

// Anything but a regular file is refused, by either open and however it is reached: a device
// (a file that never ends) is not opened at all, and a FIFO without a writer does not hold the
// open. A folder is no file to read either.
TEST_F(TextFileTest, AnythingButARegularFileIsRefused) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero");
    std::filesystem::create_symlink("fifo", folder / "to-fifo");
    std::filesystem::create_directory(folder / "sub");
    for (const char* name : {"fifo", "zero", "to-fifo", "sub"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        platform.forgetCalls();
        EXPECT_FALSE(openTextFileAsGiven(file, platform, path.c_str()));
        EXPECT_EQ(platform.lastError(), notRegularFileError);
        EXPECT_EQ(systemReason(platform), "it is not a regular file");
        EXPECT_FALSE(openTextFile(file, platform, path));
        EXPECT_EQ(platform.lastError(), notRegularFileError);
        // A refused open must not leave a descriptor behind.
        EXPECT_EQ(platform.openDescriptors(), 0u);
    }
    const int tree = platform.openFolder(folder.path().c_str());
    ASSERT_GE(tree, 0);
    // The entry on disk is "fifo"; this error, rather than one for a missing file, shows that the
    // name was matched despite its case.
    EXPECT_FALSE(openTextFileIn(file, platform, tree, "FIFO"));
    EXPECT_EQ(platform.lastError(), notRegularFileError);
    EXPECT_FALSE(openTextFileIn(file, platform, tree, "zero"));
    EXPECT_EQ(platform.lastError(), notRegularFileError);
    platform.close(tree);
}

TEST_F(TextFileTest, LengthIsTheRawByteCount) {
    open(
        "a\r\nb\x1a"
        "cd");
    // Carriage returns, the byte 26 and what follows it all count: 4 bytes before it, itself, and
    // 2 after.
    EXPECT_EQ(textFileLength(file), 7);
}

TEST_F(TextFileTest, OpeningAsGivenDoesNotResolveTheName) {
    folder.write("Request.Txt", "x\n");
    EXPECT_FALSE(openTextFileAsGiven(file, platform, (folder / "request.txt").c_str()));
    // The refused open leaves the object closed, ready for the next open, which does find
    // "Request.Txt" under the other case.
    EXPECT_FALSE(isOpen(file));
    EXPECT_TRUE(openTextFile(file, platform, (folder / "request.txt").string()));
}

}  // namespace
}  // namespace cbk::platform
