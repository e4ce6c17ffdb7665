#pragma once

#include <cstdint>
#include <string_view>

#include "common/run_end.h"
#include "platform/platform.h"
#include "platform/raw_file.h"
#include "settings/server_settings.h"

// The BBS's user file INF.SYS: its record layout and the record read.

namespace cbk {

/// The BBS's user file INF.SYS: fixed records, of which the server reads three items.
namespace user_record {
constexpr std::size_t size = 360;
constexpr std::size_t callsignOffset = 0;
constexpr std::size_t languageOffset = 93;
constexpr std::size_t firstNameOffset = 139;
/// A BBS has some thousands of users, the largest some tens of thousands. A run looks at no
/// more records than this (72,000,000 bytes), so that a file that never ends (a device, say)
/// ends there; the file is taken as ended.
constexpr std::int32_t mostRecords = 200000;
}  // namespace user_record

/// Fills `user` from the record of the first user whose callsign equals `sender` ignoring
/// case, with one open and one walk of INF.SYS. When none does (an empty sender matches none),
/// the record looked at is the one past the last: it cannot be read whole, and the name and
/// callsign stay empty. A file of more than `user_record::mostRecords` records is told on
/// standard error. False, with `end` filled, when INF.SYS cannot be opened.
[[nodiscard]] bool loadUserRecord(platform::Platform& platform, const ServerSettings& settings,
                                  std::string_view sender, AskingUser& user, RunEnd& end);

/// Fills `user` from record `recordNumber` of the open user file; a record that cannot be read
/// whole leaves the name and callsign empty. True when the whole record was read.
bool readUserRecord(platform::RawFile& file, std::int32_t recordNumber, AskingUser& user);

}  // namespace cbk
