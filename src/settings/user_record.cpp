#include "settings/user_record.h"

#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "platform/raw_file.h"

namespace cbk {

namespace {

bool openUserFile(platform::Platform& platform, const ServerSettings& settings,
                  platform::RawFile& file, JoinedPath& path) {
    formUserFilePath(settings, path);
    return fitsPathLimit(path) && openRawFile(file, platform, path.view());
}

}  // namespace

void formUserFilePath(const ServerSettings& settings, JoinedPath& path) {
    joinPath(path, settings.systemDir.view(), "INF.SYS");
}

std::int32_t findUserRecordNumber(platform::Platform& platform, const ServerSettings& settings,
                                  std::string_view sender) {
    platform::RawFile file;
    JoinedPath path;
    if (!openUserFile(platform, settings, file, path)) return 0;
    constexpr std::size_t recordsPerRead = 32;
    char records[recordsPerRead * user_record::size];
    std::int64_t number = 0;
    for (;;) {
        const std::int64_t got =
            readRawAt(file, number * std::int64_t(user_record::size), records, sizeof records);
        const std::int64_t whole = got < 0 ? 0 : got / std::int64_t(user_record::size);
        for (std::int64_t i = 0; i < whole; ++i) {
            const char* record = records + i * user_record::size;
            const std::string_view callsign =
                boundedText(record + user_record::callsignOffset, user_record::size);
            if (!sender.empty() && equalIgnoringAsciiCase(callsign, sender)) {
                closeRawFile(file);
                return std::int32_t(number + i);
            }
        }
        number += whole;
        if (whole < std::int64_t(recordsPerRead) ||
            number >= std::int64_t(INT32_MAX / user_record::size))
            break;
    }
    closeRawFile(file);
    return std::int32_t(number);
}

bool loadUserRecord(platform::Platform& platform, const ServerSettings& settings,
                    std::int32_t recordNumber, AskingUser& user) {
    platform::RawFile file;
    JoinedPath path;
    if (!openUserFile(platform, settings, file, path)) {
        platform::endRunWithFailure(
            platform, {"cannot open the user file ", path.view()},
            fitsPathLimit(path) ? platform::systemReason(platform) : platform::pathTooLongReason);
    }
    // The offset is computed in 32 bits, as the BBS's own record numbers are.
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(recordNumber) *
                                                  std::uint32_t(user_record::size));
    char record[user_record::size];
    const bool whole =
        readRawAt(file, offset, record, sizeof record) == std::int64_t(sizeof record);
    if (whole) {
        user.firstName.assign(boundedText(record + user_record::firstNameOffset,
                                          user_record::size - user_record::firstNameOffset));
        user.callsign.assign(boundedText(record + user_record::callsignOffset,
                                         user_record::size - user_record::callsignOffset));
        user.language = static_cast<std::uint8_t>(record[user_record::languageOffset]);
    } else {
        user.firstName.clear();
        user.callsign.clear();
    }
    closeRawFile(file);
    return whole;
}

}  // namespace cbk
