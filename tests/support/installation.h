#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/other_user.h"
#include "support/temp_folder.h"

namespace cbk::testing {

/// What a run of a program printed and how it ended.
struct RunResult {
    int exitStatus = -1;
    std::string console;      // standard output
    std::string diagnostics;  // standard error
};

/// Runs `program` with `arguments` (the first is the program's own path as it sees it) in
/// `directory`, with PATH set to `searchPath`; as `user` when one is given.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& directory, const std::string& searchPath = "/usr/bin:/bin",
                     const std::optional<OtherUser>& user = std::nullopt);

struct UserEntry {
    std::string callsign;
    std::uint8_t language = 0;
    std::string firstName;
};

/// INF.SYS bytes: one record a user, laid out as settings/user_record.h says.
std::string userFileBytes(const std::vector<UserEntry>& users);

/// A texts file that holds every text the server asks for: single-line texts 1 to 12 (month
/// names), 13 to 17 (labels), 18 (home BBS), 19 (title); blocks 5, 6 and 11. `language` is put
/// in front of the title and the introduction so that a test sees which file was chosen.
std::string standardTexts(std::string_view language = "EN");

struct Station {
    std::string callsign;
    std::string homeBbs;
};

/// White Pages bytes: the index (entries sorted by key, the key zero-padded) and the record
/// file (records in list order), laid out as whitepages/wp_files.h says.
struct WhitePagesBytes {
    std::string index;
    std::string records;
};
WhitePagesBytes whitePagesBytes(const std::vector<Station>& stations);

/// A whole installation in a fresh folder without "." in its path: the server (a symlink
/// named cbksrv), its settings file, the BBS's host configuration, user file and import file,
/// texts, help file and a callbook folder. Every file can be replaced before the run.
class Installation {
  public:
    Installation();

    TempFolder& folder() { return folder_; }
    std::string path(std::string_view relative) const { return (folder_ / relative).string(); }

    /// Paths of the standard layout.
    std::string settingsFile() const { return path("CBKSRV.CFG"); }
    std::string hostConfigFile() const { return path("bbs/system/server.cfg"); }
    std::string systemDir() const { return path("bbs/system/"); }
    std::string importFile() const { return path("bbs/mail/mail.in"); }
    std::string helpFile() const { return path("help.txt"); }
    std::string cdRoot() const { return path("cd/"); }
    std::string requestFile() const { return path("request.txt"); }

    /// The standard settings file with `maxLookups` and the texts files for languages 0 and 1.
    std::string standardSettings(std::string_view maxLookups = "10") const;
    /// The standard host configuration: BBS callsign N0BBS, texts "HostC" and "HostV".
    std::string standardHostConfig() const;

    void write(std::string_view relative, std::string_view bytes) {
        folder_.write(relative, bytes);
    }
    /// The request file, laid out again before a run when an earlier run erased it.
    void writeRequest(std::string_view bytes) {
        request_ = std::string(bytes);
        folder_.write("request.txt", bytes);
    }
    /// Lays the request file of `writeRequest` out again when it is gone.
    void layOutRequest() const;
    void writeUsers(const std::vector<UserEntry>& users) {
        folder_.write("bbs/system/INF.SYS", userFileBytes(users));
    }

    void writeWhitePages(const std::vector<Station>& stations) {
        const WhitePagesBytes bytes = whitePagesBytes(stations);
        folder_.write("bbs/system/wp/WP_SYS.NDX", bytes.index);
        folder_.write("bbs/system/wp/WP.SYS", bytes.records);
    }

    /// Callbooks that hold no line: every callsign's answer is empty, and a US callsign that
    /// does not fit the key pattern gets the not-found text.
    void writeEmptyBooks();

    /// Runs the server with the request file, from the installation's folder.
    RunResult run() const;
    RunResult runWith(const std::vector<std::string>& arguments) const;

    std::string importBytes() const { return readFile(importFile()); }

  private:
    TempFolder folder_;
    std::optional<std::string> request_;
};

/// The bytes of a US callbook index: a 48-byte header with the block size, the entry count and
/// an entry size of 8, then one 8-byte entry a key (each a 6-character US key).
std::string usIndexBytes(int blockSize, const std::vector<std::string>& keys);

/// The line of a run that ended early: it keeps the request file, `answered` messages of which
/// have their reply in the import file.
std::string keptRequestLine(std::string_view requestPath, int answered);

/// Text with every "\n" turned into "\r\n", as the server writes the import file.
std::string crlf(std::string_view text);

}  // namespace cbk::testing
