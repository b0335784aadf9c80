// The library's live view against the simulator: thousands of changes made by other query
// connections, each batch compared with a fresh snapshot property by property and every change
// counted, and a connection dropped in the middle of a stream of joins and leaves.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "live/live_view.h"
#include "ts3sim_test_support.h"

namespace {

using namespace ts3sim_test;
using namespace KestrunTS3A;

// Opens a library connection to the simulator on the loopback address, logs in as serveradmin and
// selects virtual server 1, so every caller gets a connection ready for server-level commands.
std::unique_ptr<TKestrunTS3> Connect(int Port) {
    auto S = std::make_unique<TKestrunTS3>(u"127.0.0.1", static_cast<std::uint16_t>(Port));
    S->FPaceCommands = 0;  // the simulator's flood limit is off here
    S->FKeepAliveInterval = 0;
    S->Login(u"serveradmin", u"secret");
    S->UseByServerID(1);
    return S;
}

// The server as its lists show it, read through the typed records (not through the view's own
// readers).
struct TWorld {
    // Maps are keyed by id, so iteration is sorted by id and the lines Differences produces come
    // out in the same order on every run.
    std::map<std::int64_t, TLiveClient> Clients;
    std::map<std::int64_t, TLiveChannel> Channels;
    TLiveServer Server;
};

// Reads the server through three list commands on the given connection and copies each reply into
// the view's record types. Each copies only the fields its options ask for. Callers pass a
// separate lister connection, so these reads never interleave with the view's own connection.
TWorld Fresh(TKestrunTS3& S) {
    TWorld W;
    TClientListResponse C;
    S.ClientList({.UID = true, .Away = true, .Groups = true, .Country = true}, C);
    // The reply is column-wise: every vector holds one entry per client at the same index as clid.
    for (std::size_t i = 0; i < C.clid.size(); ++i) {
        TLiveClient& L = W.Clients[C.clid[i]];
        L.clid = C.clid[i];
        L.cid = C.cid[i];
        L.client_database_id = C.client_database_id[i];
        L.client_nickname = C.client_nickname[i];
        L.client_type = C.client_type[i];
        L.client_unique_identifier = C.client_unique_identifier[i];
        L.client_away = C.client_away[i];
        L.client_away_message = C.client_away_message[i];
        L.client_servergroups = C.client_servergroups[i];
        L.client_channel_group_id = C.client_channel_group_id[i];
        // Only the country arrives as UTF-8 here, so it alone is converted to the record's UTF-16.
        L.client_country = Utf8ToUtf16(C.client_country[i]);
    }
    TChannelListResponse H;
    S.ChannelList({.Topic = true, .Flags = true, .Voice = true, .Limits = true, .Icon = true}, H);
    for (std::size_t i = 0; i < H.cid.size(); ++i) {
        TLiveChannel& L = W.Channels[H.cid[i]];
        L.cid = H.cid[i];
        L.pid = H.pid[i];
        L.channel_order = H.channel_order[i];
        L.channel_name = H.channel_name[i];
        L.channel_topic = H.channel_topic[i];
        L.channel_flag_default = H.channel_flag_default[i];
        L.channel_flag_password = H.channel_flag_password[i];
        L.channel_flag_permanent = H.channel_flag_permanent[i];
        L.channel_flag_semi_permanent = H.channel_flag_semi_permanent[i];
        L.channel_codec = H.channel_codec[i];
        L.channel_codec_quality = H.channel_codec_quality[i];
        L.channel_needed_talk_power = H.channel_needed_talk_power[i];
        L.channel_icon_id = H.channel_icon_id[i];
        L.channel_maxclients = H.channel_maxclients[i];
        L.channel_maxfamilyclients = H.channel_maxfamilyclients[i];
    }
    TServerInfoResponse I;
    S.ServerInfo(I);
    TLiveServer& L = W.Server;
    L.virtualserver_name = I.virtualserver_name;
    L.virtualserver_welcomemessage = I.virtualserver_welcomemessage;
    L.virtualserver_maxclients = I.virtualserver_maxclients;
    L.virtualserver_reserved_slots = I.virtualserver_reserved_slots;
    L.virtualserver_hostmessage = I.virtualserver_hostmessage;
    L.virtualserver_hostmessage_mode = I.virtualserver_hostmessage_mode;
    // The flag arrives as a number; only 1 counts as set.
    L.virtualserver_flag_password = I.virtualserver_flag_password == 1;
    L.virtualserver_default_server_group = I.virtualserver_default_server_group;
    L.virtualserver_default_channel_group = I.virtualserver_default_channel_group;
    L.virtualserver_default_channel_admin_group = I.virtualserver_default_channel_admin_group;
    L.virtualserver_codec_encryption_mode = I.virtualserver_codec_encryption_mode;
    L.virtualserver_name_phonetic = I.virtualserver_name_phonetic;
    L.virtualserver_icon_id = I.virtualserver_icon_id;
    L.virtualserver_hostbanner_url = I.virtualserver_hostbanner_url;
    L.virtualserver_hostbanner_gfx_url = I.virtualserver_hostbanner_gfx_url;
    L.virtualserver_hostbanner_mode = I.virtualserver_hostbanner_mode;
    L.virtualserver_hostbutton_tooltip = I.virtualserver_hostbutton_tooltip;
    L.virtualserver_hostbutton_url = I.virtualserver_hostbutton_url;
    L.virtualserver_hostbutton_gfx_url = I.virtualserver_hostbutton_gfx_url;
    return W;
}

// Re-keys the view's picture by id so that it can be compared with a fresh snapshot. A later entry
// with the same id overwrites an earlier one.
TWorld WorldOf(const TLivePicture& P) {
    TWorld W;
    for (const TLiveClient& C : P.Clients) W.Clients[C.clid] = C;
    for (const TLiveChannel& C : P.Channels) W.Channels[C.cid] = C;
    W.Server = P.Server;
    return W;
}

// Identity, not state: a client renamed or moved is still the same client, while a clid handed to
// a newcomer shows as a different unique id, database id or type.
bool SameClient(const TLiveClient& A, const TLiveClient& B) {
    return A.client_unique_identifier == B.client_unique_identifier &&
           A.client_database_id == B.client_database_id && A.client_type == B.client_type;
}

// Which properties to compare: everything, or what events tell (a client's coming, going and
// channel; the channels; the server's announced properties).
enum class TScope { Everything, Announced, Voice };

// The server properties that an event announces. Every other server property is silent: a resync
// finds it, and AnnouncedChanges, SilentChanges and the non-Everything scopes of Differences split
// on this list.
constexpr std::array<std::u16string_view, 4> KAnnouncedServer = {
    u"virtualserver_name", u"virtualserver_hostbanner_url", u"virtualserver_hostbutton_tooltip",
    u"virtualserver_name_phonetic"};

// A linear search, which is enough for four keys.
bool Announced(std::u16string_view Key) {
    return std::find(KAnnouncedServer.begin(), KAnnouncedServer.end(), Key) !=
           KAnnouncedServer.end();
}

// The differences between two pictures, property by property, in words.
std::vector<std::string> Differences(const TWorld& Want, const TWorld& Got, TScope Scope) {
    // An empty result means the two worlds agree in the chosen scope. The tests compare it with an
    // empty vector, so a failure prints every difference as a line such as "client 5 missing" or
    // "channel 3 channel_name: A != B".
    std::vector<std::string> Out;
    auto Text = [](std::u16string_view V) { return Utf16ToUtf8(V); };
    for (const auto& [Id, C] : Want.Clients) {
        // The Voice scope skips query clients (nonzero client_type) on both sides, so the test's
        // own connections, including a lister opened just before the comparison, never count.
        if (Scope == TScope::Voice && C.client_type) continue;
        const auto It = Got.Clients.find(Id);
        if (It == Got.Clients.end()) {
            Out.push_back("client " + std::to_string(Id) + " missing");
            continue;
        }
        for (std::size_t i = 0; i < KLiveClientProperties.size(); ++i) {
            const auto& P = KLiveClientProperties[i];
            // Outside Everything, client properties flagged in KLiveClientSilent are skipped,
            // because only a resync can bring them up to date.
            if (Scope != TScope::Everything && (KLiveClientSilent & LiveBit(i)) != 0) continue;
            if (!SameLiveValue(C, It->second, P)) {
                Out.push_back("client " + std::to_string(Id) + " " + Text(P.Key) + ": " +
                              Text(LiveValueText(C, P)) +
                              " != " + Text(LiveValueText(It->second, P)));
            }
        }
    }
    // A second pass is needed for ids that only Got holds; the first pass cannot see them.
    for (const auto& [Id, C] : Got.Clients) {
        if (Scope == TScope::Voice && C.client_type) continue;
        if (!Want.Clients.contains(Id)) Out.push_back("client " + std::to_string(Id) + " extra");
    }
    for (const auto& [Id, C] : Want.Channels) {
        const auto It = Got.Channels.find(Id);
        if (It == Got.Channels.end()) {
            Out.push_back("channel " + std::to_string(Id) + " missing");
            continue;
        }
        // Channels are compared in every property in all scopes, because events report each
        // channel change.
        for (const auto& P : KLiveChannelProperties) {
            if (!SameLiveValue(C, It->second, P)) {
                Out.push_back("channel " + std::to_string(Id) + " " + Text(P.Key) + ": " +
                              Text(LiveValueText(C, P)) +
                              " != " + Text(LiveValueText(It->second, P)));
            }
        }
    }
    for (const auto& [Id, C] : Got.Channels) {
        if (!Want.Channels.contains(Id)) Out.push_back("channel " + std::to_string(Id) + " extra");
    }
    for (const auto& P : KLiveServerProperties) {
        if (Scope != TScope::Everything && !Announced(P.Key)) continue;
        if (!SameLiveValue(Want.Server, Got.Server, P)) {
            Out.push_back("server " + Text(P.Key) + ": " + Text(LiveValueText(Want.Server, P)) +
                          " != " + Text(LiveValueText(Got.Server, P)));
        }
    }
    return Out;
}

// The changes a view reports, replayed on the picture it started from: each must find what it
// says it changed from (a client that enters is not there yet, one that leaves or moves is, with
// the value it changed from), so that nothing is told twice or left out.
class TReplay {
  public:
    // Starts from a copy of the view's first picture, before any change is reported.
    explicit TReplay(const TLivePicture& Start) : FWorld(WorldOf(Start)) {}
    const TWorld& World() const { return FWorld; }
    // One line for each reported change whose precondition did not hold. The tests require the
    // list to stay empty.
    std::vector<std::string> Faults;

    // Checks each change against the replayed world first and then applies it, so that a change
    // told twice or told out of order shows up as a fault.
    void Apply(const TLiveChange& C) {
        const std::string Id = std::to_string(C.Client.clid);
        const std::string Cid = std::to_string(C.Channel.cid);
        auto Client = FWorld.Clients.find(C.Client.clid);
        auto Channel = FWorld.Channels.find(C.Channel.cid);
        switch (C.Kind) {
            case TLiveChangeKind::ClientEntered:
                // An enter for an id already present is a fault, but the record is still
                // overwritten so that the replay goes on from the reported state.
                if (Client != FWorld.Clients.end()) Faults.push_back("entered again: " + Id);
                FWorld.Clients[C.Client.clid] = C.Client;
                return;
            case TLiveChangeKind::ClientLeft:
                // A leave must find the same client (same identity) under that id. The entry is
                // erased whether or not the check passed.
                if (Client == FWorld.Clients.end() || !SameClient(Client->second, C.Client))
                    Faults.push_back("left unseen: " + Id);
                FWorld.Clients.erase(C.Client.clid);
                return;
            case TLiveChangeKind::ClientMoved:
                // A move must start where the replay has the client. On a fault nothing changes.
                if (Client == FWorld.Clients.end() || Client->second.cid != C.From) {
                    Faults.push_back("moved from elsewhere: " + Id);
                    return;
                }
                // Only the channel is updated; any other property a move affects must arrive as
                // its own ClientChanged.
                Client->second.cid = C.To;
                return;
            case TLiveChangeKind::ClientChanged:
                if (Client == FWorld.Clients.end()) {
                    Faults.push_back("changed unseen: " + Id);
                    return;
                }
                Change(Client->second, C.Client, KLiveClientProperties, C, "client " + Id);
                return;
            case TLiveChangeKind::ChannelCreated:
                if (Channel != FWorld.Channels.end()) Faults.push_back("created again: " + Cid);
                FWorld.Channels[C.Channel.cid] = C.Channel;
                return;
            case TLiveChangeKind::ChannelDeleted:
                if (Channel == FWorld.Channels.end()) Faults.push_back("deleted unseen: " + Cid);
                FWorld.Channels.erase(C.Channel.cid);
                return;
            case TLiveChangeKind::ChannelMoved:
                // A channel move is checked against the old parent in From, then the new parent
                // and order are taken from the record the change carries.
                if (Channel == FWorld.Channels.end() || Channel->second.pid != C.From) {
                    Faults.push_back("channel moved from elsewhere: " + Cid);
                    return;
                }
                Channel->second.pid = C.Channel.pid;
                Channel->second.channel_order = C.Channel.channel_order;
                return;
            case TLiveChangeKind::ChannelChanged:
                if (Channel == FWorld.Channels.end()) {
                    Faults.push_back("channel changed unseen: " + Cid);
                    return;
                }
                Change(Channel->second, C.Channel, KLiveChannelProperties, C, "channel " + Cid);
                return;
            case TLiveChangeKind::ServerChanged: {
                // Server changes carry only texts: Old is compared as text and New is parsed back
                // into the property's type by SetText.
                for (const auto& P : KLiveServerProperties) {
                    if (P.Key != C.Property) continue;
                    if (LiveValueText(FWorld.Server, P) != C.Old)
                        Faults.push_back("server changed from elsewhere: " + Utf16ToUtf8(P.Key));
                    SetText(FWorld.Server, P, C.New);
                }
                return;
            }
        }
    }

  private:
    // For the table row named by C.Property, two checks run: Old must match the replayed value
    // (otherwise the change was applied from a different state), and New must match the record the
    // change carries. The value is then copied from that record, so the replay follows the view
    // even after a fault.
    template <typename TRecord, typename TTable>
    void Change(TRecord& Now, const TRecord& After, const TTable& Table, const TLiveChange& C,
                const std::string& What) {
        for (const auto& P : Table) {
            if (P.Key != C.Property) continue;
            if (LiveValueText(Now, P) != C.Old)
                Faults.push_back(What + " " + Utf16ToUtf8(P.Key) + " changed from elsewhere");
            if (LiveValueText(After, P) != C.New)
                Faults.push_back(What + " " + Utf16ToUtf8(P.Key) + " record differs");
            CopyLiveValue(Now, After, P);
        }
    }
    // Text rows take the value as it is, flags are true only for "1", and numbers go through
    // std::stoll, which throws on text that does not start with a number. Rows of any other type
    // are left unchanged.
    static void SetText(TLiveServer& S, const TLiveProperty<TLiveServer>& P,
                        const std::u16string& Value) {
        if (P.Type == TLiveType::Text) {
            S.*P.Text = Value;
        } else if (P.Type == TLiveType::Flag) {
            S.*P.Flag = Value == u"1";
        } else if (P.Type == TLiveType::Number) {
            S.*P.Number = std::stoll(Utf16ToUtf8(Value));
        }
    }
    TWorld FWorld;
};

// How many changes one step made, as a view that misses nothing reports them: a client that
// came, left or changed channel, a channel created or deleted, a channel whose place (parent or
// order among its siblings) changed, each other channel property, each server property that an
// event announces.
std::size_t AnnouncedChanges(const TWorld& Before, const TWorld& After) {
    // Counts the way events report changes. For example, one client that moved, one clid reused by
    // a newcomer, one new channel, and one channel renamed and reordered give 1 + 2 + 1 + 2 = 6.
    std::size_t N = 0;
    for (const auto& [Id, C] : After.Clients) {
        const auto It = Before.Clients.find(Id);
        if (It == Before.Clients.end() || !SameClient(It->second, C)) {
            // A reused id counts twice: the old client left and a new one entered.
            N += It == Before.Clients.end() ? 1 : 2;  // a reused id: one left, one came
            continue;
        }
        // The comparison's bool adds 0 or 1.
        N += It->second.cid != C.cid;
    }
    // Clients gone by the end are departures.
    for (const auto& [Id, C] : Before.Clients) N += !After.Clients.contains(Id);
    for (const auto& [Id, C] : After.Channels) {
        const auto It = Before.Channels.find(Id);
        if (It == Before.Channels.end()) {
            ++N;
            continue;
        }
        // A change of parent, of order or of both counts once, as a single ChannelMoved.
        N += It->second.pid != C.pid || It->second.channel_order != C.channel_order;
        // Every other channel property, outside the place mask, counts as one change each.
        for (std::size_t i = 0; i < KLiveChannelProperties.size(); ++i) {
            if ((KLiveChannelPlace & LiveBit(i)) == 0)
                N += !SameLiveValue(It->second, C, KLiveChannelProperties[i]);
        }
    }
    // Channels gone by the end are deletions.
    for (const auto& [Id, C] : Before.Channels) N += !After.Channels.contains(Id);
    // Only announced server properties count here; the silent ones are left to SilentChanges.
    for (const auto& P : KLiveServerProperties)
        N += Announced(P.Key) && !SameLiveValue(Before.Server, After.Server, P);
    return N;
}

// What changed from the start of a batch to its end without an event: the silent properties of
// the clients there at both ends, and the server's unannounced properties.
std::size_t SilentChanges(const TWorld& Before, const TWorld& After) {
    // Compares the start and end of a batch, not each step, because a resync sees only the net
    // difference: a silent property changed and changed back within a batch counts 0. Clients that
    // are new, gone or replaced at either end are skipped, since their values arrive with the
    // enter event.
    std::size_t N = 0;
    for (const auto& [Id, C] : After.Clients) {
        const auto It = Before.Clients.find(Id);
        if (It == Before.Clients.end() || !SameClient(It->second, C)) continue;
        for (std::size_t i = 0; i < KLiveClientProperties.size(); ++i) {
            if ((KLiveClientSilent & LiveBit(i)) != 0)
                N += !SameLiveValue(It->second, C, KLiveClientProperties[i]);
        }
    }
    for (const auto& P : KLiveServerProperties)
        N += !Announced(P.Key) && !SameLiveValue(Before.Server, After.Server, P);
    return N;
}

// Until the view has taken every event sent to it so far: a command's reply comes after them.
void Drain(TKestrunTS3& S, TLiveView& View) {
    // The reply to this round trip comes after every event the server sent before it, so those
    // events have reached the connection. The loop then keeps the view handling them until a wait
    // handles none.
    TWhoAmIResponse Self;
    S.WhoAmI(Self);
    while (View.WaitForEvents(1) > 0) {
    }
}

// Makes random changes, as other query connections and voice clients would, within the rules
// that let the test count what a view can know: in one batch a client is either left alone
// until it leaves, or changed and then kept; its channel group is touched once at most (a move
// gives it the group of the channel it enters); a newcomer is left alone.
class TChaos {
  public:
    // Holds references to the test's random engine and world. The test reassigns Now after every
    // step, and TChaos chooses from that current state through the reference.
    TChaos(std::mt19937& Random, TWorld& Now) : FRandom(Random), FNow(Now) {}

    // Only the per-batch rules reset here; freed ids and known channel passwords carry over to
    // later batches.
    void NewBatch() {
        FTouched.clear();
        FGrouped.clear();
        FJoined.clear();
    }
    // The next command line, or empty when the dice found nothing to do.
    std::string Next() {
        // Weights out of 100: join 12, leave 8, move 14, kick 6, rename 12, away 8, server group
        // 8, channel group 6, channel change 18, server change 8.
        const int Dice = Pick(100);
        if (Dice < 12) return Join();
        if (Dice < 20) return Leave();
        if (Dice < 34) return Move();
        if (Dice < 40) return Kick();
        if (Dice < 52) return Rename();
        if (Dice < 60) return Away();
        if (Dice < 68) return ServerGroup();
        if (Dice < 74) return ChannelGroup();
        if (Dice < 92) return ChannelChange();
        return ServerChange();
    }

  private:
    // Uniform over 0 to Below-1; Below must be positive.
    int Pick(int Below) { return std::uniform_int_distribution<int>(0, Below - 1)(FRandom); }
    // One of them, by chance (a copy: From is often a temporary).
    template <typename T>
    std::optional<T> Any(const std::vector<T>& From) {
        // An empty list gives no value. Callers that dereference the result straight away rely on
        // the channel list, which never drops below three because channeldelete is skipped at
        // three or fewer.
        if (From.empty()) return std::nullopt;
        return From[static_cast<std::size_t>(Pick(static_cast<int>(From.size())))];
    }
    static std::string N(long long V) { return std::to_string(V); }
    // Voice clients that a step may change; Leaving: those it may remove.
    std::vector<TLiveClient> Voice(bool Leaving, bool Group = false) const {
        // Query clients and this batch's newcomers are never chosen. Leaving also excludes clients
        // already changed, and Group excludes those whose channel group was already touched, which
        // keeps the batch rules in the class comment.
        std::vector<TLiveClient> Out;
        for (const auto& [Id, C] : FNow.Clients) {
            if (C.client_type || FJoined.contains(Id)) continue;
            if (Leaving && FTouched.contains(Id)) continue;
            if (Group && FGrouped.contains(Id)) continue;
            Out.push_back(C);
        }
        return Out;
    }
    std::vector<std::int64_t> ChannelIds() const {
        std::vector<std::int64_t> Out;
        for (const auto& [Id, C] : FNow.Channels) Out.push_back(Id);
        return Out;
    }
    // Falls back to 1 when no channel carries the default flag.
    std::int64_t DefaultChannel() const {
        for (const auto& [Id, C] : FNow.Channels) {
            if (C.channel_flag_default) return Id;
        }
        return 1;
    }
    // Adds the channel's password so that a clientmove into it is not refused; channel 2 starts
    // with a known one in FPasswords.
    std::string Password(std::int64_t Cid) const {
        const auto It = FPasswords.find(Cid);
        return It == FPasswords.end() ? "" : " cpw=" + It->second;
    }
    // Every change marks the client as kept; a change that gives it a channel group also marks it
    // as grouped.
    void Touch(std::int64_t Id, bool Group) {
        FTouched.insert(Id);
        if (Group) FGrouped.insert(Id);
    }

    std::string Join() {
        // Caps the population at 34 clients. The empty line makes the test loop draw again without
        // counting a step.
        if (FNow.Clients.size() >= 34) return {};
        const auto Channels = ChannelIds();
        std::string Line =
            "sim_join client_nickname=Neu" + N(++FCounter) + " cid=" + N(*Any(Channels));
        // Now and then the id of one that left, as a server hands ids out again.
        if (!FFreed.empty() && Pick(3) == 0) {
            const std::int64_t Id = FFreed.back();
            FFreed.pop_back();
            // The popped id is used only if it is still free; otherwise it is dropped and the
            // server picks one.
            if (!FNow.Clients.contains(Id)) Line += " clid=" + N(Id);
        }
        // Tells After to look for the newcomer once the world has been read again.
        FJoinPending = true;
        return Line;
    }
    std::string Leave() {
        // With eight or fewer removable voice clients a leave turns into a join, so the population
        // never empties.
        if (Voice(true).size() <= 8) return Join();
        const auto C = Any(Voice(true));
        // Clients whose nickname has the protected prefix are never removed; the step is skipped
        // instead.
        if (!C || C->client_nickname.starts_with(u"Geschützt")) return {};
        // Remembered so that a later Join may hand the id out again.
        FFreed.push_back(C->clid);
        return "sim_leave clid=" + N(C->clid) + " reasonmsg=tsch\xc3\xbc\\ss";
    }
    std::string Move() {
        const auto Candidates = Voice(false, true);
        const auto C = Any(Candidates);
        if (!C) return {};
        const std::int64_t To = *Any(ChannelIds());
        Touch(C->clid, true);
        // One move in three goes through the simulator's own command; the rest use clientmove with
        // the target's password.
        if (Pick(3) == 0) return "sim_move clid=" + N(C->clid) + " cid=" + N(To);
        std::string Line = "clientmove cid=" + N(To) + Password(To) + " clid=" + N(C->clid);
        // Two at once now and then: one event names both.
        if (const auto D = Any(Candidates); D && D->clid != C->clid && Pick(3) == 0) {
            Touch(D->clid, true);
            Line += "|clid=" + N(D->clid);
        }
        return Line;
    }
    std::string Kick() {
        // Half the kicks use reasonid 4, after which the client stays online and is touched and
        // grouped. The rest use reasonid 5, which removes the client like a leave, under the same
        // floor of eight.
        if (Pick(2) == 0) {
            const auto C = Any(Voice(false, true));
            if (!C || C->client_nickname.starts_with(u"Geschützt")) return {};
            Touch(C->clid, true);
            return "clientkick reasonid=4 reasonmsg=raus clid=" + N(C->clid);
        }
        if (Voice(true).size() <= 8) return {};
        const auto C = Any(Voice(true));
        if (!C || C->client_nickname.starts_with(u"Geschützt")) return {};
        FFreed.push_back(C->clid);
        return "clientkick reasonid=5 clid=" + N(C->clid);
    }
    std::string Rename() {
        const auto C = Any(Voice(false));
        if (!C) return {};
        // A rename keeps the client but leaves its channel group free for one more change.
        Touch(C->clid, false);
        return "sim_update clid=" + N(C->clid) + " client_nickname=Name\\s" + N(++FCounter);
    }
    std::string Away() {
        const auto C = Any(Voice(false));
        if (!C) return {};
        Touch(C->clid, false);
        // Half clear the away state; half set it with a new message, so the message changes too.
        if (Pick(2) == 0) return "sim_update clid=" + N(C->clid) + " client_away=0";
        return "sim_update clid=" + N(C->clid) + " client_away=1 client_away_message=weg\\s" +
               N(++FCounter);
    }
    std::string ServerGroup() {
        const auto C = Any(Voice(false));
        if (!C) return {};
        Touch(C->clid, false);
        // Adds or removes one of groups 6 to 9. A request that the current membership makes
        // pointless may be refused; the test counts refusals and the snapshot diff counts only
        // what changed.
        return std::string(Pick(2) == 0 ? "servergroupaddclient" : "servergroupdelclient") +
               " sgid=" + N(6 + Pick(4)) + " cldbid=" + N(C->client_database_id);
    }
    std::string ChannelGroup() {
        const auto C = Any(Voice(false, true));
        if (!C) return {};
        Touch(C->clid, true);
        // Group 5 to 8 in the client's current channel.
        return "setclientchannelgroup cgid=" + N(5 + Pick(4)) + " cid=" + N(C->cid) +
               " cldbid=" + N(C->client_database_id);
    }
    std::string ChannelChange() {
        const auto Channels = ChannelIds();
        // Dereferencing is safe because at least three channels always remain.
        const std::int64_t Cid = *Any(Channels);
        const TLiveChannel& C = FNow.Channels.at(Cid);
        // Siblings under a parent, for an order.
        auto SiblingOf = [&](std::int64_t Parent, std::int64_t Not) -> std::int64_t {
            std::vector<std::int64_t> Under = {0};
            for (const auto& [Id, Other] : FNow.Channels) {
                if (Other.pid == Parent && Id != Not) Under.push_back(Id);
            }
            return *Any(Under);
        };
        switch (Pick(4)) {
            case 0: {
                // Creation stops at ten channels.
                if (Channels.size() >= 10) break;
                // Half the new channels are top-level and half go under a random channel.
                const std::int64_t Parent = Pick(2) == 0 ? 0 : *Any(Channels);
                std::string Line = "channelcreate channel_name=Kanal\\s" + N(++FCounter) +
                                   " cpid=" + N(Parent) + " channel_topic=neu";
                if (Pick(2) == 0) Line += " channel_flag_permanent=1";
                if (Pick(3) == 0) Line += " channel_order=" + N(SiblingOf(Parent, 0));
                return Line;
            }
            case 1: {
                std::string Line = "channeledit cid=" + N(Cid);
                const int What = Pick(8);
                if (What == 0) Line += " channel_name=Umbenannt\\s" + N(++FCounter);
                if (What == 1)
                    Line += " channel_topic=" +
                            (Pick(2) == 0 ? std::string() : "Thema" + N(++FCounter));
                // Limits from -1 to 18.
                if (What == 2) Line += " channel_maxclients=" + N(Pick(20) - 1);
                if (What == 3)
                    Line += " channel_needed_talk_power=" + N(Pick(50)) +
                            " channel_codec_quality=" + N(Pick(11));
                if (What == 4) {
                    const bool On = Pick(2) == 0;
                    // An empty password clears it, and FPasswords follows so that later moves pass
                    // the right one.
                    Line += " channel_password=" + std::string(On ? "geheim" : "");
                    if (On)
                        FPasswords[Cid] = "geheim";
                    else
                        FPasswords.erase(Cid);
                }
                if (What == 5) Line += " channel_order=" + N(SiblingOf(C.pid, Cid));
                if (What == 6)
                    Line += Pick(2) == 0 ? " channel_flag_semi_permanent=1"
                                         : " channel_flag_permanent=1";
                // The default flag is always sent together with the permanent flag.
                if (What == 7) Line += " channel_flag_permanent=1 channel_flag_default=1";
                return Line;
            }
            case 2: {
                // Not under itself or below it.
                std::vector<std::int64_t> Parents = {0};
                // Walks each channel's parent chain. Reaching 0 without meeting Cid means the
                // channel is outside Cid's subtree and can be its parent; Cid itself stops at Cid
                // and is excluded.
                for (const std::int64_t Id : Channels) {
                    std::int64_t Up = Id;
                    while (Up != 0 && Up != Cid) Up = FNow.Channels.at(Up).pid;
                    if (Up == 0) Parents.push_back(Id);
                }
                const std::int64_t Parent = *Any(Parents);
                std::string Line = "channelmove cid=" + N(Cid) + " cpid=" + N(Parent);
                if (Pick(2) == 0) {
                    const std::int64_t Order = SiblingOf(Parent, Cid);
                    // A drawn 0 sends no order, so order appears only when a real sibling was
                    // drawn.
                    if (Order != 0) Line += " order=" + N(Order);
                }
                return Line;
            }
            default: {
                // The default channel is never deleted, and neither is any channel while three or
                // fewer exist.
                if (Cid == DefaultChannel() || Channels.size() <= 3) break;
                // Whoever is inside is put out and takes a channel group there.
                std::set<std::int64_t> Doomed = {Cid};
                // Repeats passes until one adds nothing, so children listed before their parent in
                // id order are still caught: deleting 5 with child 7 and grandchild 9 ends with
                // {5, 7, 9}.
                for (bool Grew = true; Grew;) {
                    Grew = false;
                    for (const auto& [Id, Other] : FNow.Channels) {
                        if (Doomed.contains(Other.pid) && Doomed.insert(Id).second) Grew = true;
                    }
                }
                for (const auto& [Id, Client] : FNow.Clients) {
                    if (!Doomed.contains(Client.cid)) continue;
                    // Clients inside will be put out and take a channel group, so the delete is
                    // dropped if any of them was already grouped or joined in this batch.
                    if (FGrouped.contains(Id) || FJoined.contains(Id)) return {};
                }
                for (const auto& [Id, Client] : FNow.Clients) {
                    // Voice clients inside are marked as changed and grouped before the command is
                    // sent.
                    if (Doomed.contains(Client.cid) && !Client.client_type) Touch(Id, true);
                }
                return "channeldelete cid=" + N(Cid) + " force=1";
            }
        }
        return {};
    }
    std::string ServerChange() {
        // Cases 0 and 4 change only announced properties, case 1 only silent ones, and cases 2 and
        // 3 one of each; the password case changes the silent password flag.
        switch (Pick(6)) {
            case 0:
                return "serveredit virtualserver_name=Server\\s" + N(++FCounter);
            case 1: {
                const std::string Number = N(++FCounter);
                return "serveredit virtualserver_welcomemessage=Willkommen\\s" + Number +
                       " virtualserver_hostmessage=Hinweis" + Number;
            }
            case 2:
                return "serveredit virtualserver_hostbanner_url=http:\\/\\/banner\\/" +
                       N(++FCounter) + " virtualserver_maxclients=" + N(40 + Pick(10));
            case 3:
                return "serveredit virtualserver_hostbutton_tooltip=Knopf" + N(++FCounter) +
                       " virtualserver_reserved_slots=" + N(Pick(4));
            case 4:
                return "serveredit virtualserver_name_phonetic=" +
                       std::string(Pick(2) == 0 ? "" : "Fonetik" + N(++FCounter));
            default:
                return "serveredit virtualserver_password=" +
                       std::string(Pick(2) == 0 ? "" : "pw" + N(++FCounter));
        }
    }

  public:
    // Called with the world after each step.
    void After(const TWorld& Before, const TWorld& Now) {
        // Runs only after a join step. Every id that is new, or whose identity changed since the
        // step before, is marked as joined so that the rest of the batch leaves it alone.
        if (!FJoinPending) return;
        FJoinPending = false;
        for (const auto& [Id, C] : Now.Clients) {
            const auto It = Before.Clients.find(Id);
            if (It == Before.Clients.end() || !SameClient(It->second, C)) FJoined.insert(Id);
        }
    }

  private:
    std::mt19937& FRandom;
    // The test's world, read again after each step.
    TWorld& FNow;
    std::set<std::int64_t> FTouched;
    std::set<std::int64_t> FGrouped;
    std::set<std::int64_t> FJoined;
    // Used as a stack: Join reuses the most recently freed id first.
    std::vector<std::int64_t> FFreed;
    // Channel 2 starts with a known password.
    std::map<std::int64_t, std::string> FPasswords = {{2, "talk"}};
    bool FJoinPending = false;
    // Gives every generated name, topic and message a unique number, so each edit really changes a
    // value.
    int FCounter = 0;
};

// Over 2,000 changes by two other query connections, events doubled and kept so: after each
// batch, the view equals a fresh snapshot in what events tell before its resync and in every
// property after it, the changes it reported replay onto its starting picture without a fault,
// and their number is the number of changes made.
TEST(LiveViewAgainstTheSimulator, RandomChangesAreToldOnceAndTheViewEqualsAFreshSnapshot) {
    // Runs the simulator with the shared deterministic arguments.
    Sim sim(DeterministicArgs());
    ASSERT_GT(sim.port(), 0);
    // Two connections other than the view's make the changes in turn.
    QueryConn ActorA(sim.port()), ActorB(sim.port());
    for (QueryConn* A : {&ActorA, &ActorB}) {
        ASSERT_EQ(A->Cmd("login serveradmin secret"), kOk);
        ASSERT_EQ(A->Cmd("use sid=1"), kOk);
    }
    // The lister reads snapshots on its own connection, apart from the connection the view listens
    // on.
    auto Lister = Connect(sim.port());
    auto S = Connect(sim.port());
    // Duplicate events are kept, so the view itself must tell each change only once.
    S->FKeepDuplicateEvents = true;
    std::vector<TLiveChange> Changes;
    TLiveView View(*S, [&](const TLiveChange& C) { Changes.push_back(C); });
    // The periodic resync interval is set to zero; the test calls Resync itself at the end of each
    // batch.
    View.FResyncInterval = 0;
    View.FRefreshMoves = TMoveRefresh::None;
    // Must be built before any change is made, from the same starting picture the view reports
    // from.
    TReplay Replay(View.Picture());

    // A fixed seed makes the sequence of commands the same on every run.
    std::mt19937 Random(31);
    TWorld Now = Fresh(*Lister);
    TChaos Chaos(Random, Now);
    constexpr int KBatches = 44;
    constexpr int KSteps = 50;
    std::size_t Made = 0, Refused = 0;
    for (int Batch = 0; Batch < KBatches; ++Batch) {
        SCOPED_TRACE("batch " + std::to_string(Batch));
        Chaos.NewBatch();
        const TWorld Start = Now;
        std::size_t Expected = 0;
        // Tries caps draws at 200, so a batch ends even when the dice keep finding nothing; Step
        // counts only commands that were sent.
        for (int Step = 0, Tries = 0; Step < KSteps && Tries < 4 * KSteps; ++Tries) {
            const std::string Line = Chaos.Next();
            if (Line.empty()) continue;
            const std::string Reply = (Step++ % 2 == 0 ? ActorA : ActorB).Cmd(Line);
            ++Made;
            // Any reply without success counts as refused. Expected still comes from the snapshot
            // diff, so a refused command adds nothing.
            if (Reply.find("error id=0 ") == std::string::npos) ++Refused;
            const TWorld Before = Now;
            // Reading the world after every step counts a change and its reversal within a batch
            // as two announced changes, as events tell them.
            Now = Fresh(*Lister);
            Chaos.After(Before, Now);
            Expected += AnnouncedChanges(Before, Now);
        }
        // Before the resync only what events tell can match, so this comparison uses the Announced
        // scope.
        Drain(*S, View);
        EXPECT_EQ(Differences(Now, WorldOf(View.Picture()), TScope::Announced),
                  std::vector<std::string>{});
        View.Resync();
        Drain(*S, View);
        // The resync sees only the net silent difference since the batch started.
        Expected += SilentChanges(Start, Now);
        EXPECT_EQ(Differences(Now, WorldOf(View.Picture()), TScope::Everything),
                  std::vector<std::string>{});
        EXPECT_EQ(Changes.size(), Expected);
        for (const TLiveChange& C : Changes) {
            Replay.Apply(C);
            // A resync finds only what no event announces.
            if (C.Source != TLiveSource::Event) {
                EXPECT_TRUE(C.Kind == TLiveChangeKind::ClientChanged ||
                            C.Kind == TLiveChangeKind::ServerChanged)
                    << Utf16ToUtf8(C.Property);
            }
        }
        Changes.clear();
        // The test stops at the first replay fault, because every later batch would build on a
        // wrong world.
        ASSERT_EQ(Replay.Faults, std::vector<std::string>{});
        ASSERT_EQ(Differences(Now, Replay.World(), TScope::Everything), std::vector<std::string>{});
        if (HasFailure()) break;
    }
    EXPECT_GE(Made, 2000u);
    // Integer division: 2,200 commands made allow at most 219 refusals.
    EXPECT_LT(Refused, Made / 10);  // nearly all of them took effect
    RecordProperty("refused", static_cast<int>(Refused));
    EXPECT_EQ(View.Repairs(), 0u);
}

// A stream of joins and leaves goes on while the view's connection is dropped and it is not
// looking: once back, it takes a new snapshot (while the stream goes on, its events held), and
// the changes it told, from its start, replay into exactly what the server now lists.
TEST(LiveViewAgainstTheSimulator, AfterADropTheViewTellsWhatHappenedWhileItWasAway) {
    Sim sim(DeterministicArgs());
    ASSERT_GT(sim.port(), 0);
    auto S = Connect(sim.port());
    // Both the view's connection and the stream's reconnect on their own after the drop.
    S->FReconnect = true;
    S->FReconnectPause = 20;
    std::vector<TLiveChange> Changes;
    // Records each connection event; exactly one Lost followed by one Restored is expected.
    std::vector<TKestrunTS3::TConnectionEvent::TKind> Connection;
    TLiveView View(*S, [&](const TLiveChange& C) { Changes.push_back(C); });
    View.SetConnectionHandler(
        [&](const TKestrunTS3::TConnectionEvent& E) { Connection.push_back(E.Kind); });
    View.FResyncInterval = 0;
    View.FRefreshMoves = TMoveRefresh::None;
    TReplay Replay(View.Picture());

    std::atomic<bool> Stop{false};
    std::atomic<int> Steps{0};
    // The stream runs on its own thread and connection, which the signal drops too.
    std::thread Stream([&] {
        auto A = Connect(sim.port());
        A->FReconnect = true;
        A->FReconnectPause = 20;
        std::vector<std::int64_t> Mine;
        for (int n = 0; !Stop; ++n) {
            try {
                // Joins until six of its own are online, then alternates between joining on even n
                // and removing its oldest on odd n, so the population stays bounded.
                if (Mine.size() < 6 || n % 2 == 0) {
                    A->SendCommand(u"sim_join client_nickname=Strom" +
                                   Utf8ToUtf16(std::to_string(n)));
                    // The reply to sim_join gives the new client's id.
                    Mine.push_back(A->ReadInt64(u"clid"));
                } else {
                    const std::int64_t Leaving = Mine.front();
                    Mine.erase(Mine.begin());
                    A->SendCommand(u"sim_leave clid=" + Utf8ToUtf16(std::to_string(Leaving)));
                }
                // Only completed commands are counted; a command that throws during the drop adds
                // nothing.
                ++Steps;
            } catch (const Exception&) {
                // The connection went; the next command connects again.
            }
        }
    });
    // Keeps the view handling events in 20-unit waits until the given wall time has passed.
    auto Pump = [&](std::chrono::milliseconds For) {
        const auto Until = std::chrono::steady_clock::now() + For;
        while (std::chrono::steady_clock::now() < Until) View.WaitForEvents(20);
    };
    Pump(300ms);
    // Steps completed before the drop, to show progress on both sides of it.
    const int Before = Steps;
    sim.Signal(SIGUSR1);  // every query connection is dropped
    // Sleeps without pumping, so the stream goes on while the view is not looking.
    std::this_thread::sleep_for(300ms);
    Pump(500ms);
    Stop = true;
    Stream.join();
    // Stopping the stream first makes the final drain take every event.
    Drain(*S, View);

    EXPECT_GT(Before, 20);
    EXPECT_GT(Steps - Before, 20);
    EXPECT_EQ(Connection, (std::vector<TKestrunTS3::TConnectionEvent::TKind>{
                              TKestrunTS3::TConnectionEvent::TKind::Lost,
                              TKestrunTS3::TConnectionEvent::TKind::Restored}));
    // One snapshot at the start and one after reconnecting.
    EXPECT_EQ(View.Snapshots(), 2u);
    std::size_t WhileAway = 0;
    for (const TLiveChange& C : Changes) {
        Replay.Apply(C);
        // Counts voice-client changes found by the reconnect snapshot: what happened while the
        // view was away.
        WhileAway += C.Source == TLiveSource::Reconnect && !C.Client.client_type;
    }
    EXPECT_GT(WhileAway, 0u);
    EXPECT_EQ(Replay.Faults, std::vector<std::string>{});
    // The lister connects last, and the Voice scope leaves query clients such as itself out of the
    // comparison.
    auto Lister = Connect(sim.port());
    const TWorld Now = Fresh(*Lister);
    EXPECT_EQ(Differences(Now, WorldOf(View.Picture()), TScope::Voice), std::vector<std::string>{});
    EXPECT_EQ(Differences(Now, Replay.World(), TScope::Voice), std::vector<std::string>{});
    TWhoAmIResponse Self;
    S->WhoAmI(Self);
    // After reconnecting, the view must know its new client id, as the server reports it.
    EXPECT_EQ(View.OwnClientID(), Self.client_id);
    EXPECT_EQ(View.Repairs(), 0u);
}

}  // namespace
