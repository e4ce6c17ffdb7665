#include "settings/user_record.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/string_helpers.h"
#include "platform/console.h"
#include "settings/installation_files.h"

namespace cbk {

namespace {

constexpr std::size_t recordsPerRead = 32;
// Record numbers are the BBS's 32-bit ones: every record a walk looks at lies within 32 bits.
static_assert(std::int64_t(user_record::mostRecords) * std::int64_t(user_record::size) <=
              INT32_MAX);

void takeRecord(const char* record, AskingUser& user) {
    user.firstName.assign(boundedText(record + user_record::firstNameOffset,
                                      user_record::size - user_record::firstNameOffset));
    user.callsign.assign(boundedText(record + user_record::callsignOffset,
                                     user_record::size - user_record::callsignOffset));
    user.language = static_cast<std::uint8_t>(record[user_record::languageOffset]);
}

void clearRecord(AskingUser& user) {
    user.firstName.clear();
    user.callsign.clear();
}

// The walk over the user file for the sender's record.
struct UserSearch {
    std::int32_t number = 0;  // the record found, or the one after those looked at
    bool found = false;
    bool fileEnded = false;        // the walk reached the end of the file's whole records
    bool pastMostRecords = false;  // it stopped at user_record::mostRecords; more follow
};

UserSearch findUser(platform::RawFile& file, std::string_view sender, AskingUser& user) {
    constexpr auto recordSize = std::int64_t(user_record::size);
    char records[recordsPerRead * user_record::size];
    UserSearch search;
    std::int64_t number = 0;
    for (;;) {
        const std::int64_t wanted =
            std::min(std::int64_t(recordsPerRead), user_record::mostRecords - number);
        const std::int64_t got =
            readRawAt(file, number * recordSize, records, std::size_t(wanted * recordSize));
        const std::int64_t whole = got < 0 ? 0 : got / recordSize;
        for (std::int64_t i = 0; i < whole; ++i) {
            const char* record = records + i * user_record::size;
            const std::string_view callsign =
                boundedText(record + user_record::callsignOffset, user_record::size);
            if (!sender.empty() && equalIgnoringAsciiCase(callsign, sender)) {
                takeRecord(record, user);
                search.number = std::int32_t(number + i);
                search.found = true;
                return search;
            }
        }
        number += whole;
        if (whole < wanted) {
            search.fileEnded = got >= 0;
            break;
        }
        if (number == user_record::mostRecords) {
            // The file is taken as ended there; one record more tells whether it goes on.
            search.fileEnded = true;
            search.pastMostRecords =
                readRawAt(file, number * recordSize, records, user_record::size) == recordSize;
            break;
        }
    }
    search.number = std::int32_t(number);
    return search;
}

}  // namespace

bool readUserRecord(platform::RawFile& file, std::int32_t recordNumber, AskingUser& user) {
    // The offset is computed in 32 bits, as the BBS's own record numbers are.
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(recordNumber) *
                                                  std::uint32_t(user_record::size));
    char record[user_record::size];
    const bool whole =
        readRawAt(file, offset, record, sizeof record) == std::int64_t(sizeof record);
    if (whole) {
        takeRecord(record, user);
    } else {
        clearRecord(user);
    }
    return whole;
}

bool loadUserRecord(platform::Platform& platform, const ServerSettings& settings,
                    std::string_view sender, AskingUser& user, RunEnd& end) {
    platform::RawFile file;
    if (const OpenResult opened = openUserFile(file, platform, settings); !opened) {
        JoinedPath path;
        formUserFilePath(settings, path);
        return diagnosticEnd(end, {"cannot open the user file ", path.view()}, opened.reason);
    }
    const UserSearch search = findUser(file, sender, user);
    if (search.pastMostRecords) {
        JoinedPath path;
        formUserFilePath(settings, path);
        platform::reportLongerThan(platform, {"stopped reading the user file ", path.view()},
                                   user_record::mostRecords, "records");
    }
    // Past the file's last whole record, or the last a run looks at, nothing more is read;
    // where the walk stopped for another reason, the record it stopped at is read as it stands.
    if (!search.found) {
        if (search.fileEnded) {
            clearRecord(user);
        } else {
            readUserRecord(file, search.number, user);
        }
    }
    closeRawFile(file);
    return true;
}

}  // namespace cbk
