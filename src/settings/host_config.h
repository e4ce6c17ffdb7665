#pragma once

#include <limits>
#include <optional>
#include <string_view>

#include "common/run_end.h"
#include "platform/platform.h"
#include "platform/text_file.h"
#include "settings/server_settings.h"

// The BBS's server configuration file and the values a run takes from it.

namespace cbk {

/// Takes `bbsCall`, `hostTextC`, `systemDir`, `hostTextV` and `mailInPath` from the BBS's
/// server configuration file at `hostConfigPath`. A failed read, or a file longer than a run
/// reads, is told on standard error. False, with `end` filled, when the file cannot be opened.
[[nodiscard]] bool loadHostConfig(platform::Platform& platform, ServerSettings& settings,
                                  RunEnd& end);

/// The counted lines (from 0) that the server takes values from.
enum HostConfigLine {
    bbsCallLine = 0,
    hostTextCLine = 3,
    systemDirLine = 4,
    hostTextVLine = 10,
    mailInPathLine = 13,
};

/// Lines are read in pieces of at most 254 bytes.
constexpr std::size_t hostPieceSize = 255;

/// The BBS's server configuration is a page of lines. A run reads no more of it than this, so
/// that a file that never ends (a device, say) ends there; the data is taken as ended.
constexpr platform::Offset hostConfigReadLimit = platform::Offset(1) << 20;

/// Reads the open host configuration file's counted lines up to `lastLine`: each piece that
/// does not begin with "#" is a counted line, and `visit(countedLine, piece)` is called for it.
/// Reading stops after `lastLine`, at the data's end, or at the latest after
/// `hostConfigReadLimit` bytes.
template <typename Visit>
void walkHostConfigTo(platform::TextFile& file, int lastLine, Visit visit) {
    limitReading(file, hostConfigReadLimit);
    char piece[hostPieceSize];
    std::size_t count = 0;
    int countedLine = 0;
    while (countedLine <= lastLine && (count = readPiece(file, piece, sizeof piece)) > 0) {
        if (piece[0] == '#') continue;
        visit(countedLine++, std::string_view(piece, count));
    }
}

/// Reads the open host configuration file as a run does, up to the last line a run uses
/// (later lines change nothing).
template <typename Visit>
void walkHostConfig(platform::TextFile& file, Visit visit) {
    walkHostConfigTo(file, mailInPathLine, visit);
}

/// Reads it on to its end, within the same bound: the server list too. The server never does.
template <typename Visit>
void walkWholeHostConfig(platform::TextFile& file, Visit visit) {
    walkHostConfigTo(file, std::numeric_limits<int>::max(), visit);
}

/// The value of one counted line of the host configuration file into `settings`.
void takeHostConfigLine(ServerSettings& settings, int countedLine, std::string_view line);

/// The BBS declares its servers at the end of the same file, after the counted lines it numbers,
/// one counted line each: the name messages are addressed to, white space, then the program the
/// BBS starts for them (`CBKSRV /usr/lib/cbksrv/cbksrv`). The server itself never reads them.
struct ServerDeclaration {
    std::string_view name;
    std::string_view program;
};

/// Names are letters and digits, at most this long (a callsign's length).
constexpr std::size_t serverNameMaxLength = 6;

/// The name under which the BBS starts this server.
constexpr std::string_view cbksrvServerName = "CBKSRV";

/// The declaration a counted line past `mailInPathLine` holds, if it holds one: a name of
/// letters and digits, white space, and a program word; anything after the program word (a
/// comment) is not part of it.
[[nodiscard]] std::optional<ServerDeclaration> serverDeclaration(std::string_view line);

}  // namespace cbk
