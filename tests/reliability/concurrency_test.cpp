#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "reliability/reliability_support.h"
#include "reliability/server_process.h"
#include "support/installation.h"

namespace cbk::testing::reliability {
namespace {

constexpr int runCount = 32;
constexpr int messagesPerRun = 3;

// The sender of message `message` of run `run`: every reply names the request it answers.
std::string senderOf(int run, int message) {
    char name[16];
    std::snprintf(name, sizeof name, "R%02dM%d", run, message);
    return name;
}

// Starts every run as a child that waits at a closed gate, then opens the gate, so that the
// runs begin together; returns their exit statuses.
std::vector<int> runAllAtOnce(Installation& installation, const std::vector<std::string>& requests,
                              const TempFolder& outputs) {
    const std::string program = installation.path("cbksrv");
    const std::string folder = installation.folder().path().string();
    const ServerEnvironment environment;

    int gate[2];
    if (::pipe(gate) != 0) throw std::runtime_error("pipe failed");
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string errors = (outputs / ("err" + std::to_string(i))).string();
        const pid_t child = ::fork();
        if (child < 0) throw std::runtime_error("fork failed");
        if (child == 0) {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) > 0) {
            }
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int out = ::open("/dev/null", O_WRONLY);
            if (err < 0 || out < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
            ::dup2(out, 1);
            ::dup2(err, 2);
            char* const argv[] = {const_cast<char*>(program.c_str()),
                                  const_cast<char*>(requests[i].c_str()), nullptr};
            ::execve(program.c_str(), argv, environment.envp.data());
            ::_exit(127);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> statuses;
    for (const pid_t child : children) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
}

// Thirty-two runs started at once append to one import file, each reply with one write under
// the file's lock: afterwards the file holds what it held before and then every reply whole,
// each exactly as a run alone writes it, none cut into by another, every run's in its order.
TEST(Concurrency, RunsAtOnceAppendEveryReplyWholeToOneImportFile) {
    Installation installation;
    writeBooks(installation);
    const std::string asked = "K1ABC G4ABC K1CHN I1ABC VE3ABC N2XYZ K1ABX\n";

    installation.writeRequest("SP CBKSRV < " + senderOf(0, 0) + "\n" + asked + "/EX\n");
    const std::vector<std::string> alone = appendedReplies(runInProcess(installation).import);
    ASSERT_EQ(alone.size(), 1u);
    const std::string header = "SP " + senderOf(0, 0) + " ";
    ASSERT_NE(alone[0].find(header), std::string::npos);
    const auto replyTo = [&](const std::string& sender) {
        std::string reply = alone[0];
        reply.replace(reply.find(header), header.size(), "SP " + sender + " ");
        return reply;
    };

    std::vector<std::string> requests;
    for (int run = 0; run < runCount; ++run) {
        std::string request;
        for (int message = 0; message < messagesPerRun; ++message)
            request += "SP CBKSRV < " + senderOf(run, message) + "\n" + asked + "/EX\n";
        const std::string name = "requests/run" + std::to_string(run);
        installation.write(name, request);
        requests.push_back(installation.path(name));
    }
    installation.write("bbs/mail/mail.in", earlierImport);
    TempFolder outputs;
    const std::vector<int> statuses = runAllAtOnce(installation, requests, outputs);

    for (int run = 0; run < runCount; ++run) {
        EXPECT_EQ(statuses[std::size_t(run)], 0) << "run " << run;
        EXPECT_EQ(outputs.read("err" + std::to_string(run)), "") << "run " << run;
    }
    const std::vector<std::string> replies = appendedReplies(installation.importBytes());
    ASSERT_EQ(replies.size(), std::size_t(runCount * messagesPerRun));
    std::map<int, int> nextMessageOf;
    for (const std::string& reply : replies) {
        const std::size_t start = reply.find("SP R") + 3;
        const std::string sender = reply.substr(start, senderOf(0, 0).size());
        const int run = std::stoi(sender.substr(1, 2));
        const int message = sender[4] - '0';
        EXPECT_EQ(message, nextMessageOf[run]++) << "run " << run << " out of order";
        EXPECT_EQ(reply, replyTo(sender));
    }
    for (int run = 0; run < runCount; ++run)
        EXPECT_EQ(nextMessageOf[run], messagesPerRun) << "run " << run;
}

}  // namespace
}  // namespace cbk::testing::reliability
