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

// Which moves the view follows with a look at the client (clientinfo), for the channel group it
// has in its new channel and anything else that changed without an event.
enum class TMoveRefresh : std::uint8_t {
    None,    // none: the next resync finds what changed
    All,     // every move
    NotOwn,  // every move but those that the view's own query client made (its own kicks)
};

// A view of the virtual server that a session has selected. The session must outlive it, and
// the view takes the session's event handler and connection handler for itself (it passes both
// on: SetEventHandler and SetConnectionHandler below).
//
// Changes reach the change handler, and raw events the event handler, from WaitForEvents (or
// Resync), on the thread that calls it: a handler may send commands through the session and
// read the view. The picture itself is current as soon as an event is delivered, on whichever
// thread that is; any thread may read it at any time and sees every event either whole or not
// at all. Reading copies under a lock that event delivery waits for only as long as the copy.
class TLiveView {
  public:
    using TChangeHandler = std::function<void(const TLiveChange&)>;

    // Registers the session for server and channel events (servernotifyregister event=server
    // and event=channel id=0; a server then sends each client event twice, and the view applies
    // it once) and takes the first snapshot: whoami, serverinfo, channellist -topic -flags
    // -voice -limits -icon, clientlist -uid -away -groups -country. Events that arrive while
    // it is taken are held and applied after it, in order; what the snapshot already shows is
    // not told again. The handlers are set before the first event can arrive. Throws what the
    // commands throw; the session's handlers are then as they were before (none).
    explicit TLiveView(TKestrunTS3& Session, TChangeHandler OnChange = {},
                       TKestrunTS3::TEventHandler OnEvent = {});
    // Takes the view's handlers off the session. Sends nothing.
    ~TLiveView();
    TLiveView(const TLiveView&) = delete;
    TLiveView& operator=(const TLiveView&) = delete;

    // Settings, read by WaitForEvents and Resync: change them from the thread that calls those.
    // Seconds between two resyncs; 0 or less: none (a reconnect still takes a new snapshot).
    std::int32_t FResyncInterval = 300;
    TMoveRefresh FRefreshMoves = TMoveRefresh::All;

    // Called for each change, in the order they happened.
    void SetChangeHandler(TChangeHandler Handler);
    // Called for every event the session delivers (text messages and the like included), after
    // the view has applied it, as the session delivered it (repeats included).
    void SetEventHandler(TKestrunTS3::TEventHandler Handler);
    // Told of every loss, attempt and restored connection, as the session tells it, on the thread
    // that holds the session; it must not send commands.
    void SetConnectionHandler(TKestrunTS3::TConnectionHandler Handler);

    // Waits up to Milliseconds for events (TKestrunTS3::WaitForEvents: the keep-alive, the
    // reconnect), takes a resync when one is due or the connection was restored, looks at moved
    // clients (FRefreshMoves), and hands what changed to the handlers. Returns how many changes
    // and events reached them (0 after the time-out). Raises what the session raises, and what
    // a handler raises (the rest is handed over at the next call). From a handler: returns 0.
    std::size_t WaitForEvents(std::int32_t Milliseconds);
    // Takes a fresh snapshot now and reports each difference (a repair where an event should
    // have told it), then hands what changed to the handlers (from a handler: after it returns).
    void Resync();

    // Copies of the picture.
    std::optional<TLiveClient> Client(std::int64_t ClientID) const;
    std::optional<TLiveChannel> Channel(std::int64_t ChannelID) const;
    TLiveServer Server() const;
    std::vector<TLiveClient> Clients() const;  // by client id
    std::vector<TLiveClient> ClientsIn(std::int64_t ChannelID) const;
    std::vector<TLiveChannel> Channels() const;  // parents first, siblings in order
    TLivePicture Picture() const;
    // A look under the lock, for reading without a copy: Look(F) returns F(model). Event
    // delivery waits while F runs; keep it short, and send no command from it.
    template <typename TLook>
    decltype(auto) Look(TLook&& Fn) const {
        const std::shared_lock Lock(FState);
        return std::forward<TLook>(Fn)(std::as_const(FModel));
    }
    // The client id of the view's own query client (whoami), to leave it alone.
    std::int64_t OwnClientID() const;
    // Repairs that resyncs have made since the view began, and resyncs taken (the first
    // snapshot included).
    std::size_t Repairs() const;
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
