// Traffic log: secret masking in both directions, state across cut chunks, file creation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "helper_system.h"
#include "query/errors.h"
#include "query/traffic_log.h"

namespace KestrunTS3A {
namespace {

using namespace std::string_literals;

std::string MaskAll(std::string_view In) {
    TSecretMasker Masker;
    std::string Out;
    Masker.Feed(In, Out);
    Masker.Flush(Out);
    return Out;
}

struct TMaskCase {
    std::string In;
    std::string Expected;
};

TEST(SecretMasker, MasksSecretValuesAndPassesEverythingElse) {
    const std::vector<TMaskCase> Cases = {
        {"login client_login_name=serveradmin client_login_password=se\\scret\n\r",
         "login client_login_name=serveradmin client_login_password=***\n\r"},
        {"client_login_password=+abc/12\n\rerror id=0 msg=ok\n\r",
         "client_login_password=***\n\rerror id=0 msg=ok\n\r"},
        {"token=abc|token=def", "token=***|token=***"},
        {"cmd virtualserver_password=a channel_password=b pw=c pw_clear=d cpw=e tcpw=f ftkey=g\n\r",
         "cmd virtualserver_password=*** channel_password=*** pw=*** pw_clear=*** cpw=*** "
         "tcpw=*** ftkey=***\n\r"},
        // Only the exact key counts.
        {"tokenid1=5 xpw=1 PW=2 Token=3 pw_=4 pwclear=5",
         "tokenid1=5 xpw=1 PW=2 Token=3 pw_=4 pwclear=5"},
        // The key is the text before the first "="; later ones belong to the value.
        {"msg=pw=1 =pw=2", "msg=pw=1 =pw=2"},
        {"pw=a=b|c=d", "pw=***|c=d"},
        // Empty secret values are masked too; the mask stands in for the whole value.
        {"pw= cpw=|token=\n\r", "pw=*** cpw=***|token=***\n\r"},
        {"channeledit pw=", "channeledit pw=***"},
        // An item starts after every separator, also a lone LF or CR and runs of separators.
        {"a\npw=1\rpw=2  ||pw=3", "a\npw=***\rpw=***  ||pw=***"},
        // A secret key without "=" is just a word.
        {"login pw token\n\r", "login pw token\n\r"},
        // Keys longer than any secret key, also those starting like one.
        {"virtualserver_password_=1 client_login_passwordX=2 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaatoken=3",
         "virtualserver_password_=1 client_login_passwordX=2 "
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaatoken=3"},
        // Arbitrary bytes pass unchanged, and are dropped inside a secret value.
        {"msg=\x00\xff\xc3\xa4 pw=\x00\xff\n\r"s, "msg=\x00\xff\xc3\xa4 pw=***\n\r"s},
    };
    for (const TMaskCase& Case : Cases) EXPECT_EQ(MaskAll(Case.In), Case.Expected) << Case.In;
}

TEST(SecretMasker, SameResultWhereverTheStreamIsCut) {
    const std::string In =
        "login client_login_name=serveradmin client_login_password=se\\scret\n\r"
        "error id=0 msg=ok\n\r"
        "token=abc|token=def|tokenid1=5 virtualserver_password=x msg=pw=1\n\r"
        "=pw=1 pw= cpw=\rvirtualserver_password_=zz a\npw_clear=\x00\xff end"s;
    const std::string Expected =
        "login client_login_name=serveradmin client_login_password=***\n\r"
        "error id=0 msg=ok\n\r"
        "token=***|token=***|tokenid1=5 virtualserver_password=*** msg=pw=1\n\r"
        "=pw=1 pw=*** cpw=***\rvirtualserver_password_=zz a\npw_clear=*** end";
    ASSERT_EQ(MaskAll(In), Expected);

    // Every pair of cut points (three chunks, some possibly empty).
    for (std::size_t I = 0; I <= In.size(); ++I) {
        for (std::size_t J = I; J <= In.size(); ++J) {
            TSecretMasker Masker;
            std::string Out;
            Masker.Feed(std::string_view(In).substr(0, I), Out);
            Masker.Feed(std::string_view(In).substr(I, J - I), Out);
            Masker.Feed(std::string_view(In).substr(J), Out);
            Masker.Flush(Out);
            ASSERT_EQ(Out, Expected) << "cut at " << I << " and " << J;
        }
    }

    TSecretMasker Masker;
    std::string Out;
    for (char C : In) Masker.Feed(std::string_view(&C, 1), Out);
    Masker.Flush(Out);
    EXPECT_EQ(Out, Expected);
}

TEST(SecretMasker, KeyBytesAreNotHeldBackAndFlushStartsANewStream) {
    TSecretMasker Masker;
    std::string Out;
    Masker.Feed("login client_login_passw", Out);
    EXPECT_EQ(Out, "login client_login_passw");
    Masker.Feed("ord=sec", Out);
    EXPECT_EQ(Out, "login client_login_password=***");
    Masker.Flush(Out);
    EXPECT_EQ(Out, "login client_login_password=***");
    // After Flush the next byte starts an item again, not a continued secret value.
    Masker.Feed("pw=1", Out);
    EXPECT_EQ(Out, "login client_login_password=***pw=***");
}

class TrafficLogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("kts3_log_" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(std::filesystem::create_directory(FDir)) << FDir;
        FPath = (FDir / "KestrunTS3.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Content() const {
        std::ifstream In(FPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }
    bool OwnerOnly() const { return Testing::System::OwnerOnly(FPath); }
    // Where the system keeps no rights to look at, the rest of a test still runs and the test
    // then reports itself skipped, with the reason.
    void ExpectOwnerOnly() const {
        if (FRightsUnkept.empty()) {
            EXPECT_TRUE(OwnerOnly());
        }
    }
    void SkipIfRightsUnkept() const {
        if (!FRightsUnkept.empty()) {
            GTEST_SKIP() << FRightsUnkept;
        }
    }
    void WriteOldFile(const std::string& Text, int Round) const {
        std::ofstream(FPath, std::ios::binary) << Text;
        Testing::System::OpenToEveryone(FPath, Round);
        if (FRightsUnkept.empty()) {
            ASSERT_FALSE(OwnerOnly());
        }
    }

    std::filesystem::path FDir;
    std::string FPath;
    const std::string FRightsUnkept = Testing::System::FileRightsUnkept();
};

TEST_F(TrafficLogFile, LogsBothDirectionsMaskedWithOwnerOnlyRights) {
    {
        std::optional<Testing::System::TOpenDefaults> Open;
        Open.emplace();  // the rights must not depend on the caller's umask
        TTrafficLog Log(FPath);
        Open.reset();
        ExpectOwnerOnly();
        Log.Sent("login client_login_name=serveradmin client_login_password=se\\scret\n\r");
        Log.Received("client_login_password=+a");
        Log.Received("bc/12\n\rerror id=0 msg=ok\n\r");
        // Written straight through: visible before the log is closed.
        EXPECT_EQ(Content(),
                  "login client_login_name=serveradmin client_login_password=***\n\r"
                  "client_login_password=***\n\rerror id=0 msg=ok\n\r");
    }
    ExpectOwnerOnly();
    SkipIfRightsUnkept();
}

TEST_F(TrafficLogFile, ReplacesAnOldFileAndNarrowsItsRights) {
    for (int Round : {0, 1}) {
        WriteOldFile("old content that must go away\n\r", Round);
        {
            TTrafficLog Log(FPath);
            ExpectOwnerOnly();
            Log.Sent("version\n\r");
        }
        EXPECT_EQ(Content(), "version\n\r");
    }
    SkipIfRightsUnkept();
}

TEST_F(TrafficLogFile, DirectionsKeepSeparateMaskerStates) {
    {
        TTrafficLog Log(FPath);
        // A sent value still open when a reply chunk arrives: the chunk is not part of it.
        Log.Sent("login client_login_password=ab");
        Log.Received("error id=0 msg=ok\n\r");
        Log.Sent("cd\n\r");
        // A received key cut by a sent command: still recognised, and the bytes keep their order.
        Log.Received("tok");
        Log.Sent("pw=1\n\r");
        Log.Received("en=abc\n\r");
    }
    EXPECT_EQ(Content(),
              "login client_login_password=***error id=0 msg=ok\n\r\n\r"
              "tokpw=***\n\ren=***\n\r");
}

TEST_F(TrafficLogFile, FailureToCreateThrowsWithPathAndReason) {
    const std::string Missing = (FDir / "no_such_dir" / "KestrunTS3.log").string();
    try {
        TTrafficLog Log(Missing);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        const std::string What = E.what();
        EXPECT_NE(What.find(Missing), std::string::npos) << What;
        EXPECT_NE(What.find(Testing::System::MissingFolderReason()), std::string::npos) << What;
    }
    EXPECT_THROW(TTrafficLog Log(FDir.string()), Exception);  // a directory is no log file
}

TEST(TrafficLogPath, DefaultPathLiesNextToTheRunningExecutable) {
    const std::filesystem::path Path = TTrafficLog::DefaultPath();
    EXPECT_TRUE(Path.is_absolute()) << Path;
    EXPECT_EQ(Path.filename(), "KestrunTS3.log");
    const std::filesystem::path Exe = Testing::System::ExecutablePath();
    EXPECT_EQ(Exe.stem(), "test_traffic_log");
    EXPECT_TRUE(std::filesystem::equivalent(Path.parent_path() / Exe.filename(), Exe)) << Path;
}

}  // namespace
}  // namespace KestrunTS3A
