#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "settings/server_settings.h"

namespace cbk {

/// The BBS's user file INF.SYS: fixed records, of which the server reads three items.
namespace user_record {
constexpr std::size_t size = 360;
constexpr std::size_t callsignOffset = 0;
constexpr std::size_t languageOffset = 93;
constexpr std::size_t firstNameOffset = 139;
}  // namespace user_record

/// `systemDir` followed directly by "INF.SYS".
void formUserFilePath(const ServerSettings& settings, JoinedPath& path);

/// The number of the first record whose callsign equals `sender` ignoring case; when none
/// does (an empty sender matches none) or the file cannot be read, a number past the last
/// record.
std::int32_t findUserRecordNumber(platform::Platform& platform, const ServerSettings& settings,
                                  std::string_view sender);

/// Fills `user` from record `recordNumber`; a record that cannot be read whole leaves the
/// name and callsign empty. True when the whole record was read. Ends the run when INF.SYS
/// cannot be opened.
bool loadUserRecord(platform::Platform& platform, const ServerSettings& settings,
                    std::int32_t recordNumber, AskingUser& user);

}  // namespace cbk
