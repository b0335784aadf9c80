// The live view against the loopback server: the first snapshot, events told with what they
// changed from, events held while a snapshot is taken, repeats, reused client ids, the resync,
// the channel tree, and the look at a moved client.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "live/live_view.h"
#include "loopback_server.h"
#include "query/session.h"

using namespace KestrunTS3A;
using KestrunTS3A::Testing::TLoopbackServer;
using namespace std::chrono_literals;

namespace {

// Every reply below ends with this status line, and every line here ends in "\n\r".
const std::string Ok = "error id=0 msg=ok\n\r";

// Passing a bool gives "0" or "1", which Channel uses for its flags; for example N(true) is "1".
std::string N(long long Value) {
    return std::to_string(Value);
}

// A client as the client list names it with -uid -away -groups -country.
struct TClient {
    // Group and Type default to channel group 8 and client type 0; Bot and Query pass type 1, the
    // rest are voice clients.
    TClient(int Clid, int Cid, int Dbid, std::string Nick, std::string Uid, int Group = 8,
            int Type = 0)
        : Clid(Clid),
          Cid(Cid),
          Dbid(Dbid),
          Nick(std::move(Nick)),
          Uid(std::move(Uid)),
          Group(Group),
          Type(Type) {}
    int Clid = 0;
    int Cid = 1;
    int Dbid = 0;
    std::string Nick;
    std::string Uid;
    int Group = 8;
    int Type = 0;
    // Away stays the string "0" or "1" as the server sends it; AnnaNow and Carla set it to "1" to
    // give a changed or announced away state.
    std::string Away = "0";
    // An empty AwayMessage is written as the bare key with no "=", the way the server sends an
    // empty value.
    std::string AwayMessage;
    std::string ServerGroups = "8";
    std::string Country = "DE";

    // Builds one clientlist record with no line end, so Clients can join several with "|"; the
    // inherited channel id is always the client's own Cid.
    std::string Entry() const {
        return "clid=" + N(Clid) + " cid=" + N(Cid) + " client_database_id=" + N(Dbid) +
               " client_nickname=" + Nick + " client_type=" + N(Type) +
               " client_unique_identifier=" + Uid + " client_away=" + Away +
               " client_away_message" + (AwayMessage.empty() ? "" : "=" + AwayMessage) +
               " client_servergroups=" + ServerGroups + " client_channel_group_id=" + N(Group) +
               " client_channel_group_inherited_channel_id=" + N(Cid) +
               " client_country=" + Country;
    }
    // The join as a server announces it.
    std::string Enter() const {
        // Unlike Entry this is a whole event line with its own "\n\r"; ctid carries Cid and cfid=0
        // marks a join from nowhere.
        return "notifycliententerview cfid=0 ctid=" + N(Cid) + " reasonid=0 clid=" + N(Clid) +
               " client_unique_identifier=" + Uid + " client_nickname=" + Nick +
               " client_input_muted=0 client_output_muted=0 client_outputonly_muted=0 "
               "client_input_hardware=1 client_output_hardware=1 client_meta_data "
               "client_is_recording=0 client_database_id=" +
               N(Dbid) + " client_channel_group_id=" + N(Group) +
               " client_servergroups=" + ServerGroups + " client_away=" + Away +
               " client_away_message" + (AwayMessage.empty() ? "" : "=" + AwayMessage) +
               " client_type=" + N(Type) +
               " client_flag_avatar client_talk_power=0 client_talk_request=0 "
               "client_talk_request_msg client_description client_is_talker=0 "
               "client_is_priority_speaker=0 client_unread_messages=0 client_nickname_phonetic "
               "client_needed_serverquery_view_power=75 client_icon_id=0 "
               "client_is_channel_commander=0 client_country=" +
               Country + " client_channel_group_inherited_channel_id=" + N(Cid) +
               " client_badges\n\r";
    }
};

// Anna sits in channel 1 and Bernd in channel 2, with distinct database and unique ids that the
// reused-id test relies on.
const TClient Anna{1, 1, 10, "Anna", "uidAnna="};
const TClient Bernd{2, 2, 11, "Bernd", "uidBernd="};
// Bot is client 9 and type 1, the same client that WhoAmI names, so it is the view's own client.
const TClient Bot{9, 1, 1, "bot", "serveradmin", 8, 1};

// Records are joined with "|" into one data line, then closed by Ok; an empty list gives only the
// line end and Ok.
std::string Clients(const std::vector<TClient>& List) {
    std::string Out;
    for (const TClient& C : List) Out += (Out.empty() ? "" : "|") + C.Entry();
    return Out + "\n\r" + Ok;
}

// channel_order is the cid of the sibling listed above, so 0 means first under its parent; the
// counts and limits are fixed since no test compares them.
std::string Channel(int Cid, int Pid, int Order, const std::string& Name, bool Default = false,
                    bool Password = false) {
    return "cid=" + N(Cid) + " pid=" + N(Pid) + " channel_order=" + N(Order) +
           " channel_name=" + Name + " channel_topic channel_flag_default=" + N(Default) +
           " channel_flag_password=" + N(Password) +
           " channel_flag_permanent=1 channel_flag_semi_permanent=0 channel_codec=4 "
           "channel_codec_quality=6 channel_needed_talk_power=0 channel_icon_id=0 "
           "total_clients_family=0 channel_maxclients=-1 channel_maxfamilyclients=-1 "
           "total_clients=0 channel_needed_subscribe_power=0";
}

// Three top-level channels ordered Lobby, Talk, AFK (orders 0, 1, 2), with Lobby the default.
const std::string ThreeChannels = Channel(1, 0, 0, "Lobby", true) + "|" + Channel(2, 0, 1, "Talk") +
                                  "|" + Channel(3, 0, 2, "AFK") + "\n\r" + Ok;

// Only the name varies, so a resync with another name gives exactly one server change.
std::string ServerInfo(const std::string& Name) {
    return "virtualserver_unique_identifier=x virtualserver_name=" + Name +
           " virtualserver_welcomemessage=Hallo virtualserver_maxclients=32 "
           "virtualserver_hostmessage virtualserver_default_server_group=8\n\r" +
           Ok;
}

// client_id=9 matches Bot; the first test expects OwnClientID() to read 9 from this reply.
const std::string WhoAmI =
    "virtualserver_status=online virtualserver_id=1 virtualserver_unique_identifier=x "
    "virtualserver_port=9987 client_id=9 client_channel_id=1 client_nickname=bot "
    "client_database_id=1 client_login_name=serveradmin client_unique_identifier=serveradmin "
    "client_origin_server_id=0\n\r" +
    Ok;

// The exact commands the first snapshot sends, in order; Start queues one reply for each in the
// same order.
const std::string StartLines =
    "servernotifyregister event=server\n\rservernotifyregister event=channel id=0\n\r"
    "whoami\n\rserverinfo\n\rchannellist -topic -flags -voice -limits -icon\n\r"
    "clientlist -uid -away -groups -country\n\r";
// A resync reads only the three lists again, with no registration and no whoami.
const std::string ResyncLines =
    "serverinfo\n\rchannellist -topic -flags -voice -limits -icon\n\r"
    "clientlist -uid -away -groups -country\n\r";

// Appended to events to name Bot as the one who acted; the NotOwn move test depends on this
// invoker being the view's own client.
const std::string Invoker = " invokerid=9 invokername=bot invokeruid=serveradmin";

// Used with FKeepDuplicateEvents: the raw handler gets both copies while the view must tell the
// change once.
std::string Twice(const std::string& Line) {
    return Line + Line;
}

// A change in a few words: what, which, and how.
std::string Describe(const TLiveChange& C) {
    std::string Out;
    switch (C.Kind) {
        case TLiveChangeKind::ClientEntered:
            Out = "entered " + N(C.Client.clid) + " " + Utf16ToUtf8(C.Client.client_nickname) +
                  " in " + N(C.To);
            break;
        case TLiveChangeKind::ClientLeft:
            Out = "left " + N(C.Client.clid) + " " + Utf16ToUtf8(C.Client.client_nickname) +
                  " from " + N(C.From);
            break;
        case TLiveChangeKind::ClientMoved:
            Out = "moved " + N(C.Client.clid) + " " + N(C.From) + ">" + N(C.To);
            break;
        case TLiveChangeKind::ClientChanged:
            Out = "changed " + N(C.Client.clid);
            break;
        case TLiveChangeKind::ChannelCreated:
            Out = "created " + N(C.Channel.cid) + " " + Utf16ToUtf8(C.Channel.channel_name);
            break;
        case TLiveChangeKind::ChannelDeleted:
            Out = "deleted " + N(C.Channel.cid);
            break;
        case TLiveChangeKind::ChannelMoved:
            Out = "channel moved " + N(C.Channel.cid) + " " + N(C.From) + ">" + N(C.To) +
                  " after " + N(C.Channel.channel_order);
            break;
        case TLiveChangeKind::ChannelChanged:
            Out = "channel changed " + N(C.Channel.cid);
            break;
        case TLiveChangeKind::ServerChanged:
            Out = "server changed";
            break;
    }
    if (!C.Property.empty()) {
        // An empty Old still prints, so a value set from nothing reads like ">Essen|10 min".
        Out += " " + Utf16ToUtf8(C.Property) + " " + Utf16ToUtf8(C.Old) + ">" + Utf16ToUtf8(C.New);
    }
    if (C.Source == TLiveSource::Refresh) Out += " (refresh)";
    if (C.Source == TLiveSource::Resync) Out += " (resync)";
    if (C.Source == TLiveSource::Reconnect) Out += " (reconnect)";
    if (C.Repair) Out += " (repair)";
    return Out;
}

// Server is declared before S, so it is constructed first and S can take its port in its own
// initializer.
class LiveViewTest : public ::testing::Test {
  protected:
    TLoopbackServer Server;
    std::unique_ptr<TKestrunTS3> S = std::make_unique<TKestrunTS3>(u"127.0.0.1", Server.Port());
    std::unique_ptr<TLiveView> View;
    std::vector<TLiveChange> Changes;
    // Pump swaps the collected changes here, so a test can read fields Describe does not print,
    // such as Reason.
    std::vector<TLiveChange> Last;  // what the last Pump saw
    // Every raw event the session passes on, including ones that change nothing, such as text
    // messages.
    std::vector<TEvent> Raw;

    void SetUp() override {
        // Runs before Start, so no pacing delay or keep-alive command is mixed into what the
        // server receives and the tests compare.
        S->FPaceCommands = 0;  // no flood limit to keep to here
        S->FKeepAliveInterval = 0;
    }
    // The first snapshot: both registrations, whoami, serverinfo, channellist, clientlist.
    void Start(const std::vector<TClient>& List = {Anna, Bernd, Bot}) {
        // The replies must be queued before the view is built, since its constructor takes the
        // first snapshot and throws if a reply is an error.
        Server.Reply(Ok).Reply(Ok).Reply(WhoAmI).Reply(ServerInfo("Demo")).Reply(ThreeChannels);
        Server.Reply(Clients(List));
        View = std::make_unique<TLiveView>(
            *S, [this](const TLiveChange& C) { Changes.push_back(C); },
            [this](const TEvent& E) { Raw.push_back(E); });
        // Set only after the first snapshot: no timed resync runs, and moves are not looked at
        // unless a test asks for it.
        View->FResyncInterval = 0;
        View->FRefreshMoves = TMoveRefresh::None;
    }
    // Pumps until Count changes have come, or two seconds have passed.
    std::vector<std::string> Pump(std::size_t Count) {
        // The two-second deadline keeps a test from hanging when fewer changes come than expected;
        // the comparison then shows what is missing.
        const auto Until = std::chrono::steady_clock::now() + 2s;
        while (Changes.size() < Count && std::chrono::steady_clock::now() < Until)
            View->WaitForEvents(50);
        // One more short wait lets any extra change arrive, so too many changes fail the
        // comparison too; Pump(0) is only this wait.
        View->WaitForEvents(20);  // nothing more is on its way
        std::vector<std::string> Out;
        for (const TLiveChange& C : Changes) Out.push_back(Describe(C));
        // After the swap Changes holds the previous Last, so clear leaves it empty for the next
        // Pump.
        Last.swap(Changes);
        Changes.clear();
        return Out;
    }
    // One "clid@cid nick" line for each client the view knows; the expected lists are in clid
    // order.
    std::vector<std::string> Where() const {
        std::vector<std::string> Out;
        for (const TLiveClient& C : View->Clients())
            Out.push_back(N(C.clid) + "@" + N(C.cid) + " " + Utf16ToUtf8(C.client_nickname));
        return Out;
    }
};

TEST_F(LiveViewTest, StartsFromTheListsAndTellsEachEventWithWhatItChangedFrom) {
    // Must be set before Start; it lets the doubled events below through to the view.
    S->FKeepDuplicateEvents = true;  // the raw stream: every client event twice
    Start();
    // The view sent exactly the start commands, each answered by its queued reply.
    EXPECT_EQ(Server.WaitForReceived(StartLines.size()), StartLines);
    EXPECT_EQ(Where(), (std::vector<std::string>{"1@1 Anna", "2@2 Bernd", "9@1 bot"}));
    EXPECT_EQ(View->OwnClientID(), 9);
    EXPECT_EQ(View->Server().virtualserver_name, u"Demo");
    EXPECT_EQ(View->Server().virtualserver_maxclients, 32);
    const std::vector<TLiveChannel> Channels = View->Channels();
    ASSERT_EQ(Channels.size(), 3u);
    EXPECT_EQ(Channels[2].channel_name, u"AFK");
    EXPECT_TRUE(Channels[0].channel_flag_default);
    EXPECT_TRUE(Changes.empty());  // the first snapshot is the start, not news

    // "\s" in the nickname and "\/" in the uid are escapes, which the checks below expect as
    // "Carla K." and "uidCarla/x=".
    TClient Carla{5, 3, 14, "Carla\\sK.", "uidCarla\\/x="};
    Carla.Away = "1";
    Carla.AwayMessage = "weg";
    // One moved line naming clid=1|clid=2 gives two moves; Bernd leaves from channel 3 because the
    // move put him there.
    Server.Sleep(100).Send(
        Twice(Carla.Enter()) +
        Twice("notifyclientmoved ctid=3 reasonid=1" + Invoker + " clid=1|clid=2\n\r") +
        Twice("notifyclientleftview cfid=3 ctid=0 reasonid=5" + Invoker +
              " reasonmsg=raus\\shier clid=2\n\r") +
        "notifytextmessage targetmode=3 msg=hallo invokerid=5 invokername=Carla\n\r");
    // Seven raw events give four changes: each doubled event is told once and the text message
    // changes nothing.
    EXPECT_EQ(Pump(4), (std::vector<std::string>{"entered 5 Carla K. in 3", "moved 1 1>3",
                                                 "moved 2 2>3", "left 2 Bernd from 3"}));
    // The raw stream as it came, repeats and the text message included.
    EXPECT_EQ(Raw.size(), 7u);
    EXPECT_EQ(Raw.back().Name, u"textmessage");
    EXPECT_EQ(Where(), (std::vector<std::string>{"1@3 Anna", "5@3 Carla K.", "9@1 bot"}));
    // The record built from the join event keeps its unescaped uid, its away state and message,
    // and its database id.
    const TLiveClient Known = *View->Client(5);
    EXPECT_EQ(Known.client_unique_identifier, u"uidCarla/x=");
    EXPECT_TRUE(Known.client_away);
    EXPECT_EQ(Known.client_away_message, u"weg");
    EXPECT_EQ(Known.client_database_id, 14);
    // Anna and Carla are the two clients now in channel 3.
    EXPECT_EQ(View->ClientsIn(3).size(), 2u);
}

TEST_F(LiveViewTest, ALeaveAndAMoveCarryTheirReasonAndInvoker) {
    Start();
    // The move carries reasonid 4, an invoker and a message; the leave has a message but no
    // invoker.
    Server.Sleep(100).Send(
        "notifyclientmoved ctid=3 reasonid=4" + Invoker + " reasonmsg=geh clid=1\n\r" +
        "notifyclientleftview cfid=2 ctid=0 reasonid=8 reasonmsg=bis\\smorgen clid=2\n\r");
    Pump(2);
    ASSERT_EQ(Last.size(), 2u);
    const TLiveReason& Kick = Last[0].Reason;
    EXPECT_EQ(Kick.reasonid, 4);
    EXPECT_EQ(Kick.invokerid, 9);
    EXPECT_EQ(Kick.invokername, u"bot");
    EXPECT_EQ(Kick.invokeruid, u"serveradmin");
    EXPECT_EQ(Kick.reasonmsg, u"geh");
    const TLiveReason& Leave = Last[1].Reason;
    EXPECT_EQ(Leave.reasonid, 8);
    // With no invoker in the event, invokerid stays at -1.
    EXPECT_EQ(Leave.invokerid, -1);
    EXPECT_EQ(Leave.reasonmsg, u"bis morgen");
    // A leave reports the record as the view last knew it, before the client was removed.
    EXPECT_EQ(Last[1].Client.client_nickname, u"Bernd");  // the last known record
    EXPECT_EQ(Last[1].Client.client_unique_identifier, u"uidBernd=");
}

// Events that come while a resync takes its lists are held: those that came before the list
// was made are told as the events they are, the rest after it, and nothing twice.
TEST_F(LiveViewTest, EventsHeldDuringAResyncAreToldOnce) {
    S->FKeepDuplicateEvents = true;
    Start();
    // Carla is listed in channel 3 and AnnaNow is set to 3, the state the list shows once the
    // events before it are applied.
    const TClient Carla{5, 3, 14, "Carla", "uidCarla="};
    TClient AnnaNow = Anna, CarlaNow = Carla;
    AnnaNow.Cid = 3;
    // Only serverinfo and channellist get queued replies; the clientlist reply is written by hand
    // below.
    Server.Reply(ServerInfo("Demo")).Reply(ThreeChannels);
    // Before the list: Carla joins, Anna moves twice; between its data line and its error line
    // Bernd leaves and Carla moves, which the list does not show yet.
    const std::string List = Clients({AnnaNow, Bernd, CarlaNow, Bot});
    // The substr keeps only the data line up to its "\r", so the last two events come between it
    // and the closing Ok.
    Server.AwaitLine().Send(
        Twice(Carla.Enter()) + "notifyclientmoved ctid=2 reasonid=0 clid=1\n\r" +
        "notifyclientmoved ctid=3 reasonid=0 clid=1\n\r" + List.substr(0, List.find('\r') + 1) +
        "notifyclientleftview cfid=2 ctid=0 reasonid=8 reasonmsg clid=2\n\r" +
        "notifyclientmoved ctid=1 reasonid=0 clid=5\n\r" + Ok);
    View->Resync();
    // Events from before the data line are told as plain events that agree with the list; those
    // after it follow. Nothing is tagged resync.
    EXPECT_EQ(Pump(5),
              (std::vector<std::string>{"entered 5 Carla in 3", "moved 1 1>2", "moved 1 2>3",
                                        "left 2 Bernd from 2", "moved 5 3>1"}));
    EXPECT_EQ(View->Repairs(), 0u);
    // The start and this resync are the two snapshots.
    EXPECT_EQ(View->Snapshots(), 2u);
    // Bernd is gone and Carla is in 1, although the list showed her in 3, so the events after the
    // data line were applied.
    EXPECT_EQ(Where(), (std::vector<std::string>{"1@3 Anna", "5@1 Carla", "9@1 bot"}));
    EXPECT_EQ(Server.WaitForReceived(StartLines.size() + ResyncLines.size()),
              StartLines + ResyncLines);
}

// A client id that a newcomer gets is a new client: the database id and unique id tell them
// apart, in an event and in a resync alike.
TEST_F(LiveViewTest, AReusedClientIdIsANewClient) {
    Start();
    // Dora gets Bernd's clid 2 and Fritz gets Anna's clid 1, each with its own database id and
    // uid.
    const TClient Dora{2, 3, 15, "Dora", "uidDora="};
    const TClient Fritz{1, 2, 16, "Fritz", "uidFritz="};
    Server.Sleep(100).Send("notifyclientleftview cfid=2 ctid=0 reasonid=8 reasonmsg clid=2\n\r" +
                           Dora.Enter() + Fritz.Enter());
    // No leave was sent for Anna, yet one is told before Fritz enters, because the join reused her
    // id for another uid.
    EXPECT_EQ(Pump(4), (std::vector<std::string>{"left 2 Bernd from 2", "entered 2 Dora in 3",
                                                 "left 1 Anna from 1", "entered 1 Fritz in 2"}));
    // Fritz left and Egon got his id while the events were missed.
    const TClient Egon{1, 1, 17, "Egon", "uidEgon="};
    // Egon holds clid 1 with a new uid and Fritz is absent; Dora and Bot match what the view
    // knows.
    Server.Reply(ServerInfo("Demo")).Reply(ThreeChannels).Reply(Clients({Egon, Dora, Bot}));
    View->Resync();
    // The id match alone does not make Egon a change to Fritz: he is a leave and a join, both
    // repairs.
    EXPECT_EQ(Pump(2), (std::vector<std::string>{"left 1 Fritz from 2 (resync) (repair)",
                                                 "entered 1 Egon in 1 (resync) (repair)"}));
    EXPECT_EQ(View->Repairs(), 2u);
}

// What no event announces is found by a resync; a voice client the view lacked is a repair, a
// query client is not (no event ever names one).
TEST_F(LiveViewTest, AResyncTellsWhatNoEventAnnounces) {
    Start();
    TClient AnnaNow = Anna;
    // "\s" and "\p" are escapes; the expected text reads them as a space and a "|".
    AnnaNow.Nick = "Anna\\sB.";
    AnnaNow.Away = "1";
    AnnaNow.AwayMessage = "Essen\\p10\\smin";
    AnnaNow.ServerGroups = "6,8";
    AnnaNow.Group = 5;
    AnnaNow.Country = "AT";
    // Gustav, a voice client no event announced, is found only by the resync.
    const TClient Gustav{7, 2, 18, "Gustav", "uidGustav="};
    // A second type 1 client with Bot's uid is a query client, which is told as entered but not as
    // a repair.
    const TClient Query{12, 1, 1, "jemand", "serveradmin", 8, 1};
    Server.Reply(ServerInfo("Neu")).Reply(ThreeChannels);
    Server.Reply(Clients({AnnaNow, Bernd, Gustav, Bot, Query}));
    View->Resync();
    // The server change comes first, then each changed client property alone in list order, then
    // the clients the view lacked.
    EXPECT_EQ(Pump(9), (std::vector<std::string>{
                           "server changed virtualserver_name Demo>Neu (resync)",
                           "changed 1 client_nickname Anna>Anna B. (resync)",
                           "changed 1 client_away 0>1 (resync)",
                           "changed 1 client_away_message >Essen|10 min (resync)",
                           "changed 1 client_servergroups 8>6,8 (resync)",
                           "changed 1 client_channel_group_id 8>5 (resync)",
                           "changed 1 client_country DE>AT (resync)",
                           "entered 7 Gustav in 2 (resync) (repair)",
                           "entered 12 jemand in 1 (resync)",
                       }));
    EXPECT_EQ(View->Repairs(), 1u);
    const TLiveClient Now = *View->Client(1);
    // The comma list "6,8" is read into an array.
    EXPECT_EQ(Now.client_servergroups, (Int64Array{6, 8}));
    EXPECT_EQ(Now.client_away_message, u"Essen|10 min");
    // The same lists again: nothing to tell.
    Server.Reply(ServerInfo("Neu")).Reply(ThreeChannels);
    Server.Reply(Clients({AnnaNow, Bernd, Gustav, Bot, Query}));
    View->Resync();
    EXPECT_EQ(Pump(0), std::vector<std::string>{});
}

// A resync compares only what changed since the list it last read, but a record that an event
// changed is compared again: the same list as before puts back what the events had changed
// where the server did not.
TEST_F(LiveViewTest, AResyncComparesAgainWhatAnEventChanged) {
    Start();
    // The events move Anna and rename Bernd, but the list below still shows the start state.
    Server.Sleep(100).Send(
        "notifyclientmoved ctid=3 reasonid=0 clid=1\n\r"
        "notifyclientupdated clid=2 client_nickname=Falsch\n\r");
    EXPECT_EQ(Pump(2),
              (std::vector<std::string>{"moved 1 1>3", "changed 2 client_nickname Bernd>Falsch"}));
    // These are the start lists unchanged; only the records the events touched differ from them.
    Server.Reply(ServerInfo("Demo")).Reply(ThreeChannels).Reply(Clients({Anna, Bernd, Bot}));
    View->Resync();
    // The resync puts both back: the move back is a repair, the name back is not.
    EXPECT_EQ(Pump(2),
              (std::vector<std::string>{"moved 1 3>1 (resync) (repair)",
                                        "changed 2 client_nickname Falsch>Bernd (resync)"}));
}

// Channel events keep the tree as the server lists it, the channel_order of the siblings a
// change shifts included: a resync then finds nothing to repair.
TEST_F(LiveViewTest, ChannelEventsKeepTheTreeAsTheServerListsIt) {
    Start();
    // channel_order=3 places channel 4 after AFK (cid 3) at the top level.
    const std::string Created4 =
        "notifychannelcreated cid=4 cpid=0 channel_name=Neu channel_topic=Hallo channel_codec=4 "
        "channel_codec_quality=6 channel_maxclients=-1 channel_maxfamilyclients=-1 "
        "channel_order=3 channel_flag_permanent=1 channel_flag_semi_permanent=0 "
        "channel_flag_default=0 channel_flag_password=0 channel_needed_talk_power=0 "
        "channel_name_phonetic channel_icon_id=0" +
        Invoker + "\n\r";
    // Channel 5 is the first child of channel 4.
    const std::string Created5 =
        "notifychannelcreated cid=5 cpid=4 channel_name=Unter channel_topic channel_codec=4 "
        "channel_codec_quality=6 channel_maxclients=-1 channel_maxfamilyclients=-1 "
        "channel_order=0 channel_flag_permanent=1 channel_flag_semi_permanent=0 "
        "channel_flag_default=0 channel_flag_password=0 channel_needed_talk_power=0 "
        "channel_icon_id=0" +
        Invoker + "\n\r";
    // The edit names two properties and gives two changes; the description event gives none;
    // making Talk the default also clears Lobby's flag.
    Server.Sleep(100).Send(Created4 + Created5 + "notifychanneledited cid=4 reasonid=10" + Invoker +
                           " channel_name=Neuer channel_flag_password=1\n\r" +
                           "notifychanneldescriptionchanged cid=4\n\r" +
                           "notifychannelmoved cid=4 cpid=0 order=1 reasonid=1" + Invoker + "\n\r" +
                           "notifychanneledited cid=2 reasonid=10" + Invoker +
                           " channel_flag_default=1\n\r");
    // Moving 4 after Lobby (order=1) takes Talk's place, so Talk's order changes from 1 to 4, the
    // cid now above it.
    EXPECT_EQ(Pump(8), (std::vector<std::string>{
                           "created 4 Neu",
                           "created 5 Unter",
                           "channel changed 4 channel_name Neu>Neuer",
                           "channel changed 4 channel_flag_password 0>1",
                           "channel moved 4 0>0 after 1",
                           "channel changed 2 channel_order 1>4",
                           "channel changed 2 channel_flag_default 0>1",
                           "channel changed 1 channel_flag_default 1>0",
                       }));
    std::vector<std::u16string> Names;
    for (const TLiveChannel& C : View->Channels()) Names.push_back(C.channel_name);
    // Children follow their parent: Unter comes after Neuer, then Talk and AFK.
    EXPECT_EQ(Names, (std::vector<std::u16string>{u"Lobby", u"Neuer", u"Unter", u"Talk", u"AFK"}));

    Server.Sleep(50).Send("notifychanneldeleted" + Invoker + " cid=4\n\r");
    // Deleting channel 4 first deletes its child 5; Talk goes back to following Lobby (order 1).
    EXPECT_EQ(Pump(3), (std::vector<std::string>{"deleted 5", "deleted 4",
                                                 "channel changed 2 channel_order 4>1"}));
    Server.Reply(ServerInfo("Demo"));
    // The list matches the state the events left: Talk is the default and the orders are 0, 1, 2
    // again.
    Server.Reply(Channel(1, 0, 0, "Lobby") + "|" + Channel(2, 0, 1, "Talk", true) + "|" +
                 Channel(3, 0, 2, "AFK") + "\n\r" + Ok);
    Server.Reply(Clients({Anna, Bernd, Bot}));
    View->Resync();
    // Nothing is told and nothing repaired, so the events kept the tree as the server lists it.
    EXPECT_EQ(Pump(0), std::vector<std::string>{});
    EXPECT_EQ(View->Repairs(), 0u);
}

// A moved client is looked at (clientinfo) for what no event says: the channel group it has in
// its new channel. Its own kicks the view may leave alone.
TEST_F(LiveViewTest, AMovedClientIsLookedAtForItsNewChannelGroup) {
    Start();
    // Only from here on is each move followed by a clientinfo for the moved client.
    View->FRefreshMoves = TMoveRefresh::All;
    TClient AnnaThere = Anna;
    AnnaThere.Cid = 2;
    AnnaThere.Group = 5;
    Server.Sleep(100).Send("notifyclientmoved ctid=2 reasonid=0 clid=1\n\r");
    // clientinfo names no clid, and more than the list does.
    Server.Reply("cid=2 client_idle_time=5 " +
                 AnnaThere.Entry().substr(AnnaThere.Entry().find("client_database_id")) +
                 " client_version=3.6.2 connection_client_ip=127.0.0.1\n\r" + Ok);
    // The group found by the look-up is told as a change with the refresh source.
    EXPECT_EQ(Pump(2), (std::vector<std::string>{
                           "moved 1 1>2",
                           "changed 1 client_channel_group_id 8>5 (refresh)",
                       }));
    // Exactly one clientinfo, for the moved client 1, follows the start commands.
    const std::string Looked = StartLines + "clientinfo clid=1\n\r";
    EXPECT_EQ(Server.WaitForReceived(Looked.size()), Looked);

    View->FRefreshMoves = TMoveRefresh::NotOwn;
    // The first move is invoked by the view's own client (9), so NotOwn skips it; the second has
    // no invoker and is looked at.
    Server.Sleep(50).Send("notifyclientmoved ctid=1 reasonid=4" + Invoker +
                          " reasonmsg clid=1\n\rnotifyclientmoved ctid=3 reasonid=0 clid=2\n\r");
    // The look-up for client 2 fails with an error, and the test expects no change from it.
    Server.Reply("error id=512 msg=invalid\\sclientID\n\r");  // gone by then
    EXPECT_EQ(Pump(2), (std::vector<std::string>{"moved 1 2>1", "moved 2 2>3"}));
    // 19 is the length of "clientinfo clid=2\n\r", so only client 2 was looked at.
    EXPECT_EQ(Server.WaitForReceived(Looked.size() + 19), Looked + "clientinfo clid=2\n\r");
}

// A view that cannot take its first snapshot raises, and leaves the session's handlers free.
TEST_F(LiveViewTest, AFailedStartRaisesAndLeavesTheSessionAlone) {
    // Both registrations succeed, then whoami gets an error, so the first snapshot fails.
    Server.Reply(Ok).Reply(Ok).Reply("error id=1024 msg=invalid\\sserverID\n\r");
    // The constructor itself throws, so no view exists after the failure.
    EXPECT_THROW(TLiveView Failed(*S), TTS3Error);
    std::vector<TEvent> Seen;
    S->SetEventHandler([&](const TEvent& E) { Seen.push_back(E); });
    // The notify line comes before the Ok that answers version, so it arrives while that command
    // waits.
    Server.Reply("notifyclientmoved ctid=1 reasonid=0 clid=1\n\r" + Ok);
    S->SendCommand(u"version");
    // The one event reached the handler set after the failure.
    EXPECT_EQ(Seen.size(), 1u);
}

}  // namespace
