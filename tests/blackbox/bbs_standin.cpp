/*
 * Plays the BBS's side of a server run for the tests: it writes the host configuration, starts the
 * declared program on one message and reads back what that program left in the import file.
 * Constructing a BbsStandIn parses the configuration, which must already be on disk, and settles
 * the user the server runs as. Each delivery then goes through a request file, a forked child, a
 * bounded wait and an import under the lock file. The split is a free function working on bytes
 * alone, so tests can call it without a server run.
 */
#include "blackbox/bbs_standin.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/import_lock.h"
#include "reliability/server_process.h"
#include "settings/host_config.h"

namespace cbk::testing {

namespace {

namespace fs = std::filesystem;

// A run that has not ended by then hangs: it is killed, and its delivery fails.
constexpr std::chrono::seconds runLimit(120);

// Runs of blanks and tabs count as one separator and none yields an empty word: " SP  K1ABC" gives
// "SP" and "K1ABC". An empty or blank line gives no words.
std::vector<std::string> wordsOf(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // With no blank after the last word the search gives npos; the minimum turns that into the
        // line's end, so `at` reaches size() and the loop stops.
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.emplace_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// The BBS takes any line whose first three characters are "/EX", in any case, for the end.
bool beginsWithEndOfMessage(std::string_view line) {
    if (line.size() < 3 || line[0] != '/') return false;
    return (line[1] == 'E' || line[1] == 'e') && (line[2] == 'X' || line[2] == 'x');
}

// The word count and the fixed words decide the form: "SP W3XYZ < N0BBS" has 4 words, "SP K1ABC @
// N0BBS < N0BBS" has 6. The match is case-sensitive, and `message` is left untouched when neither
// form fits.
bool takeHeader(std::string_view line, ImportedMessage& message) {
    const std::vector<std::string> words = wordsOf(line);
    if (words.size() == 4 && words[0] == "SP" && words[2] == "<") {
        message.addressee = words[1];
        message.from = words[3];
        return true;
    }
    if (words.size() == 6 && words[0] == "SP" && words[2] == "@" && words[4] == "<") {
        message.addressee = words[1];
        message.route = words[3];
        message.from = words[5];
        return true;
    }
    return false;
}

// The lines of an import file, each without its CR LF, up to the first that is not a whole
// line of text; `fault` then says what is wrong with it.
std::vector<std::string_view> importLines(std::string_view bytes, std::string& fault) {
    // The views point into `bytes`, which must outlive them. The lines before a faulty one are
    // still returned, so the caller can use the whole messages among them.
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Every earlier line was pushed, so the count plus one is this line's number, counted from
        // 1.
        const std::string where = "line " + std::to_string(lines.size() + 1) + ": ";
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) {
            fault = where + "it has no line end";
            break;
        }
        // The `end == at` test comes first: for a line of LF alone, `end - 1` would lie in the
        // line before, or before the start of the bytes. An empty line written as CR LF passes and
        // gives an empty view.
        if (end == at || bytes[end - 1] != '\r') {
            fault = where + "it ends with LF alone, not CR LF";
            break;
        }
        const std::string_view line = bytes.substr(at, end - 1 - at);
        if (line.find('\x1a') != std::string_view::npos) {
            fault = where + "it holds a byte 26, which ends the BBS's reading";
            break;
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// lchown changes a symbolic link itself, not the file it points to, so nothing outside the
// installation changes owner through a link.
void handTo(const fs::path& path, uid_t uid, gid_t gid) {
    if (::lchown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot hand " + path.string() + " to the BBS's user");
}

}  // namespace

std::string documentedHostConfig(const Installation& installation, const std::string& program) {
    struct CountedLine {
        const char* comment;
        std::string value;
    };
    const CountedLine lines[] = {
        {"0: the BBS callsign with its hierarchical address, no SSID", "N0BBS.#MN.USA.NOAM"},
        {"1: the SSID of the BBS", "1"},
        {"2: the QRA locator", "EN34LX"},
        {"3: the town (the $c text of the replies)", "Minneapolis"},
        {"4: the folder of the system files", installation.systemDir()},
        {"5: the folder of the mail", installation.path("bbs/mail/")},
        {"6: the folder of the binary mail", installation.path("bbs/binmail/")},
        {"7: the folder of the users", installation.path("bbs/users/")},
        {"8: the folder of the documents", installation.path("bbs/docs/")},
        {"9: the folder of the YAPP files", installation.path("bbs/yapp/")},
        {"10: the version text (the $V text of the replies)", "FBB 7.0"},
        {"11: the hours of the daily housekeeping", "4"},
        {"12: the number of days a message is kept", "30"},
        {"13: the import file the BBS reads messages from", installation.importFile()},
    };
    std::string text =
        "# Server configuration of the BBS. Lines that begin with \"#\" are not\n"
        "# counted; folder names end with a separator.\n";
    for (const CountedLine& line : lines)
        text += std::string("# ") + line.comment + "\n" + line.value + "\n";
    text += "#\n# The servers: the name messages are addressed to, then the program.\n";
    text += "REQDIR " + installation.path("bbs/servers/reqdir") + "\n";
    text += std::string(cbksrvServerName) + " " + program + "\n";
    return text;
}

std::vector<ImportedMessage> splitImportFile(std::string_view bytes, std::string& fault,
                                             std::vector<std::string>* refused) {
    fault.clear();
    std::string lineFault;
    const std::vector<std::string_view> lines = importLines(bytes, lineFault);
    std::vector<ImportedMessage> messages;
    // Index from 0 of the next line to be read; faultAt adds 1 when it tells a line.
    std::size_t n = 0;
    // The first fault is told: a refused message may come before the one that ends the split.
    const auto faultAt = [&](std::size_t line, const std::string& what) {
        // A later fault never replaces an earlier one, but the messages collected so far are
        // returned either way.
        if (fault.empty()) fault = "line " + std::to_string(line + 1) + ": " + what;
        return messages;
    };
    // A message cut short by a line that is no whole line is told by that line's fault.
    const auto endedEarly = [&](const std::string& what) {
        if (!lineFault.empty()) {
            if (fault.empty()) fault = lineFault;
            return messages;
        }
        return faultAt(n - 1, what);
    };
    while (n < lines.size()) {
        if (lines[n].starts_with("#")) {
            ++n;
            continue;
        }
        ImportedMessage message;
        if (!takeHeader(lines[n], message)) {
            // The message is refused: the next begins after its end.
            faultAt(n, "no header line: \"" + std::string(lines[n]) + "\"");
            // Every refused header is kept here, while `fault` holds only the first fault.
            if (refused != nullptr) refused->emplace_back(lines[n]);
            // The scan starts at the refused line itself, so a stray "/EX" in the header's place
            // is its own end and takes no following message with it.
            while (n < lines.size() && !beginsWithEndOfMessage(lines[n]))
                ++n;
            if (n == lines.size()) break;
            ++n;
            continue;
        }
        // Steps past the header, then makes sure a title line exists before it is looked at.
        if (++n == lines.size()) return endedEarly("the message ends after its header");
        if (beginsWithEndOfMessage(lines[n])) return faultAt(n, "the message has no title");
        message.title = lines[n++];
        for (;;) {
            if (n == lines.size()) return endedEarly("the message has no \"/EX\" line");
            const std::string_view line = lines[n++];
            if (beginsWithEndOfMessage(line)) {
                // Only the exact "/EX" completes a message. "/ex" or "/EXIT now" would end it for
                // the BBS as well, so it is told as a fault, and the unfinished message is not
                // returned.
                if (line != "/EX")
                    return faultAt(n - 1,
                                   "a body line ends the message: \"" + std::string(line) + "\"");
                break;
            }
            message.body.emplace_back(line);
        }
        // Reached only after an exact "/EX", so the early returns above give whole messages only.
        messages.push_back(std::move(message));
    }
    // Covers a bad line that follows the last whole message, or a comment line, where no message
    // was open to report it.
    if (fault.empty()) fault = lineFault;
    return messages;
}

BbsStandIn::BbsStandIn(const Installation& installation)
    : folder_(installation.path("bbs")), temporaryFolder_(installation.path("bbs/tmp")) {
    const std::string hostConfig = readFile(installation.hostConfigFile());
    int countedLine = 0;
    std::size_t at = 0;
    while (at < hostConfig.size()) {
        std::size_t end = hostConfig.find('\n', at);
        if (end == std::string::npos) end = hostConfig.size();
        std::string_view line(hostConfig.data() + at, end - at);
        at = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Only lines that begin with "#" go uncounted; an empty line takes a number like any
        // other.
        if (line.starts_with("#")) continue;
        if (countedLine == mailInPathLine) {
            // The path is the line's first word, so it ends at the first blank.
            const std::vector<std::string> words = wordsOf(line);
            if (!words.empty()) importFile_ = words.front();
        } else if (countedLine > mailInPathLine) {
            const std::optional<ServerDeclaration> server = serverDeclaration(line);
            // When several lines declare the server, the last one holds.
            if (server && server->name == cbksrvServerName) program_ = server->program;
        }
        ++countedLine;
    }
    if (importFile_.empty() || program_.empty())
        throw std::runtime_error("the host configuration names no import file or no CBKSRV");

    // Made before the hand-over below, so that the walk gives this folder to the server's user
    // too.
    fs::create_directories(temporaryFolder_);
    // Only root can give files away and change user. Otherwise the server runs as the test's own
    // user, and serverUser() still names the expected owner of the import file.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) throw std::runtime_error("there is no user nobody");
        dropPrivileges_ = true;
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        const fs::path root = installation.path("");
        handTo(root, uid_, gid_);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            handTo(entry.path(), uid_, gid_);
    } else {
        uid_ = ::geteuid();
        gid_ = ::getegid();
    }
}

Delivery BbsStandIn::deliver(std::string_view message) {
    char name[32];
    // The counter goes up before use, so the first request is msg00001.tmp and later deliveries of
    // this object get names of their own.
    std::snprintf(name, sizeof name, "/msg%05d.tmp", ++delivered_);
    const std::string request = temporaryFolder_ + name;
    {
        std::FILE* file = std::fopen(request.c_str(), "wb");
        // The result of fclose counts too, since buffered bytes may fail to reach the file only
        // then. Closing here also puts the whole message on disk before the server starts.
        if (file == nullptr ||
            std::fwrite(message.data(), 1, message.size(), file) != message.size() ||
            std::fclose(file) != 0) {
            throw std::runtime_error("cannot write " + request);
        }
    }
    // This file was created by root after the constructor's hand-over, so it needs one of its own.
    if (dropPrivileges_) handTo(request, uid_, gid_);

    const TempFolder outputs;
    const std::string outPath = (outputs / "out").string();
    const std::string errPath = (outputs / "err").string();
    // Built before the fork, so the child has only system calls left to make.
    const reliability::ServerEnvironment environment;
    char* const argv[] = {program_.data(), const_cast<char*>(request.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // The child leaves through _exit alone, which runs no destructors or exit handlers of the test
    // process and flushes none of its buffers. The statuses 124 to 127 tell which step failed.
    if (child == 0) {
        // The output files are opened before the change of user, so the server's user needs no
        // rights of its own to their folder.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (dropPrivileges_ &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) {
            ::_exit(125);
        }
        if (::chdir(folder_.c_str()) != 0) ::_exit(124);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(program_.c_str(), argv, environment.envp.data());
        ::_exit(127);
    }
    Delivery delivery;
    // The outputs and the import file are read only after this wait, when the server has ended or
    // been killed at the limit.
    delivery.exitStatus = reliability::waitForServer(child, runLimit);
    delivery.console = readFile(outPath);
    delivery.diagnostics = readFile(errPath);
    // symlink_status does not follow links, so even a dangling link left under the request's name
    // counts as left behind.
    delivery.requestFileLeft = fs::exists(fs::symlink_status(request));

    // The BBS's lock file: while one stands, the import file is left alone; else the BBS makes
    // it, reads the import file in, deletes it, and removes its lock file.
    platform::SystemPath lockFile;
    platform::formLockFilePath(importFile_, lockFile);
    // O_EXCL makes the check and the creation one step: the call fails if the lock file already
    // stands, and the import file is then not touched.
    const int lock = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (lock < 0) {
        delivery.lockFileFound = true;
        return delivery;
    }
    ::close(lock);
    struct stat status;
    if (::stat(importFile_.c_str(), &status) == 0) {
        delivery.importFileFound = true;
        // The owner has to be taken now, as the import file is deleted below.
        delivery.importOwner = status.st_uid;
        delivery.imported = splitImportFile(readFile(importFile_), delivery.importFault);
        // Deleting the file keeps these messages out of the next delivery's import.
        fs::remove(importFile_);
    }
    // Removed last, so the lock stands during the whole import. Left in place, it would make the
    // next delivery report a lock file found.
    fs::remove(lockFile.c_str());
    return delivery;
}

}  // namespace cbk::testing
