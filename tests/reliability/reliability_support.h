#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/fault_platform.h"
#include "support/installation.h"

namespace cbk::testing::reliability {

/// Callbooks for the reliability tests: a few records in each book, White Pages for two of
/// them, and alias lines that lead from the US callbook through the UK, ITALY and CANADA books
/// back to it (K1CHN, G4CHN, I1CHN, VE3CHN, then K1ABC).
struct Books {
    std::string us;
    std::string usIndex;
    std::string uk;
    std::string italy;
    std::string canada;
};
Books standardBooks();
void writeBooks(Installation& installation, const Books& books = standardBooks());

/// What the import file holds before a run: a reply the BBS has not taken yet.
inline constexpr std::string_view earlierImport =
    "#\r\nSP W3XYZ < N0BBS\r\nAn earlier reply\r\n/EX\r\n";

struct InProcessRun {
    int exitStatus = -1;
    std::string console;
    std::string diagnostics;
    std::string import;  // the whole import file afterwards
};

/// Runs the program's entry in this process on the installation's request file through
/// `platform`, the import file holding `earlierImport` first.
/// The request file is laid out again first when an earlier run erased it, unless `requestAsItIs`.
InProcessRun runInProcess(Installation& installation, platform::Platform& platform,
                          bool requestAsItIs = false);

/// The same through a fault-free FaultPlatform.
InProcessRun runInProcess(Installation& installation);

/// The replies appended after `earlierImport`, each from its "#" line to its "/EX" line; a
/// test failure when the import file does not begin with `earlierImport` or when what follows
/// is not a run of whole replies.
std::vector<std::string> appendedReplies(const std::string& import);

/// The answers of a run that asks for each callsign in a message of its own: each the text
/// between the reply's head and its "/EX" line (CR LF line ends, beginning with the newline
/// put before every answer), as far as the run got.
struct Answers {
    InProcessRun run;
    std::vector<std::string> answers;
};
Answers askOneByOne(Installation& installation, const std::vector<std::string>& callsigns);

/// The number of lines of console and diagnostic output (a last line without newline counts).
int outputLines(std::string_view text);

}  // namespace cbk::testing::reliability
