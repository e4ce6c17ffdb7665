#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "common/message_tail.h"
#include "common/string_helpers.h"
#include "reliability/reliability_support.h"
#include "reliability/server_process.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounded in runs and in time, whichever comes first.
constexpr int mostRuns = 200;
constexpr auto mostTime = 20s;
constexpr int runsAtOnce = 8;
constexpr int messagesPerRun = 3;

// The sender of message `message` of run `run`: every reply names the request it answers.
std::string senderOf(int run, int message) {
    char name[16];
    std::snprintf(name, sizeof name, "R%03dM%d", run, message);
    return name;
}

// A help file of some 65,000 characters, so that each reply is one large write.
std::string largeHelpFile() {
    std::string help;
    for (int line = 1; help.size() < 65000; ++line) {
        char text[64];
        std::snprintf(text, sizeof text, "Help line %05d: send callsigns in the title.\n", line);
        help += text;
    }
    return help;
}

// The import file's messages, each up to and with its end-of-message line; what follows the
// last one is left in `rest`.
std::vector<std::string> messagesOf(const std::string& import, std::string& rest) {
    std::vector<std::string> messages;
    std::size_t start = 0;
    for (std::size_t line = 0; line < import.size();) {
        const std::size_t lineEnd = import.find('\n', line);
        if (lineEnd == std::string::npos) break;
        if (beginsWithEndOfMessage(std::string_view(import).substr(line, lineEnd - line))) {
            messages.push_back(import.substr(start, lineEnd + 1 - start));
            start = lineEnd + 1;
        }
        line = lineEnd + 1;
    }
    rest = import.substr(start);
    return messages;
}

// What a closing may add after a cut reply: line ends and the bytes of "/EX", as the closing
// writes them, a closing itself cut short included, and the line for a reply cut before its
// body.
bool isClosing(std::string_view added) {
    std::string rest(added);
    if (const std::size_t line = rest.find(cutReplyLine); line != std::string::npos)
        rest.erase(line, cutReplyLine.size());
    return !added.empty() && added.size() <= 64 &&
           rest.find_first_not_of("\r\n/EX") == std::string::npos && rest.ends_with("/EX\r\n");
}

// Runs started eight at a time on one import file are killed with SIGKILL at random moments
// (the seed is fixed, so the moments repeat from one test run to the next, as far as the
// machine's speed lets them). Whatever a kill cuts, the import file afterwards holds what it
// held before and then only messages that are either a whole reply or a reply cut short and
// closed by a later run: none holds another reply's header, and each run's replies come in
// their order. The runs' lines on standard error name only messages they closed.
TEST(KilledRuns, NeverLeaveAReplyThatTheNextOneContinues) {
    Installation installation;
    installation.write("help.txt", largeHelpFile());
    // One more for the last run.
    std::vector<std::string> requests;
    for (int run = 0; run <= mostRuns; ++run) {
        std::string request;
        for (int message = 0; message < messagesPerRun; ++message)
            request += "SP CBKSRV < " + senderOf(run, message) + "\nHelp\n/EX\n";
        const std::string name = "requests/run" + std::to_string(run);
        installation.write(name, request);
        requests.push_back(installation.path(name));
    }

    // One run alone gives the replies, and how long a run takes here: the kills are spread
    // over that time, and a little beyond it.
    // It works on a copy of run 0's request file: a run that answers its file erases it.
    installation.write("bbs/mail/mail.in", "");
    installation.write("requests/alone", readFile(requests[0]));
    const auto aloneStart = Clock::now();
    ASSERT_EQ(waitForServer(startServer(installation, installation.path("requests/alone"),
                                        installation.path("err")),
                            60s),
              0);
    const auto runTime = Clock::now() - aloneStart;
    std::string aloneRest;
    const std::vector<std::string> alone = messagesOf(installation.importBytes(), aloneRest);
    ASSERT_EQ(alone.size(), std::size_t(messagesPerRun));
    // Every reply is run 0's first but for the digits of its sender ("SP R000M0 ").
    const std::string& firstReply = alone[0];
    ASSERT_EQ(firstReply.find("SP " + senderOf(0, 0) + " "), 3u);
    ASSERT_GT(firstReply.size(), 60000u);
    const auto isSenderDigit = [](std::size_t at) { return (at >= 7 && at <= 9) || at == 11; };
    constexpr std::size_t headWithSender = 13;

    installation.write("bbs/mail/mail.in", earlierImport);
    std::mt19937 random(20260611);
    const auto longestDelay =
        std::chrono::duration_cast<std::chrono::microseconds>(runTime * 3 / 2);
    std::uniform_int_distribution<long> delay(0, longestDelay.count());
    const auto testStart = Clock::now();
    int runs = 0;
    std::vector<bool> killed;  // whether each run ended by the kill
    while (runs < mostRuns && Clock::now() - testStart < mostTime) {
        const int batch = std::min(runsAtOnce, mostRuns - runs);
        std::vector<std::pair<Clock::time_point, pid_t>> kills;
        const auto batchStart = Clock::now();
        for (int i = 0; i < batch; ++i) {
            const int run = runs + i;
            const pid_t child =
                startServer(installation, requests[std::size_t(run)],
                            installation.path("err" + std::to_string(run)), RunEnding::mayBeKilled);
            kills.emplace_back(batchStart + std::chrono::microseconds(delay(random)), child);
        }
        // In the order of the runs, for their statuses.
        const auto started = kills;
        std::sort(kills.begin(), kills.end());
        for (const auto& [when, child] : kills) {
            std::this_thread::sleep_until(when);
            ::kill(child, SIGKILL);
        }
        for (const auto& [when, child] : started) {
            const int status = waitForServer(child, 60s);
            EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << "status " << status;
            killed.push_back(status == 128 + SIGKILL);
        }
        runs += batch;
    }
    // A last run, not killed, closes what the last kill may have left.
    ASSERT_EQ(waitForServer(startServer(installation, requests[std::size_t(runs)],
                                        installation.path("err" + std::to_string(runs))),
                            60s),
              0);

    const std::string import = installation.importBytes();
    ASSERT_EQ(import.rfind(earlierImport, 0), 0u);
    std::string rest;
    const std::vector<std::string> messages = messagesOf(import, rest);
    EXPECT_EQ(rest, "");
    std::map<std::string, int> nextMessageOf;  // of each run, "R" and its number
    std::map<std::string, bool> cutRun;        // a run whose reply was cut ended there
    std::map<std::size_t, bool> cutAt;         // the offsets of the replies cut short
    // Each message by its offset. A reply cut in its last line and closed reads as whole.
    std::map<std::size_t, std::size_t> messageSizeAt;
    int whole = 0;
    std::size_t offset = earlierImport.size();
    for (std::size_t i = 1; i < messages.size(); offset += messages[i].size(), ++i) {
        const std::string& message = messages[i];
        SCOPED_TRACE("message at byte " + std::to_string(offset));
        // No line after the head begins another reply.
        const std::size_t bodyStart = message.find('\n', 3) + 1;
        EXPECT_EQ(message.find("\nSP ", bodyStart - 1), std::string::npos);
        EXPECT_EQ(message.find("\n#\r\n", bodyStart - 1), std::string::npos);
        std::size_t same = 0;
        while (same < message.size() && same < firstReply.size() &&
               (message[same] == firstReply[same] ||
                (isSenderDigit(same) && std::isdigit(static_cast<unsigned char>(message[same])))))
            ++same;
        const bool isWhole = same == firstReply.size() && message.size() == same;
        EXPECT_TRUE(isWhole ||
                    (same < firstReply.size() && isClosing(std::string_view(message).substr(same))))
            << "neither whole nor a cut reply closed: ..."
            << message.substr(same > 40 ? same - 40 : 0, 120);
        whole += isWhole ? 1 : 0;
        if (!isWhole) cutAt[offset] = true;
        messageSizeAt[offset] = message.size();
        // A reply cut inside its sender does not tell its run.
        if (same < headWithSender) continue;

        const std::string sender = message.substr(6, senderOf(0, 0).size());
        const std::string run = sender.substr(0, 4);
        EXPECT_FALSE(cutRun[run]) << sender << " follows a reply of its run that was cut";
        EXPECT_EQ(sender[5] - '0', nextMessageOf[run]) << sender << " out of order";
        nextMessageOf[run] = sender[5] - '0' + 1;
        cutRun[run] = !isWhole;
    }
    EXPECT_GT(whole, 0);

    const std::string closedLine = "cbksrv: closed an unfinished message in the import file " +
                                   installation.importFile() + ": ";
    killed.push_back(false);
    for (int run = 0; run <= runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string errors = readFile(installation.path("err" + std::to_string(run)));
        // A sanitizer's runtime killed in its checks at the exit may leave lines of its own.
        const auto isRuntimeLine = [&](std::string_view line) {
            return killed[std::size_t(run)] && line.starts_with("==");
        };
        std::size_t at = 0;
        for (std::size_t end; (end = errors.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = errors.substr(at, end - at);
            if (isRuntimeLine(line)) continue;
            const std::size_t place = line.find(" at offset ");
            ASSERT_TRUE(line.starts_with(closedLine) && place != std::string::npos) << line;
            const std::string length = line.substr(closedLine.size(), place - closedLine.size());
            const std::string count = length.substr(0, length.find(' '));
            EXPECT_TRUE(!count.empty() &&
                        count.find_first_not_of("0123456789") == std::string::npos &&
                        length == count + (count == "1" ? " byte" : " bytes"))
                << line;
            // The message named begins there, and the closing made it longer.
            const auto named = messageSizeAt.find(
                std::stoul(line.substr(place + std::string(" at offset ").size())));
            EXPECT_TRUE(named != messageSizeAt.end() && std::stoul(count) < named->second) << line;
        }
        EXPECT_TRUE(at == errors.size() || isRuntimeLine(errors.substr(at)))
            << "a line without its end";
    }
    RecordProperty("runs", runs);
    RecordProperty("wholeReplies", whole);
    RecordProperty("cutReplies", int(cutAt.size()));
}

}  // namespace
}  // namespace cbk::testing::reliability
