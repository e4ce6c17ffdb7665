#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/installation.h"

// A stand-in for the BBS, doing what the BBS's documentation for server programs says it does:
// it writes a message to a server into a temporary file, starts the program that its host
// configuration declares for the server, by that full path, as the BBS's own unprivileged user,
// waits for it to end, then reads the import file in, splits it into messages and deletes it.
// It keeps the BBS's side of the lock-file convention: it imports nothing while the lock file
// beside the import file (MAIL.LCK beside MAIL.IN) stands, and makes that file (empty) while
// it reads the import file in, removing it afterwards.

namespace cbk::testing {

/// A host configuration in the BBS's documented form, for `installation`: its counted lines
/// with their comment lines (the BBS callsign N0BBS with its hierarchical address, folders
/// ending in a separator, the import file `bbs/mail/mail.in`, all as full paths), then the
/// servers: another one, and CBKSRV declared by `program`.
std::string documentedHostConfig(const Installation& installation, const std::string& program);

/// One message of the import file as the BBS splits it.
struct ImportedMessage {
    std::string addressee;  // the header's second word
    std::string route;      // the word after "@", when the header has one
    std::string from;       // the word after "<"
    std::string title;
    std::vector<std::string> body;  // the lines between the title and "/EX"
};

/// What the stand-in saw of one message handed to the server.
struct Delivery {
    int exitStatus = -1;
    std::string console;      // the server's standard output
    std::string diagnostics;  // its standard error
    bool requestFileLeft = false;
    /// A lock file stood beside the import file when the BBS came to read it in: it read
    /// nothing.
    bool lockFileFound = false;
    bool importFileFound = false;
    uid_t importOwner = 0;
    std::vector<ImportedMessage> imported;
    /// Empty when the import file was whole messages in the BBS's form, else what was wrong.
    std::string importFault;
};

/// Splits an import file's bytes into messages: a "#" line between messages is passed over;
/// each message is a header line (`SP`, the addressee, optionally `@` and a route, then `<`
/// and the sender), a title, body lines and a line `/EX`, every line ended by CR LF. A byte
/// 26, a line that does not end so, a header in another form, a line beginning with "/EX"
/// (in any case) that is not `/EX`, and a message without its `/EX` are faults: the first is
/// told in `fault`. A message whose header is in another form is refused (its header line
/// added to `refused`) and passed over up to its end of message, and the split goes on;
/// after any other fault it stops, and the messages before it are given.
std::vector<ImportedMessage> splitImportFile(std::string_view bytes, std::string& fault,
                                             std::vector<std::string>* refused = nullptr);

class BbsStandIn {
  public:
    /// Reads the installation's host configuration as the BBS does: the import file from its
    /// counted line 13, the program of CBKSRV from its server list. Makes a folder for the
    /// temporary files, and, when the test runs as root, hands the whole installation to the
    /// user `nobody`, whom the server is then started as.
    explicit BbsStandIn(const Installation& installation);

    /// Hands `message` to the server as the BBS does, in a temporary file of its own.
    Delivery deliver(std::string_view message);

    const std::string& program() const { return program_; }
    const std::string& importFile() const { return importFile_; }
    const std::string& temporaryFolder() const { return temporaryFolder_; }
    /// The user the server runs as.
    uid_t serverUser() const { return uid_; }

  private:
    std::string folder_;  // where the BBS starts its servers
    std::string program_;
    std::string importFile_;
    std::string temporaryFolder_;
    bool dropPrivileges_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int delivered_ = 0;
};

}  // namespace cbk::testing
