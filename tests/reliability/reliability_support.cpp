/*
 * Builds the callbook fixtures, runs the server's entry inside the test process and takes the
 * resulting import file apart. A request passes from askOneByOne through runInProcess, and the
 * import file it leaves goes to appendedReplies. Both ends rely on earlierImport: the run writes
 * it first, and the parser demands it unchanged before it looks at any reply.
 */
#include "reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "blackbox/reply_format.h"
#include "server/server_run.h"

namespace cbk::testing::reliability {

Books standardBooks() {
    Books books;
    // US records keep the callsign in six columns with the digit in the third, so K1ABC is stored
    // as "K 1ABC" and W1AW as "W 1AW "; the index key below has the same form. The other books
    // store it unpadded.
    books.us =
        "K 1ABC,Doe,JR,John,Q,50123,93045,04200,12 Main St,Springfield,MA,01101-1234,EXTRA,,\n"
        "W 1AW ,ARRL HQ,,,,,,,225 Main St,Newington,CT,06111,CLUB,,\n"
        "K 1CHN,G4CHN\n"
        "K 1OLD,G4ABC\n"
        "N 2XYZ,Roe,,Jane,,,,,,,,,TECH,,\n";
    books.usIndex = usIndexBytes(100000, {"K 1ABC"});
    books.uk =
        "G0AAA,Smith,,Anne,,,93045,99200,1 High St,Leeds,,LS1 1AA,FULL,,\n"
        "G4ABC,Jones,,Bob,R,,95350,,2 Low Rd,York,N Yorks,YO1 2BB,FULL,G8XYZ,INT\n"
        "G4CHN,I1CHN\n"
        "G4OLD,G4ABC\n";
    books.italy =
        "I1ABC,Rossi,,Mario,,,90010,,Via Roma 1,Torino,TO,10100,ORD,,\n"
        "I1CHN,VE3CHN\n";
    books.canada =
        "VE3ABC,Tremblay,,Marc,,,94040,,1 Rue Principale,Ottawa,ON,K1A 0A1,ADV,,\n"
        "VE3CHN,K1ABC\n";
    return books;
}

void writeBooks(Installation& installation, const Books& books) {
    installation.write("cd/CALLBK/CALLBKC.DAT", books.us);
    installation.write("cd/CALLBK/callbkc.idx", books.usIndex);
    installation.write("cd/DXBOOKS/UK.CBK", books.uk);
    installation.write("cd/DXBOOKS/ITALY.CBK", books.italy);
    installation.write("cd/DXBOOKS/CANADA.CBK", books.canada);
    installation.writeWhitePages({{"G4ABC", "GB7ABC"}, {"K1ABC", "N0BBS"}});
}

InProcessRun runInProcess(Installation& installation, platform::Platform& platform,
                          bool requestAsItIs) {
    // Overwriting the import file on each call drops the replies of an earlier run, so a caller
    // sees only those of this one.
    installation.write("bbs/mail/mail.in", earlierImport);
    if (!requestAsItIs) installation.layOutRequest();
    const std::string program = installation.path("cbksrv");
    const std::string request = installation.requestFile();
    const char* const arguments[] = {program.c_str(), request.c_str()};
    // console and diagnostics stay empty here, because the Platform interface is all this overload
    // knows; a caller reads them from its own FaultPlatform.
    InProcessRun run;
    run.exitStatus = runServer(platform, 2, arguments);
    run.import = installation.importBytes();
    return run;
}

InProcessRun runInProcess(Installation& installation) {
    FaultPlatform platform(installation.folder().path().string());
    InProcessRun run = runInProcess(installation, platform);
    run.console = platform.console;
    run.diagnostics = platform.diagnostics;
    return run;
}

std::vector<std::string> appendedReplies(const std::string& import) {
    std::vector<std::string> replies;
    if (import.rfind(earlierImport, 0) != 0) {
        ADD_FAILURE() << "the import file lost its earlier content:\n" << import;
        return replies;
    }
    constexpr std::string_view opening = "#\r\nSP ";
    // The leading CR LF makes "/EX" count only at the start of a line.
    constexpr std::string_view closing = "\r\n/EX\r\n";
    std::size_t at = earlierImport.size();
    while (at < import.size()) {
        const std::size_t end = import.find(closing, at);
        if (import.compare(at, opening.size(), opening) != 0 || end == std::string::npos) {
            ADD_FAILURE() << "not a whole reply at byte " << at << ":\n" << import.substr(at);
            return replies;
        }
        // For "#\r\nSP X\r\n/EX\r\n" at 0, end is 7 and closing has 7 bytes, so the reply is 14
        // bytes and the next must begin at 14.
        replies.push_back(import.substr(at, end + closing.size() - at));
        at = end + closing.size();
    }
    return replies;
}

Answers askOneByOne(Installation& installation, const std::vector<std::string>& callsigns) {
    std::string request;
    for (const std::string& callsign : callsigns)
        request += "SP CBKSRV < K1ABC\n" + callsign + "\n/EX\n";
    installation.writeRequest(request);
    Answers asked;
    asked.run = runInProcess(installation);
    const std::string head = crlf(ReplyHead{}.text());
    // Without the leading CR LF, unlike in appendedReplies, so an answer keeps its last line end
    // and answers can be joined as they are.
    constexpr std::string_view closing = "/EX\r\n";
    for (const std::string& reply : appendedReplies(asked.run.import)) {
        if (reply.rfind(head, 0) != 0) {
            ADD_FAILURE() << "a reply without the standard head:\n" << reply;
            // Stopping, not skipping, keeps answers[i] matched to callsigns[i].
            break;
        }
        asked.answers.push_back(
            reply.substr(head.size(), reply.size() - head.size() - closing.size()));
    }
    return asked;
}

int outputLines(std::string_view text) {
    const int lines = int(std::count(text.begin(), text.end(), '\n'));
    // "a\nb" gives 1 + 1, "a\n" gives 1 and empty text 0; empty() is tested first because back()
    // needs a character.
    return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

}  // namespace cbk::testing::reliability
