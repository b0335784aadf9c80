// The simulator's flood limit, and the bot that never reaches it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;
namespace fs = std::filesystem;

std::vector<std::string> FloodArgs(std::vector<std::string> Extra) {
    std::vector<std::string> Args = {"--join-ms", "0",      "--seed", "1",
                                     "--quiet",   "--pass", "secret"};
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    return Args;
}

// One command more than the limit within the window: 524, the connection ends, and the address
// is refused with the time left until the ban is over; afterwards it is welcome again.
TEST(Ts3SimFlood, OneCommandTooManyBansTheAddressForAWhile) {
    Sim sim(FloodArgs({"--flood", "3/2", "--flood-ban", "2"}));
    ASSERT_GT(sim.port(), 0);
    {
        QueryConn q(sim.port());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(q.Cmd("version").substr(0, 8), "version=");
        EXPECT_EQ(q.Cmd("version"),
                  "error id=524 msg=client\\sis\\sflooding "
                  "extra_msg=you\\sare\\sbanned\\sfor\\s2\\sseconds\n\r");
        EXPECT_TRUE(q.ClosedByServer());
    }
    {
        QueryConn q(sim.port(), false);
        EXPECT_EQ(q.ReadReply(),
                  "error id=3329 msg=connection\\sfailed,\\syou\\sare\\sbanned "
                  "extra_msg=you\\smay\\sretry\\sin\\s2\\sseconds\n\r");
        EXPECT_TRUE(q.ClosedByServer());
    }
    std::this_thread::sleep_for(2100ms);
    QueryConn q(sim.port());
    EXPECT_EQ(q.greeting(), kGreeting);
    // Commands spread over the window never count as a flood.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(q.Cmd("version").substr(0, 8), "version=") << i;
        std::this_thread::sleep_for(700ms);
    }
}

#ifdef WENDMOOR_PATH
// Thirty guests of the kicked channel group join at once: the bot, pacing to its default limit,
// kicks every one of them without the simulator ever seeing a flood.
TEST(Ts3SimFlood, PacedBotKicksABurstWithoutFlooding) {
    Sim sim(FloodArgs({"--groups", "8", "--burst", "30", "--max-clients", "40"}));
    ASSERT_GT(sim.port(), 0);
    const fs::path Dir = fs::temp_directory_path() / ("ts3sim-flood-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    const fs::path Exe = Dir / "wendmoor";
    fs::copy_file(WENDMOOR_PATH, Exe, fs::copy_options::overwrite_existing);
    {
        std::ofstream Ini(Dir / "wendmoor.ini");
        Ini << "[Settings]\nHost=127.0.0.1\nPort=" << sim.port()
            << "\nPass=secret\nChannelGroup=8\nSleep=100\n";
    }
    fs::permissions(Dir / "wendmoor.ini", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path Log = Dir / "out.txt";
    const pid_t Bot = fork();
    if (Bot == 0) {
        const int Fd = ::open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(Fd, STDOUT_FILENO);
        dup2(Fd, STDERR_FILENO);
        execl(Exe.c_str(), "wendmoor", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Watches the client list until no guest of group 8 is left (the protected one stays).
    QueryConn q(sim.port());
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("use sid=1"), kOk);
    std::size_t Left = 0;
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    do {
        std::this_thread::sleep_for(1000ms);
        Left = 0;
        for (const Entry& E : ParseData(q.Cmd("clientlist -groups")))
            Left += Value(E, "client_channel_group_id") == "8" && Value(E, "client_type") == "0";
    } while (Left > 1 && std::chrono::steady_clock::now() < Deadline);
    kill(Bot, SIGTERM);
    int Status = 0;
    waitpid(Bot, &Status, 0);
    std::ifstream In(Log);
    const std::string Output((std::istreambuf_iterator<char>(In)),
                             std::istreambuf_iterator<char>());
    fs::remove_all(Dir);
    EXPECT_LE(Left, 1u) << Output;
    // A refusal for flooding would show as the error's text on the bot's console.
    EXPECT_EQ(Output.find("Flooding"), std::string::npos) << Output;
    EXPECT_EQ(Output.find("524"), std::string::npos) << Output;
    EXPECT_GE(std::count(Output.begin(), Output.end(), '\n'), 30) << Output;
}
#endif

}  // namespace
