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

// A command beyond the limit is refused with the time to wait, and the connection stays: several
// refusals in a row, then the same connection goes on once the window has room. A connection
// that keeps on sending a whole limit's worth while told to wait gets its address banned: a new
// connection is greeted, told the ban and its time, and closed; after the ban it is welcome.
TEST(Ts3SimFlood, FloodingIsRefusedWithTheWaitAndOnlyFloodingOnBans) {
    Sim sim(FloodArgs({"--flood", "3/2", "--flood-ban", "2"}));
    ASSERT_GT(sim.port(), 0);
    const std::string refused =
        "error id=524 msg=client\\sis\\sflooding extra_msg=please\\swait\\s2\\sseconds\n\r";
    QueryConn q(sim.port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.Cmd("version").substr(0, 8), "version=") << i;
    EXPECT_EQ(q.Cmd("version"), refused);
    EXPECT_EQ(q.Cmd("whoami"), refused);
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(q.Cmd("version").substr(0, 8), "version=");  // the same connection, still open

    QueryConn flooder(sim.port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(flooder.Cmd("version").substr(0, 8), "version=") << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(flooder.Cmd("version"), refused) << i;
    EXPECT_TRUE(flooder.ClosedByServer());

    {
        QueryConn banned(sim.port());
        EXPECT_EQ(banned.greeting(), kGreeting);
        EXPECT_EQ(banned.ReadReply(),
                  "error id=3329 msg=connection\\sfailed,\\syou\\sare\\sbanned "
                  "extra_msg=you\\smay\\sretry\\sin\\s2\\sseconds\n\r");
        EXPECT_TRUE(banned.ClosedByServer());
    }
    std::this_thread::sleep_for(2100ms);
    QueryConn welcome(sim.port());
    EXPECT_EQ(welcome.greeting(), kGreeting);
    // Commands spread over the window never count as a flood.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(welcome.Cmd("version").substr(0, 8), "version=") << i;
        std::this_thread::sleep_for(700ms);
    }
}

// instanceinfo reports the limit in force, so that a client pacing to it (PaceToServerLimit) paces
// to the right one.
TEST(Ts3SimFlood, InstanceInfoReportsTheLimitInForce) {
    Sim sim(FloodArgs({"--flood", "4/5", "--flood-ban", "77"}));
    QueryConn q(sim.port());
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    const Entry info = SingleEntry(q.Cmd("instanceinfo"));
    EXPECT_EQ(Value(info, "serverinstance_serverquery_flood_commands"), "4");
    EXPECT_EQ(Value(info, "serverinstance_serverquery_flood_time"), "5");
    EXPECT_EQ(Value(info, "serverinstance_serverquery_ban_time"), "77");
}

#ifdef WENDMOOR_PATH
// Thirty guests of the kicked channel group join at once: the bot, pacing to its default limit,
// kicks every one of them without the simulator ever seeing a flood. Kicked from their channel,
// they stay online in the default channel with the default channel group 8; those that joined
// the default channel itself keep group 7 there, and are kicked again on every poll.
TEST(Ts3SimFlood, PacedBotKicksABurstWithoutFlooding) {
    Sim sim(FloodArgs({"--groups", "7", "--burst", "30", "--max-clients", "40"}));
    ASSERT_GT(sim.port(), 0);
    const fs::path Dir = fs::temp_directory_path() / ("ts3sim-flood-" + std::to_string(getpid()));
    fs::create_directories(Dir);
    const fs::path Exe = Dir / "wendmoor";
    fs::copy_file(WENDMOOR_PATH, Exe, fs::copy_options::overwrite_existing);
    {
        std::ofstream Ini(Dir / "wendmoor.ini");
        Ini << "[Settings]\nHost=127.0.0.1\nPort=" << sim.port()
            << "\nPass=secret\nChannelGroup=7\nSleep=100\n";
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
    // Watches the client list until no guest of group 7 is left outside the default channel
    // (the protected one stays).
    QueryConn q(sim.port());
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("use sid=1"), kOk);
    std::size_t Left = 0;
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    do {
        std::this_thread::sleep_for(1000ms);
        Left = 0;
        for (const Entry& E : ParseData(q.Cmd("clientlist -groups")))
            Left += Value(E, "client_channel_group_id") == "7" && Value(E, "client_type") == "0" &&
                    (Value(E, "cid") != "1" || Value(E, "clid") == "1");
    } while (Left > 1 && std::chrono::steady_clock::now() < Deadline);
    kill(Bot, SIGTERM);
    int Status = 0;
    waitpid(Bot, &Status, 0);
    std::ifstream In(Log);
    const std::string Output((std::istreambuf_iterator<char>(In)),
                             std::istreambuf_iterator<char>());
    fs::remove_all(Dir);
    EXPECT_LE(Left, 1u) << Output;
    // A refusal for flooding would show as the error's text on the bot's console (its code
    // only as the error's code: a bare "524" may be part of a port the bot names).
    EXPECT_EQ(Output.find("Flooding"), std::string::npos) << Output;
    EXPECT_EQ(Output.find("Fehlercode: 524"), std::string::npos) << Output;
    EXPECT_GE(std::count(Output.begin(), Output.end(), '\n'), 30) << Output;
}
#endif

}  // namespace
