#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kept_pages.h"
#include "support/fault_platform.h"
#include "support/temp_folder.h"

namespace cbk::platform {
namespace {

using testing::FaultPlatform;
using testing::TempFolder;
using ReadKind = FaultPlatform::CallKind;

constexpr std::size_t page = keptPageSize;

// Byte i of the file is 'a' + i % 23, so that every copy shows where it came from.
std::string patternBytes(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

class KeptPagesTest : public ::testing::Test {
  protected:
    FaultPlatform platform;
    TempFolder folder;
    RawFile file;
    std::string bytes;

    void open(std::size_t length) {
        bytes = patternBytes(length);
        folder.write("pages.bin", bytes);
        ASSERT_TRUE(openRawFile(file, platform, (folder / "pages.bin").string()));
        platform.forgetCalls();
    }
    void TearDown() override { closeRawFile(file); }

    template <std::size_t Places>
    std::string read(KeptPages<Places>& kept, Offset base, Offset limit, Offset offset,
                     std::size_t count) {
        std::string out(count, '?');
        const std::int64_t got = readKept(kept, file, base, limit, offset, out.data(), count);
        return got < 0 ? "failed" : out.substr(0, std::size_t(got));
    }
    // The reads of whole pages from `base` on; a page at the file's end takes one more read,
    // which finds the end.
    std::size_t reads(Offset base = 0) const {
        std::size_t count = 0;
        for (const Offset offset : platform.readOffsets())
            count += (offset - base) % Offset(page) == 0 ? 1 : 0;
        return count;
    }
};

TEST_F(KeptPagesTest, EachPageIsReadOnceAndBytesAcrossPagesAreJoined) {
    open(4 * page + 100);
    auto kept = std::make_unique<KeptPages<8>>();
    EXPECT_EQ(read(*kept, 0, -1, 10, 20), bytes.substr(10, 20));
    EXPECT_EQ(read(*kept, 0, -1, page - 4, 10), bytes.substr(page - 4, 10)) << "across two";
    EXPECT_EQ(reads(), 2u);
    for (std::size_t at = 0; at + 10 <= bytes.size(); at += 97)
        ASSERT_EQ(read(*kept, 0, -1, Offset(at), 10), bytes.substr(at, 10)) << at;
    EXPECT_EQ(reads(), 5u) << "the five pages once each";
    EXPECT_EQ(kept->slotsTaken, 5u);
    EXPECT_EQ(platform.readCounts().front(), page) << "no limit: whole pages asked for";
}

TEST_F(KeptPagesTest, TheBaseLimitAndTheFilesEndBoundWhatIsRead) {
    open(3 * page);
    auto kept = std::make_unique<KeptPages<8>>();
    // From byte 48 on, as far as 2 pages and 10 bytes.
    const Offset limit = Offset(2 * page + 10);
    EXPECT_EQ(read(*kept, 48, limit, Offset(2 * page), 20), bytes.substr(48 + 2 * page, 10));
    EXPECT_EQ(platform.readCounts(), std::vector<std::size_t>{10}) << "only up to the limit";
    EXPECT_EQ(read(*kept, 48, limit, Offset(2 * page + 10), 5), "") << "past it: nothing";
    EXPECT_EQ(reads(48), 1u);

    // Without a limit the file's end is found once, then no page after it is read.
    auto unlimited = std::make_unique<KeptPages<8>>();
    EXPECT_EQ(read(*unlimited, 48, -1, Offset(3 * page - 60), 20), bytes.substr(3 * page - 12));
    EXPECT_EQ(read(*unlimited, 48, -1, Offset(3 * page + 5), 8), "");
    EXPECT_EQ(read(*unlimited, 48, -1, Offset(5 * page), 8), "");
    EXPECT_EQ(reads(48), 2u) << "the last page once; none past the end";
}

TEST_F(KeptPagesTest, APageOverATakenPlaceUsesItsStorage) {
    open(6 * page);
    auto kept = std::make_unique<KeptPages<2>>();
    // Pages 0, 2 and 4 share a place; 1 and 3 the other.
    for (const std::size_t number : {0u, 2u, 4u, 1u, 3u, 4u, 0u}) {
        ASSERT_EQ(read(*kept, 0, -1, Offset(number * page + 3), 4),
                  bytes.substr(number * page + 3, 4))
            << number;
    }
    EXPECT_EQ(reads(), 6u) << "page 4 was still held when asked again";
    EXPECT_EQ(kept->slotsTaken, 2u);
}

TEST_F(KeptPagesTest, AFailedReadKeepsNothingAndTakesNoStorage) {
    open(4 * page);
    auto kept = std::make_unique<KeptPages<2>>();
    platform.failEveryCallOf(ReadKind::read);
    for (int attempt = 0; attempt < 10; ++attempt) {
        ASSERT_EQ(read(*kept, 0, -1, Offset(attempt % 4) * Offset(page), 4), "failed");
    }
    EXPECT_EQ(kept->slotsTaken, 0u);
    platform.stopFailing();
    EXPECT_EQ(read(*kept, 0, -1, 0, 4), bytes.substr(0, 4));
    EXPECT_EQ(read(*kept, 0, -1, Offset(page), 4), bytes.substr(page, 4));

    // A held page whose place fails for another page: the place keeps its storage, holds no
    // page, and the next read there reads again.
    platform.failEveryCallOf(ReadKind::read);
    for (int attempt = 0; attempt < 10; ++attempt)
        ASSERT_EQ(read(*kept, 0, -1, Offset(2 * page), 4), "failed");
    platform.stopFailing();
    platform.forgetCalls();
    EXPECT_EQ(read(*kept, 0, -1, 0, 4), bytes.substr(0, 4));
    EXPECT_EQ(read(*kept, 0, -1, Offset(2 * page), 4), bytes.substr(2 * page, 4));
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(kept->slotsTaken, 2u) << "never more storage than places";
}

TEST_F(KeptPagesTest, ForgettingReadsAgain) {
    open(2 * page);
    auto kept = std::make_unique<KeptPages<4>>();
    EXPECT_EQ(read(*kept, 0, -1, 5, 4), bytes.substr(5, 4));
    forgetPages(*kept);
    EXPECT_EQ(kept->slotsTaken, 0u);
    EXPECT_EQ(read(*kept, 0, -1, 5, 4), bytes.substr(5, 4));
    EXPECT_EQ(reads(), 2u);
}

}  // namespace
}  // namespace cbk::platform
