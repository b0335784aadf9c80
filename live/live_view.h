// The live picture of one virtual server: who is where, which channels there are and the
// server's properties, taken once from the server's lists and kept current from its events.
// Every change is told with what it changed from: a move with the channel it came from, a leave
// with the client's last known record, and what no event announces (a nickname, an away state,
// groups) found by a resync every few minutes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "../query/session.h"
#include "live_model.h"
#include "live_records.h"

namespace KestrunTS3A {

/// Which moves the live view follows with a look at the moved client (`clientinfo`), for the
/// channel group it holds in its new channel (a move's event does not say it) and anything else
/// that changed without an event. What a look finds is told with TLiveSource::Refresh.
/// @ingroup live
enum class TMoveRefresh : std::uint8_t {
    None,    ///< No move: the next resync finds what changed.
    All,     ///< Every move that an event tells (the default).
    NotOwn,  ///< Every move but those that the view's own query client made (its own kicks).
};

/// The live picture of the virtual server that a session has selected: who is where, its channels
/// and its properties, taken once from the server's lists and kept current from its events, with
/// every change told with what it changed from (see @ref live-view).
///
/// The view registers the session for server and channel events and takes the session's event
/// handler and connection handler for itself; it passes both on (SetEventHandler,
/// SetConnectionHandler). The session must outlive the view, and stay on the virtual server: the
/// view's commands go to the one selected at the time.
///
/// Threads: the picture is current as soon as the session delivers an event, on whichever thread
/// that is (the one in WaitForEvents, or one whose command the event came with); any thread may
/// read it at any time and sees every event either whole or not at all. Reading copies under a
/// lock that event delivery waits for only as long as the copy. Changes reach the change
/// handler, and events the event handler, only from WaitForEvents or Resync, on the thread that
/// calls them, in the order they happened: a handler may send commands through the session and
/// read the view. One thread at a time runs WaitForEvents or Resync; another thread's call waits
/// for it.
/// @ingroup live
class TLiveView {
  public:
    /// The change handler: called once for each change, on the thread in WaitForEvents or
    /// Resync. An exception that leaves it leaves that call (see WaitForEvents).
    using TChangeHandler = std::function<void(const TLiveChange&)>;

    /// Registers the session for events and takes the first snapshot. Sends `servernotifyregister
    /// event=server` and `servernotifyregister event=channel id=0` (a server then sends each
    /// client event twice; the view applies it once), then `whoami`, `serverinfo`, `channellist
    /// -topic -flags -voice -limits -icon` and `clientlist -uid -away -groups -country` (an empty
    /// list, error 1281, is a server without clients). Needs a selected virtual server.
    ///
    /// The first snapshot is no change. Events that arrive while it is taken are held and applied
    /// after it, in order: what the snapshot already shows is not told again, the rest is told
    /// as changes at the first WaitForEvents. The session's event and connection handlers are
    /// replaced by the view's before the first event can arrive; OnChange and OnEvent are set as
    /// SetChangeHandler and SetEventHandler set them. On a throw the session is left with no
    /// event handler and no connection handler.
    /// @throws TTS3Error when the server refuses a command (no virtual server selected, missing
    /// permissions, a flood refusal that outlasted the session's retries).
    /// @throws TNotConnectedError when the connection is closed or closes.
    /// @throws TTimeoutError when a reply does not complete within the read time-out.
    explicit TLiveView(TKestrunTS3& Session, TChangeHandler OnChange = {},
                       TKestrunTS3::TEventHandler OnEvent = {});
    /// Takes the view's handlers off the session, which then has none (and drops the events it
    /// is still registered for). Sends nothing. No thread may be in WaitForEvents or Resync.
    ~TLiveView();
    /// Not copyable: the view holds the session's handlers.
    TLiveView(const TLiveView&) = delete;
    /// Not copyable.
    TLiveView& operator=(const TLiveView&) = delete;

    /// Seconds between two resyncs, counted from the last snapshot (a Resync call's, a
    /// reconnect's included); 0 or less: none, though a reconnect still takes a new snapshot.
    /// Default 300. A resync takes a fresh snapshot (the commands of Resync) and tells each
    /// difference as a change: what no event tells (a nickname, an away state, groups, the
    /// server's properties) and what an event should have told (a repair). Read by WaitForEvents:
    /// change it from the thread that calls it.
    std::int32_t FResyncInterval = 300;
    /// Which moved clients WaitForEvents looks at (`clientinfo clid=N`, one per moved client).
    /// Default TMoveRefresh::All. Read by WaitForEvents: change it from the thread that calls it.
    TMoveRefresh FRefreshMoves = TMoveRefresh::All;

    /// Sets the change handler (an empty function: none). Changes that happen while none is set
    /// are not kept. Sends nothing; may be called from any thread, a handler included.
    void SetChangeHandler(TChangeHandler Handler);
    /// Sets the handler for every event the session delivers (text messages and the like
    /// included), called after the view has applied the event and after its changes, as the
    /// session delivered it (a repeat that the session keeps, TKestrunTS3::FKeepDuplicateEvents,
    /// included), on the thread in WaitForEvents or Resync (an empty function: none; events that
    /// arrive while none is set are not kept). Sends nothing; may be called from any thread.
    void SetEventHandler(TKestrunTS3::TEventHandler Handler);
    /// Sets the handler that hears of every loss, reconnect attempt and restored connection, as
    /// the session tells it (TKestrunTS3::SetConnectionHandler), after the view has noted a loss
    /// (an empty function: none). It runs on the thread that holds the session when that happens
    /// and must not send commands. Sends nothing; may be called from any thread.
    void SetConnectionHandler(TKestrunTS3::TConnectionHandler Handler);

    /// Waits up to Milliseconds for events (TKestrunTS3::WaitForEvents, with its keep-alive and,
    /// with TKestrunTS3::FReconnect, its reconnect), takes a resync when one is due
    /// (FResyncInterval) or the connection was restored, looks at moved clients (FRefreshMoves),
    /// and hands what changed to the handlers on this thread. Returns as soon as something was
    /// handed over, with how many changes and events reached the handlers; 0 after the
    /// time-out. With 0 or less it takes a resync that is due and hands over what is waiting,
    /// without waiting for events. From a handler: returns 0 at once.
    ///
    /// Sends what the session's wait sends (`whoami` as the keep-alive), the resync's commands
    /// (see Resync) and `clientinfo clid=N` for each moved client (a refusal of that one, the
    /// client having gone, is passed over). A resync that fails is taken again at the next call;
    /// events wait meanwhile. An exception that leaves a handler leaves this call too (the session
    /// would keep it for TakeEventError); what was not yet handed over goes out at the next call.
    /// @throws TNotConnectedError when the connection is closed or closes; with
    /// TKestrunTS3::FReconnect the session connects again instead, and raises the last attempt's
    /// error after TKestrunTS3::FReconnectAttempts failed ones.
    /// @throws TTS3Error when the server refuses a resync's command (a flood refusal that
    /// outlasted the session's retries included).
    /// @throws TTimeoutError when a reply of a resync or a look does not complete in time.
    std::size_t WaitForEvents(std::int32_t Milliseconds);
    /// Takes a fresh snapshot now and tells each difference from the picture as a change
    /// (TLiveSource::Resync, repairs marked; after a lost connection TLiveSource::Reconnect), then
    /// hands what changed to the handlers; from a handler, after that handler returns. Waits for
    /// another thread's WaitForEvents to return first. Sends `serverinfo`, `channellist -topic
    /// -flags -voice -limits -icon` and `clientlist -uid -away -groups -country`, with `whoami`
    /// first after a lost connection. Events that arrive meanwhile are held and applied after it,
    /// as in the constructor. An exception that leaves a handler leaves this call too.
    /// If it raises, the events stay held for the next resync, which WaitForEvents then takes.
    /// @throws TTS3Error when the server refuses a command.
    /// @throws TNotConnectedError when the connection is closed or closes.
    /// @throws TTimeoutError when a reply does not complete within the read time-out.
    void Resync();

    /// A copy of the client with this client id; none when it is not in the picture. Sends
    /// nothing; any thread.
    std::optional<TLiveClient> Client(std::int64_t ClientID) const;
    /// A copy of the channel with this channel id; none when it is not in the picture. Sends
    /// nothing; any thread.
    std::optional<TLiveChannel> Channel(std::int64_t ChannelID) const;
    /// A copy of the virtual server's properties. Sends nothing; any thread.
    TLiveServer Server() const;
    /// Copies of every client, query clients included, by client id. Sends nothing; any thread.
    std::vector<TLiveClient> Clients() const;
    /// Copies of the clients in the channel with this id (not in its sub-channels), by client id.
    /// Sends nothing; any thread.
    std::vector<TLiveClient> ClientsIn(std::int64_t ChannelID) const;
    /// Copies of every channel, parents before their children and siblings in order. Sends
    /// nothing; any thread.
    std::vector<TLiveChannel> Channels() const;
    /// A copy of the whole picture, taken at one moment. Sends nothing; any thread.
    TLivePicture Picture() const;
    /// A look under the view's lock, for reading without a copy: returns Fn(Model), where Model
    /// is the picture itself (a `const TLiveModel&`, live/live_model.h) with Client(Id) and
    /// Channel(Id) (a pointer, null when it is not there), Server(), ClientCount(),
    /// ChannelCount(), OwnClientID(), DefaultChannelID() (0: none), ForEachClient(Visit),
    /// Clients() and Channels(). Pointers and references into it are valid only while Fn runs.
    /// Event delivery waits while Fn runs: keep it short, and send no command from it. Any
    /// thread.
    template <typename TLook>
    decltype(auto) Look(TLook&& Fn) const {
        const std::shared_lock Lock(FState);
        return std::forward<TLook>(Fn)(std::as_const(FModel));
    }
    /// The client id of the view's own query client (`client_id` of whoami, asked again after a
    /// reconnect), so that a program can leave it alone. Sends nothing; any thread.
    std::int64_t OwnClientID() const;
    /// The repairs that resyncs have made since the view began (TLiveChange::Repair). Sends
    /// nothing; any thread.
    std::size_t Repairs() const;
    /// The snapshots taken since the view began: the first one, the resyncs and those after a
    /// reconnect. Sends nothing; any thread.
    std::size_t Snapshots() const;

  private:
    struct TOutgoing {
        std::optional<TLiveChange> Change;
        std::optional<TEvent> Event;
    };
    void OnSessionEvent(const TEvent& Event);
    void OnConnection(const TKestrunTS3::TConnectionEvent& Event);
    // Under the lock: the event's operations, none when it repeats the one before it.
    void ReadOps(const TEvent& Event, std::vector<TLiveOp>& Ops);
    // Hands the changes on; the client moves among them from MovesFrom on are looked at later.
    void Queue(std::vector<TLiveChange>& Changes, std::size_t MovesFrom = 0);
    void QueueEvent(const TEvent& Event);
    void TakeSnapshot(bool First);
    void RefreshMoved();
    void Maintain();
    std::size_t Deliver();
    bool InHandler() const;

    TKestrunTS3& FSession;
    mutable std::shared_mutex FState;
    TLiveModel FModel;
    bool FHolding = false;  // events wait in FHeld for the snapshot being taken
    bool FTrusted = false;  // the picture holds every event since it was taken
    bool FResyncNeeded = false;
    std::uint64_t FLosses = 0;  // connections lost so far
    std::vector<TEvent> FHeld;
    std::optional<TEvent> FLastEvent;  // the last client event, for repeats
    std::vector<TLiveOp> FOps;
    std::vector<TLiveChange> FChanges;
    std::vector<std::pair<std::int64_t, std::int64_t>> FMoved;  // client, invoker
    std::size_t FRepairs = 0;
    std::size_t FSnapshots = 0;
    std::chrono::steady_clock::time_point FLastSnapshot;

    std::mutex FOutgoingMutex;
    std::deque<TOutgoing> FOutgoing;
    std::mutex FHandlerMutex;
    std::shared_ptr<const TChangeHandler> FChangeHandler;
    std::shared_ptr<const TKestrunTS3::TEventHandler> FEventHandler;
    std::shared_ptr<const TKestrunTS3::TConnectionHandler> FConnectionHandler;
    std::atomic<bool> FWantChanges{false};
    std::atomic<bool> FWantEvents{false};

    // One thread at a time takes snapshots and hands changes over.
    std::recursive_mutex FPump;
    std::atomic<std::thread::id> FHandlerThread{};
    TListView FClientList;
    TListView FScratchView;
};

}  // namespace KestrunTS3A
