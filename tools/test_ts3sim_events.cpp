// Events of the simulator: who receives which line, in the server's format, and the library's
// session receiving them end to end.
#include <algorithm>
#include <string>
#include <vector>

#include "query/events.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;

constexpr const char* kBadChannel = "error id=768 msg=invalid\\schannelID\n\r";

std::vector<std::string> MidReplyArgs() {
    std::vector<std::string> args = DeterministicArgs();
    args.push_back("--join-mid-reply");
    return args;
}

TEST_F(Ts3SimTest, RegistrationsAreCheckedAndNeedASelectedServer) {
    auto q = Admin();
    const struct {
        const char* request;
        std::string reply;
    } cases[] = {
        {"servernotifyregister event=server", kOk},
        {"servernotifyregister event=channel id=0", kOk},
        {"servernotifyregister event=channel id=3", kOk},
        {"servernotifyregister event=textserver", kOk},
        {"servernotifyregister event=textchannel", kOk},
        {"servernotifyregister event=textprivate", kOk},
        {"servernotifyregister event=tokenused", kOk},
        {"servernotifyregister event=channel", kBadParam},
        {"servernotifyregister event=channel id=99", kBadChannel},
        {"servernotifyregister event=everything", kBadParam},
        {"servernotifyregister", kBadParam},
        {"servernotifyunregister", kOk},
    };
    for (const auto& c : cases) EXPECT_EQ(q->Cmd(c.request), c.reply) << c.request;

    QueryConn fresh(sim_.port());
    EXPECT_EQ(fresh.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(fresh.Cmd("servernotifyregister event=server"),
              "error id=1024 msg=invalid\\sserverID\n\r");
}

// A join, a move by another client, a kick from the channel and one from the server, a leave and
// a move on the client's own: a connection registered for the server and for every channel gets
// each of these client events twice, identical and back to back, as from a server; one
// registration gets them once. Keys in the server's order, empty values as bare keys.
TEST_F(Ts3SimTest, ClientEventsReachTheConnectionsRegisteredForThem) {
    auto both = Admin();      // clid 5
    auto channel3 = Admin();  // clid 6
    auto server = Admin();    // clid 7
    auto actor = Admin();     // clid 8
    auto none = Admin();      // clid 9
    ASSERT_EQ(both->Cmd("servernotifyregister event=server"), kOk);
    ASSERT_EQ(both->Cmd("servernotifyregister event=channel id=0"), kOk);
    ASSERT_EQ(channel3->Cmd("servernotifyregister event=channel id=3"), kOk);
    ASSERT_EQ(server->Cmd("servernotifyregister event=server"), kOk);

    EXPECT_EQ(actor->Cmd("sim_join client_nickname=Neu\\sling cid=2 cgid=8"),
              std::string("clid=10\n\r") + kOk);
    EXPECT_EQ(actor->Cmd("clientmove clid=10 cid=3"), kOk);
    EXPECT_EQ(actor->Cmd("clientkick clid=10 reasonid=4 reasonmsg=raus\\s/\\sweg"), kOk);
    EXPECT_EQ(actor->Cmd("clientkick clid=10 reasonid=5"), kOk);
    EXPECT_EQ(actor->Cmd("sim_join"), std::string("clid=11\n\r") + kOk);
    EXPECT_EQ(actor->Cmd("sim_leave clid=11"), kOk);
    EXPECT_EQ(actor->Cmd("sim_move clid=4 cid=1 cgid=5"), kOk);
    EXPECT_EQ(actor->Cmd("setclientchannelgroup cgid=6 cid=1 cldbid=13"), kOk);

    const std::string invoker =
        "invokerid=8 invokername=" + actor->SelfNick() + " invokeruid=serveradmin";
    const std::string enter =
        "notifycliententerview cfid=0 ctid=2 reasonid=0 clid=10 "
        "client_unique_identifier=7PLqsyMVjeS9fwSWn7HG7GiWTak= client_nickname=Neu\\sling "
        "client_input_muted=1 client_output_muted=1 client_outputonly_muted=0 "
        "client_input_hardware=1 client_output_hardware=1 client_meta_data client_is_recording=0 "
        "client_database_id=14 client_channel_group_id=8 client_servergroups=7 client_away=1 "
        "client_away_message=bin\\sgleich\\szurück client_type=0 client_flag_avatar "
        "client_talk_power=75 client_talk_request=0 client_talk_request_msg client_description "
        "client_is_talker=0 client_is_priority_speaker=0 client_unread_messages=0 "
        "client_nickname_phonetic client_needed_serverquery_view_power=75 client_icon_id=0 "
        "client_is_channel_commander=0 client_country=AT "
        "client_channel_group_inherited_channel_id=2 client_badges=overwolf=1\n\r";
    const std::string moved = "notifyclientmoved ctid=3 reasonid=1 " + invoker + " clid=10\n\r";
    const std::string channel_kick = "notifyclientmoved ctid=1 reasonid=4 " + invoker +
                                     " reasonmsg=raus\\s\\/\\sweg clid=10\n\r";
    const std::string server_kick =
        "notifyclientleftview cfid=1 ctid=0 reasonid=5 " + invoker + " reasonmsg clid=10\n\r";
    const std::string moved4 = "notifyclientmoved ctid=1 reasonid=0 clid=4\n\r";

    // The second join has a made-up name: take its line from what arrived.
    const std::string seen = server->Pending(300ms);
    const std::string head = enter + moved + channel_kick + server_kick;
    ASSERT_EQ(seen.substr(0, head.size()), head);
    const std::size_t enter11_end = seen.find("\n\r", head.size()) + 2;
    const std::string enter11 = seen.substr(head.size(), enter11_end - head.size());
    EXPECT_EQ(enter11.rfind("notifycliententerview cfid=0 ctid=", 0), 0u) << enter11;
    EXPECT_NE(enter11.find(" clid=11 client_unique_identifier="), std::string::npos);
    EXPECT_NE(enter11.find(" client_nickname=Neuling\\s"), std::string::npos);
    const std::string left11 = enter11.substr(enter11.find("ctid=") + 5, 1);
    const std::string leave11 =
        "notifyclientleftview cfid=" + left11 + " ctid=0 reasonid=8 reasonmsg clid=11\n\r";
    // The channel group given after the move reaches no query client as an event.
    EXPECT_EQ(seen, head + enter11 + leave11 + moved4);

    auto twice = [](const std::string& line) { return line + line; };
    EXPECT_EQ(both->Pending(100ms), twice(enter) + twice(moved) + twice(channel_kick) +
                                        twice(server_kick) + twice(enter11) + twice(leave11) +
                                        twice(moved4));
    // Channel 3 saw the move in, the kick out of it and the move of client 4 out of it.
    EXPECT_EQ(channel3->Pending(100ms), moved + channel_kick + moved4);
    EXPECT_EQ(none->Pending(100ms), "");
    EXPECT_EQ(actor->Pending(100ms), "");
}

// A kick from the channel leaves the member online, in the default channel, with the channel
// group it holds there; a kick from the server removes it.
TEST_F(Ts3SimTest, KickFromTheChannelKeepsTheMemberOnlineInTheDefaultChannel) {
    auto q = Admin();
    // Besucher 2 (clid 4, dbid 13) is in AFK with channel group 7, and holds group 6 in Lobby.
    ASSERT_EQ(q->Cmd("setclientchannelgroup cgid=6 cid=1 cldbid=13"), kOk);
    EXPECT_EQ(q->Cmd("clientkick clid=4|clid=2 reasonid=4"), kOk);
    const std::vector<Entry> listed = ParseData(q->Cmd("clientlist -groups"));
    ASSERT_EQ(listed.size(), 5u);
    const Entry& kicked = listed[3];
    EXPECT_EQ(Value(kicked, "clid"), "4");
    EXPECT_EQ(Value(kicked, "cid"), "1");
    EXPECT_EQ(Value(kicked, "client_channel_group_id"), "6");
    // Gast 1 was in Lobby already and stays there with the default channel group.
    EXPECT_EQ(Value(listed[1], "cid"), "1");
    EXPECT_EQ(Value(listed[1], "client_channel_group_id"), "8");
    // The group it left is kept for AFK, where it holds it on coming back.
    EXPECT_EQ(q->Cmd("channelgroupclientlist cldbid=13"),
              "cid=1 cldbid=13 cgid=6|cid=3 cldbid=13 cgid=7\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("clientinfo clid=4").substr(0, 6), "cid=1 ");

    EXPECT_EQ(q->Cmd("clientkick clid=4 reasonid=5"), kOk);
    EXPECT_EQ(q->Cmd("clientinfo clid=4"), "error id=512 msg=invalid\\sclientID\n\r");
}

// A channel group change in the client's channel reaches no query client as an event, as on a
// server: the next client list shows it.
TEST_F(Ts3SimTest, ChannelGroupChangeIsSeenOnlyInTheNextList) {
    auto watcher = Admin();
    auto actor = Admin();
    ASSERT_EQ(watcher->Cmd("servernotifyregister event=server"), kOk);
    ASSERT_EQ(watcher->Cmd("servernotifyregister event=channel id=0"), kOk);
    // Jürgen (clid 3, dbid 12) is in channel 2; a group for channel 1 waits until he goes there.
    EXPECT_EQ(actor->Cmd("setclientchannelgroup cgid=5 cid=1 cldbid=12"), kOk);
    EXPECT_EQ(actor->Cmd("setclientchannelgroup cgid=5 cid=2 cldbid=12"), kOk);
    EXPECT_EQ(watcher->Pending(200ms), "");
    EXPECT_EQ(Value(ParseData(watcher->Cmd("clientlist -groups"))[2], "client_channel_group_id"),
              "5");
}

// A move takes the channel group the client holds in the channel it enters, by clientmove and
// sim_move alike; the event does not say which.
TEST_F(Ts3SimTest, AMoveTakesTheGroupHeldInTheChannelEntered) {
    auto q = Admin();
    // Besucher 2 (clid 4, dbid 13) has group 7 in AFK, its channel, and gets 5 in Talk.
    ASSERT_EQ(q->Cmd("setclientchannelgroup cgid=5 cid=2 cldbid=13"), kOk);
    auto group_of_4 = [&] {
        return Value(ParseData(q->Cmd("clientlist -groups"))[3], "client_channel_group_id");
    };
    const struct {
        const char* move;
        const char* group;
    } steps[] = {
        {"clientmove clid=4 cid=2 cpw=talk", "5"},
        {"sim_move clid=4 cid=1", "8"},
        {"sim_move clid=4 cid=3", "7"},
        {"sim_move clid=4 cid=1 cgid=6", "6"},
        {"clientmove clid=4 cid=2 cpw=talk", "5"},
        {"clientmove clid=4 cid=1", "6"},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(q->Cmd(step.move), kOk) << step.move;
        EXPECT_EQ(group_of_4(), step.group) << step.move;
    }
}

// Channel changes go once to the channel registrations that cover the channel, server edits
// once to the server registrations, each with the invoker; what a client changes of itself
// reaches nobody.
TEST_F(Ts3SimTest, ChannelAndServerChangesReachTheirRegistrations) {
    auto channels = Admin();  // clid 5
    auto server = Admin();    // clid 6
    auto channel3 = Admin();  // clid 7
    auto actor = Admin();     // clid 8
    ASSERT_EQ(channels->Cmd("servernotifyregister event=channel id=0"), kOk);
    ASSERT_EQ(server->Cmd("servernotifyregister event=server"), kOk);
    ASSERT_EQ(channel3->Cmd("servernotifyregister event=channel id=3"), kOk);

    const std::string invoker =
        "invokerid=8 invokername=" + actor->SelfNick() + " invokeruid=serveradmin";
    EXPECT_EQ(actor->Cmd("channelcreate channel_name=Neu channel_topic=Hallo\\sdu"),
              "cid=4\n\r" + std::string(kOk));
    EXPECT_EQ(actor->Cmd("channelcreate channel_name=Unter cpid=4 channel_flag_permanent=1"),
              "cid=5\n\r" + std::string(kOk));
    EXPECT_EQ(actor->Cmd("channeledit cid=4 channel_name=Neuer channel_password=pw "
                         "channel_description=x channel_maxclients=5"),
              kOk);
    EXPECT_EQ(actor->Cmd("channeledit cid=4 channel_order=1"), kOk);
    EXPECT_EQ(actor->Cmd("channeledit cid=4 channel_topic=Hallo\\sdu"), kOk);  // no change
    EXPECT_EQ(actor->Cmd("channelmove cid=4 cpid=3"), kOk);
    EXPECT_EQ(actor->Cmd("clientmove clid=2 cid=5"), kOk);
    EXPECT_EQ(actor->Cmd("sim_update clid=2 client_nickname=Anders client_away=1"), kOk);
    EXPECT_EQ(actor->Cmd("channeldelete cid=4 force=1"), kOk);
    EXPECT_EQ(actor->Cmd("serveredit virtualserver_name=Neu virtualserver_welcomemessage=Hi"), kOk);
    EXPECT_EQ(actor->Cmd("serveredit virtualserver_maxclients=30"), kOk);

    const std::string created4 =
        "notifychannelcreated cid=4 cpid=0 channel_name=Neu channel_topic=Hallo\\sdu "
        "channel_codec=4 channel_codec_quality=6 channel_maxclients=-1 "
        "channel_maxfamilyclients=-1 channel_order=3 channel_flag_permanent=0 "
        "channel_flag_semi_permanent=0 channel_flag_default=0 channel_flag_password=0 "
        "channel_codec_latency_factor=1 channel_codec_is_unencrypted=1 channel_delete_delay=0 "
        "channel_flag_maxclients_unlimited=1 channel_flag_maxfamilyclients_unlimited=1 "
        "channel_flag_maxfamilyclients_inherited=0 channel_needed_talk_power=0 "
        "channel_name_phonetic channel_icon_id=0 channel_flag_private=0 " +
        invoker + "\n\r";
    const std::string created5 =
        "notifychannelcreated cid=5 cpid=4 channel_name=Unter channel_topic channel_codec=4 "
        "channel_codec_quality=6 channel_maxclients=-1 channel_maxfamilyclients=-1 "
        "channel_order=0 channel_flag_permanent=1 channel_flag_semi_permanent=0 "
        "channel_flag_default=0 channel_flag_password=0 channel_codec_latency_factor=1 "
        "channel_codec_is_unencrypted=1 channel_delete_delay=0 "
        "channel_flag_maxclients_unlimited=1 channel_flag_maxfamilyclients_unlimited=1 "
        "channel_flag_maxfamilyclients_inherited=0 channel_needed_talk_power=0 "
        "channel_name_phonetic channel_icon_id=0 channel_flag_private=0 " +
        invoker + "\n\r";
    const std::string edited = "notifychanneledited cid=4 reasonid=10 " + invoker +
                               " channel_name=Neuer channel_maxclients=5 "
                               "channel_flag_password=1 channel_flag_maxclients_unlimited=0\n\r"
                               "notifychanneldescriptionchanged cid=4\n\r";
    const std::string ordered =
        "notifychanneledited cid=4 reasonid=10 " + invoker + " channel_order=1\n\r";
    const std::string moved =
        "notifychannelmoved cid=4 cpid=3 order=0 reasonid=1 " + invoker + "\n\r";
    const std::string client_moved =
        "notifyclientmoved ctid=5 reasonid=1 " + invoker + " clid=2\n\r";
    const std::string put_out =
        "notifyclientmoved ctid=1 reasonid=4 " + invoker + " reasonmsg clid=2\n\r";
    const std::string deleted = "notifychanneldeleted " + invoker + " cid=5\n\r" +
                                "notifychanneldeleted " + invoker + " cid=4\n\r";
    EXPECT_EQ(channels->Pending(300ms),
              created4 + created5 + edited + ordered + moved + client_moved + put_out + deleted);
    // Channel 3 hears of what happens to its sub-channel, and of nothing before it was there.
    EXPECT_EQ(channel3->Pending(10ms), moved + deleted.substr(deleted.find("notify", 1)));
    EXPECT_EQ(server->Pending(10ms), client_moved + put_out + "notifyserveredited reasonid=10 " +
                                         invoker + " virtualserver_name=Neu\n\r");
    // The client that was put out holds the default group in the default channel.
    const Entry listed = ParseData(actor->Cmd("clientlist -groups -away"))[1];
    EXPECT_EQ(Value(listed, "cid"), "1");
    EXPECT_EQ(Value(listed, "client_nickname"), "Anders");
    EXPECT_EQ(Value(listed, "client_away"), "1");
}

// A server gives a newcomer the id of a client that left; sim_join asks for one that is free.
TEST_F(Ts3SimTest, SimJoinReusesAFreeClientId) {
    auto q = Admin();  // clid 5
    EXPECT_EQ(q->Cmd("sim_leave clid=3"), kOk);
    EXPECT_EQ(q->Cmd("sim_join clid=4"), kBadParam);  // taken
    EXPECT_EQ(q->Cmd("sim_join clid=0"), kBadParam);
    EXPECT_EQ(q->Cmd("sim_join clid=3 client_nickname=Wieder cid=2"),
              "clid=3\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("sim_join clid=9 client_nickname=Weiter"), "clid=9\n\r" + std::string(kOk));
    EXPECT_EQ(q->Cmd("sim_join client_nickname=Danach"), "clid=10\n\r" + std::string(kOk));
    const Entry again = ParseData(q->Cmd("clientlist -uid"))[2];
    EXPECT_EQ(Value(again, "clid"), "3");
    EXPECT_EQ(Value(again, "client_nickname"), "Wieder");
    EXPECT_NE(Value(again, "client_database_id"), "12");  // a new identity
    EXPECT_EQ(q->Cmd("sim_update clid=5 client_away=1"), "error id=512 msg=invalid\\sclientID\n\r");
    EXPECT_EQ(q->Cmd("sim_update clid=3 client_nickname=Gast\\s1"),
              "error id=513 msg=nickname\\sis\\salready\\sin\\suse\n\r");
}

TEST_F(Ts3SimTest, TextMessagesAndUsedKeysReachTheirReceivers) {
    auto watcher = Admin();    // clid 5
    auto actor = Admin();      // clid 6
    auto elsewhere = Admin();  // clid 7, moved to channel 3 below
    for (const char* e : {"textserver", "textchannel", "textprivate", "tokenused"}) {
        ASSERT_EQ(watcher->Cmd(std::string("servernotifyregister event=") + e), kOk);
        ASSERT_EQ(actor->Cmd(std::string("servernotifyregister event=") + e), kOk);
    }
    ASSERT_EQ(elsewhere->Cmd("servernotifyregister event=textchannel"), kOk);
    ASSERT_EQ(actor->Cmd("clientmove clid=7 cid=3"), kOk);

    EXPECT_EQ(actor->Cmd("sendtextmessage targetmode=3 target=1 msg=Hallo\\sServer\\p/"), kOk);
    EXPECT_EQ(actor->Cmd("sendtextmessage targetmode=2 target=1 msg=Kanal"), kOk);
    EXPECT_EQ(actor->Cmd("sendtextmessage targetmode=1 target=5 msg=nur\\sdu"), kOk);
    EXPECT_EQ(actor->Cmd("sendtextmessage targetmode=1 target=7 msg=nicht\\sdu"), kOk);
    const std::string token = UnescapeValue(Value(
        SingleEntry(actor->Cmd("privilegekeyadd tokentype=0 tokenid1=9 tokenid2=0")), "token"));
    EXPECT_EQ(actor->Cmd("privilegekeyuse token=" + token), kOk);

    const std::string invoker =
        " invokerid=6 invokername=" + actor->SelfNick() + " invokeruid=serveradmin\n\r";
    EXPECT_EQ(watcher->Pending(300ms),
              "notifytextmessage targetmode=3 msg=Hallo\\sServer\\p\\/" + invoker +
                  "notifytextmessage targetmode=2 msg=Kanal" + invoker +
                  "notifytextmessage targetmode=1 msg=nur\\sdu target=5" + invoker +
                  "notifytokenused clid=6 cldbid=1 cluid=serveradmin token=" + token +
                  " tokencustomset token1=9 token2=0\n\r");
    // The sender does not hear its own messages, but sees the key it used itself.
    EXPECT_EQ(actor->Pending(100ms), "notifytokenused clid=6 cldbid=1 cluid=serveradmin token=" +
                                         token + " tokencustomset token1=9 token2=0\n\r");
    EXPECT_EQ(elsewhere->Pending(100ms), "");
}

TEST_F(Ts3SimTest, UnregisterAndLogoutEndTheEvents) {
    auto a = Admin();
    auto b = Admin();
    auto actor = Admin();
    ASSERT_EQ(a->Cmd("servernotifyregister event=server"), kOk);
    ASSERT_EQ(b->Cmd("servernotifyregister event=server"), kOk);
    EXPECT_EQ(a->Cmd("servernotifyunregister"), kOk);
    EXPECT_EQ(b->Cmd("logout"), kOk);
    EXPECT_EQ(b->Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(b->Cmd("use sid=1"), kOk);
    EXPECT_EQ(actor->Cmd("sim_join").substr(0, 5), "clid=");
    EXPECT_EQ(a->Pending(200ms), "");
    EXPECT_EQ(b->Pending(10ms), "");
}

TEST(Ts3SimEvents, SimulatorCommandsRefuseWhatCannotBe) {
    Sim sim(DeterministicArgs());
    QueryConn q(sim.port());
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("use sid=1"), kOk);
    const struct {
        const char* request;
        std::string reply;
    } cases[] = {
        {"sim_join client_nickname=Gast\\s1", kBadParam},  // taken
        {"sim_join cid=99", kBadChannel},
        {"sim_join cgid=0", kBadParam},
        {"sim_join cid=x", "error id=1540 msg=convert\\serror\n\r"},
        {"sim_leave clid=5", "error id=512 msg=invalid\\sclientID\n\r"},  // a query client
        {"sim_leave", kBadParam},
        {"sim_move clid=2 cid=99", kBadChannel},
        {"sim_move clid=2", kBadParam},
        {"sim_move clid=42 cid=1", "error id=512 msg=invalid\\sclientID\n\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(q.Cmd(c.request), c.reply) << c.request;
    EXPECT_EQ(q.Cmd("use sid=2 -virtual"), kOk);
    EXPECT_EQ(q.Cmd("sim_join"), "error id=1024 msg=invalid\\sserverID\n\r");
}

// With --join-mid-reply a client joins while a client list goes out: its event comes between
// the data line and the error line.
TEST(Ts3SimEvents, JoinMidReplyPutsTheEventBeforeTheErrorLine) {
    Sim sim(MidReplyArgs());
    QueryConn q(sim.port());
    EXPECT_EQ(q.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(q.Cmd("use sid=1"), kOk);
    EXPECT_EQ(q.Cmd("clientlist").find("notify"), std::string::npos);  // not registered yet
    EXPECT_EQ(q.Cmd("servernotifyregister event=server"), kOk);
    const std::string reply = q.Cmd("clientlist");
    const std::size_t data_end = reply.find("\n\r");
    ASSERT_NE(data_end, std::string::npos);
    const std::string data = reply.substr(0, data_end);
    const std::string rest = reply.substr(data_end + 2);
    EXPECT_EQ(data.find("clid=7 "), std::string::npos);  // the one that joined after the list
    EXPECT_EQ(rest.substr(0, 34), "notifycliententerview cfid=0 ctid=");
    ASSERT_GT(rest.size(), 19u);
    EXPECT_NE(rest.find(" clid=7 "), std::string::npos);
    EXPECT_EQ(rest.substr(rest.size() - 19), kOk);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\r'), 2) << rest;
    EXPECT_EQ(q.Cmd("version").find("notify"), std::string::npos);
}

// The library's session against the simulator: a reply with an event inside comes out whole,
// the event is delivered after the command, and WaitForEvents receives one with nothing sent.
TEST(Ts3SimEvents, LibrarySessionReceivesEventsBesideReplies) {
    using namespace KestrunTS3A;
    Sim sim(MidReplyArgs());
    ASSERT_GT(sim.port(), 0);
    TKestrunTS3 S(u"127.0.0.1", static_cast<std::uint16_t>(sim.port()));
    S.FPaceCommands = 0;  // no flood limit to keep to here
    S.Login(u"serveradmin", u"secret");
    S.UseByPort(9987);
    S.ServerNotifyRegister(TNotifyEvent::Server);
    std::vector<TEvent> Seen;
    S.SetEventHandler([&](const TEvent& E) { Seen.push_back(E); });

    TClientListResponse List;
    S.ClientList({.Groups = true}, List);
    EXPECT_EQ(List.clid, (Int64Array{1, 2, 3, 4, 5}));
    EXPECT_EQ(List.client_channel_group_id, (Int64Array{5, 8, 8, 7, 8}));
    ASSERT_EQ(Seen.size(), 1u);
    TClientEnterViewEvent Enter;
    ASSERT_TRUE(ReadEvent(Seen[0], Enter));
    EXPECT_EQ(Enter.clid, 6);
    EXPECT_EQ(Enter.client_away_message, u"");

    QueryConn actor(sim.port());
    EXPECT_EQ(actor.Cmd("login serveradmin secret"), kOk);
    EXPECT_EQ(actor.Cmd("use sid=1"), kOk);
    EXPECT_EQ(actor.Cmd("sim_leave clid=6 reasonmsg=bis\\smorgen"), kOk);
    EXPECT_EQ(S.WaitForEvents(3000), 1u);
    ASSERT_EQ(Seen.size(), 2u);
    TClientLeftViewEvent Left;
    ASSERT_TRUE(ReadEvent(Seen[1], Left));
    EXPECT_EQ(Left.clid, 6);
    EXPECT_EQ(Left.reasonid, 8);
    EXPECT_EQ(Left.reasonmsg, u"bis morgen");
}

}  // namespace
