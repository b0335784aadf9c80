/*
 * Keeps a live model of a virtual server in step with a session's notifications. While `FHolding`
 * is set, events that arrive on the delivering thread are stored raw; otherwise they become
 * operations applied to `FModel`, and the resulting changes are queued in `FOutgoing`.
 * `TakeSnapshot` queries the server, channel and client lists outside the state lock. It then
 * splits the held events with `SplitHeld`, applies those that precede the snapshot, merges the
 * snapshot, and applies the rest. `WaitForEvents` is the pump: it takes due snapshots, refreshes
 * moved clients, and hands queued items to the handlers with no lock held. `FState` guards the
 * model, `FOutgoingMutex` guards the queue, `FHandlerMutex` guards the handlers, and `FPump`
 * serialises snapshot takers.
 */
#include "live/live_view.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "live/live_snapshot.h"
#include "live/live_split.h"

namespace KestrunTS3A {
namespace {

using TClock = std::chrono::steady_clock;

// The server names no empty list: "database empty result set".
constexpr std::int64_t KEmptyResult = 1281;

// These are the three kinds `ReadOps` checks for back-to-back duplicates.
bool IsClientViewEvent(const TEvent& Event) {
    return Event.Kind == TEventKind::ClientEnterView || Event.Kind == TEventKind::ClientLeftView ||
           Event.Kind == TEventKind::ClientMoved;
}

// Marks the thread that runs a handler, so that a handler's own call of WaitForEvents or Resync
// is told from another thread's.
class THandlerScope {
  public:
    // The exchange saves the previously marked thread so that nested scopes restore it, and the
    // destructor puts it back even when a handler throws.
    explicit THandlerScope(std::atomic<std::thread::id>& Thread)
        : FThread(Thread), FBefore(Thread.exchange(std::this_thread::get_id())) {}
    ~THandlerScope() { FThread.store(FBefore); }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;

  private:
    std::atomic<std::thread::id>& FThread;
    std::thread::id FBefore;
};

}  // namespace

TLiveView::TLiveView(TKestrunTS3& Session, TChangeHandler OnChange,
                     TKestrunTS3::TEventHandler OnEvent)
    : FSession(Session) {
    SetChangeHandler(std::move(OnChange));
    SetEventHandler(std::move(OnEvent));
    // Every event from the registration on waits for the first snapshot.
    FHolding = true;
    // The handlers are installed before registering for notifications, so no event slips past, and
    // every event before the first snapshot is held.
    FSession.SetEventHandler([this](const TEvent& Event) { OnSessionEvent(Event); });
    FSession.SetConnectionHandler(
        [this](const TKestrunTS3::TConnectionEvent& Event) { OnConnection(Event); });
    try {
        const std::lock_guard Pump(FPump);
        FSession.ServerNotifyRegister(TNotifyEvent::Server);
        FSession.ServerNotifyRegister(TNotifyEvent::Channel, 0);
        TakeSnapshot(true);
    } catch (...) {
        // The lambdas capture `this`, so they must be cleared before the exception leaves;
        // otherwise the session would keep calling into an object that never finished
        // construction.
        FSession.SetEventHandler({});
        FSession.SetConnectionHandler({});
        throw;
    }
}

TLiveView::~TLiveView() {
    // Clearing the handlers stops the session from calling into the destroyed view.
    FSession.SetEventHandler({});
    FSession.SetConnectionHandler({});
}

void TLiveView::SetChangeHandler(TChangeHandler Handler) {
    const std::lock_guard Lock(FHandlerMutex);
    // `Queue` and `QueueEvent` check this flag to skip queueing when no one would receive the
    // item. Items already queued stay, and `Deliver` drops them uncounted if the handler is gone
    // by then.
    FWantChanges = static_cast<bool>(Handler);
    // Held through a `shared_ptr` so that `Deliver` can call the copy it took under the lock even
    // if the handler is replaced meanwhile.
    FChangeHandler = Handler ? std::make_shared<const TChangeHandler>(std::move(Handler)) : nullptr;
}

void TLiveView::SetEventHandler(TKestrunTS3::TEventHandler Handler) {
    const std::lock_guard Lock(FHandlerMutex);
    FWantEvents = static_cast<bool>(Handler);
    FEventHandler =
        Handler ? std::make_shared<const TKestrunTS3::TEventHandler>(std::move(Handler)) : nullptr;
}

void TLiveView::SetConnectionHandler(TKestrunTS3::TConnectionHandler Handler) {
    const std::lock_guard Lock(FHandlerMutex);
    FConnectionHandler =
        Handler ? std::make_shared<const TKestrunTS3::TConnectionHandler>(std::move(Handler))
                : nullptr;
}

// ---- Events, on the thread that delivers them
// ----------------------------------------------------

void TLiveView::OnSessionEvent(const TEvent& Event) {
    const std::unique_lock Lock(FState);
    // Held events are kept raw and turned into operations only during the snapshot, so `ReadOps`
    // still sees them in arrival order.
    if (FHolding) {
        FHeld.push_back(Event);
        return;
    }
    // `FOps` and `FChanges` are reused buffers, so each is cleared before use.
    FOps.clear();
    ReadOps(Event, FOps);
    FChanges.clear();
    for (const TLiveOp& Op : FOps) FModel.Apply(Op, TLiveSource::Event, &FChanges);
    Queue(FChanges);
    // Each event's changes are queued ahead of the raw event itself.
    QueueEvent(Event);
}

void TLiveView::ReadOps(const TEvent& Event, std::vector<TLiveOp>& Ops) {
    // A server sends these twice to a connection registered for both server and channel events,
    // as identical lines back to back; the session drops the second unless told to keep it.
    if (IsClientViewEvent(Event)) {
        // Only a back-to-back repeat is dropped, since any other event resets `FLastEvent`. For
        // example, two identical enterviews in a row count once, but enterview, channel edit,
        // enterview counts twice.
        if (FLastEvent && FLastEvent->Name == Event.Name && FLastEvent->Entries == Event.Entries)
            return;
        FLastEvent = Event;
    } else {
        FLastEvent.reset();
    }
    ReadLiveOps(Event, Ops);
}

void TLiveView::OnConnection(const TKestrunTS3::TConnectionEvent& Event) {
    if (Event.Kind == TKestrunTS3::TConnectionEvent::TKind::Lost) {
        // Events are missed until the session is back: hold what comes, and take a new
        // snapshot then.
        const std::unique_lock Lock(FState);
        // `FLosses` is bumped so that a snapshot already under way can tell that its result no
        // longer covers everything.
        FHolding = true;
        FTrusted = false;
        FResyncNeeded = true;
        FLastEvent.reset();
        ++FLosses;
    }
    std::shared_ptr<const TKestrunTS3::TConnectionHandler> Handler;
    {
        const std::lock_guard Lock(FHandlerMutex);
        // The handler is copied under the lock and called outside it, directly on this thread
        // rather than through `FOutgoing`.
        Handler = FConnectionHandler;
    }
    if (Handler) (*Handler)(Event);
}

void TLiveView::Queue(std::vector<TLiveChange>& Changes, std::size_t MovesFrom) {
    // Moved clients are looked at later, from WaitForEvents, by the rule FRefreshMoves gives.
    for (std::size_t i = MovesFrom; i < Changes.size(); ++i) {
        const TLiveChange& Change = Changes[i];
        if (Change.Kind == TLiveChangeKind::ClientMoved && Change.Source == TLiveSource::Event)
            FMoved.emplace_back(Change.Client.clid, Change.Reason.invokerid);
    }
    // When nothing is handed on, `Changes` keeps its contents; every caller clears it before the
    // next use.
    if (!FWantChanges || Changes.empty()) return;
    const std::lock_guard Lock(FOutgoingMutex);
    for (TLiveChange& Change : Changes) FOutgoing.push_back({std::move(Change), std::nullopt});
    Changes.clear();
}

void TLiveView::QueueEvent(const TEvent& Event) {
    if (!FWantEvents) return;
    const std::lock_guard Lock(FOutgoingMutex);
    FOutgoing.push_back({std::nullopt, Event});
}

// ---- Snapshots ----------------------------------------------------------------------------------

void TLiveView::TakeSnapshot(bool First) {
    bool Trusted = false;
    std::uint64_t Losses = 0;
    {
        const std::unique_lock Lock(FState);
        // Holding starts before the queries, so every event that arrives while they run is held
        // and then placed by `SplitHeld`.
        FHolding = true;
        Trusted = FTrusted;
        Losses = FLosses;
    }
    TLiveServer FreshServer;
    std::unordered_map<std::int64_t, TLiveChannel> FreshChannels;
    std::int64_t Own = -1;
    try {
        // A new connection is a new query client.
        if (First || !Trusted) {
            TWhoAmIResponse Self;
            FSession.WhoAmI(Self);
            Own = Self.client_id;
        }
        FSession.ListView(u"serverinfo", FScratchView);
        FreshServer = ReadLiveServer(FScratchView);
        FSession.ListView(
            FSession.ChannelListCommand(
                {.Topic = true, .Flags = true, .Voice = true, .Limits = true, .Icon = true}),
            FScratchView);
        FreshChannels = ReadLiveChannels(FScratchView);
        try {
            FSession.ListView(FSession.ClientListCommand(
                                  {.UID = true, .Away = true, .Groups = true, .Country = true}),
                              FClientList);
        } catch (const TTS3Error& Error) {
            // Only this error code is taken as an empty client list, which becomes an empty view;
            // any other error leaves through the outer handler.
            if (Error.ErrorRecord.id != KEmptyResult) throw;
            FClientList = TListView();
        }
    } catch (...) {
        // The events stay held for the next try.
        const std::unique_lock Lock(FState);
        // `FHolding` stays set and `FHeld` is untouched, so `Maintain` retries with all events
        // still held.
        FResyncNeeded = true;
        throw;
    }

    const std::unique_lock Lock(FState);
    std::vector<TEvent> Held;
    // `FState` stays locked from here to the end, so events that arrive now wait and are then
    // applied to the merged model.
    Held.swap(FHeld);
    std::vector<std::vector<TLiveOp>> Ops(Held.size());
    std::unordered_set<std::int64_t> Named;
    for (std::size_t i = 0; i < Held.size(); ++i) {
        // Events are read in arrival order so duplicate detection works. `Named` gathers the
        // clients the events mention, because only those are read from the client list for the
        // split.
        ReadOps(Held[i], Ops[i]);
        for (const TLiveOp& Op : Ops[i]) {
            if (Op.OnClient()) Named.insert(Op.Id);
        }
    }
    const TLiveSplit Split = SplitHeld(Ops, FModel, Trusted, FreshServer, FreshChannels,
                                       ReadLiveClients(FClientList, Named));
    // An operation counts as shown when its event comes before the split for its kind. For
    // example, with `Split.Clients` = 2, the client operations of events 0 and 1 are applied
    // before the merge and those of event 2 onwards after it.
    auto Shown = [&Split](const TLiveOp& Op, std::size_t Position) {
        const std::size_t Before = Op.Kind == TLiveOp::TKind::ServerSet ? Split.Server
                                   : Op.OnChannel()                     ? Split.Channels
                                                                        : Split.Clients;
        return Position < Before;
    };
    // The events that came before the snapshot was made, on the picture before it (their
    // changes are news as ever); then what else the snapshot shows; then the later events.
    FChanges.clear();
    // The first snapshot builds the picture without reporting it as changes.
    TLiveModel::TReports* Out = First ? nullptr : &FChanges;
    for (std::size_t i = 0; i < Ops.size(); ++i) {
        for (const TLiveOp& Op : Ops[i]) {
            if (Shown(Op, i)) FModel.Apply(Op, TLiveSource::Event, Out);
        }
    }
    // The source tells handlers whether a merge comes from a routine resync or follows a lost
    // connection.
    const TLiveSource Source = Trusted ? TLiveSource::Resync : TLiveSource::Reconnect;
    std::size_t Repairs = 0;
    FModel.MergeServer(FreshServer, Source, Out);
    FModel.MergeChannels(std::move(FreshChannels), Source, Out, Repairs);
    FModel.MergeClients(FClientList, Source, Out, Repairs);
    // Repairs are counted only when there was an earlier picture to repair.
    if (!First) FRepairs += Repairs;
    if (Own >= 0) FModel.SetOwnClientID(Own);
    // Moves before the snapshot need no look: it shows where everyone is and with what.
    FMoved.clear();
    // `Later` marks where the post-snapshot changes begin, so that `Queue` records moves only from
    // these, matching the `FMoved.clear()` above.
    const std::size_t Later = FChanges.size();
    for (std::size_t i = 0; i < Ops.size(); ++i) {
        for (const TLiveOp& Op : Ops[i]) {
            if (!Shown(Op, i)) FModel.Apply(Op, TLiveSource::Event, &FChanges);
        }
    }
    // A loss that another thread's command met meanwhile wants a snapshot of its own.
    if (FLosses == Losses) {
        // If a loss was counted since holding began, `FHolding` and `FResyncNeeded` stay set and
        // the next `Maintain` takes another snapshot.
        FHolding = false;
        FTrusted = true;
        FResyncNeeded = false;
    }
    FLastSnapshot = TClock::now();
    ++FSnapshots;
    Queue(FChanges, Later);
    // The held raw events are queued after all of this snapshot's changes.
    for (const TEvent& Event : Held) QueueEvent(Event);
}

void TLiveView::RefreshMoved() {
    std::vector<std::pair<std::int64_t, std::int64_t>> Moved;
    std::int64_t Own = 0;
    {
        const std::unique_lock Lock(FState);
        // Moves are taken out even when refreshing is off, so `FMoved` does not grow.
        Moved.swap(FMoved);
        Own = FModel.OwnClientID();
    }
    if (FRefreshMoves == TMoveRefresh::None) return;
    std::unordered_set<std::int64_t> Done;
    for (const auto& [ClientID, Invoker] : Moved) {
        if (FRefreshMoves == TMoveRefresh::NotOwn && Invoker == Own) continue;
        // Each client is queried once per pass, however often it moved.
        if (!Done.insert(ClientID).second) continue;
        try {
            FSession.ListView(u"clientinfo clid=" + LiveDecimal(ClientID), FScratchView);
        } catch (const TTS3Error&) {
            continue;  // gone already: its leave is on its way
        }
        TListReader Reader(FScratchView);
        const TLiveClientKeys Keys(Reader);
        // A reply with no entry is skipped.
        if (!Reader.Next()) continue;
        TLiveClient Fresh;
        TLiveScratch Scratch;
        ReadLiveClient(Reader, Keys, Fresh, Scratch);
        const std::unique_lock Lock(FState);
        // Leaving here drops the remaining moves, since the next snapshot shows where those
        // clients are.
        if (FHolding) return;  // a snapshot is due and will show it
        FChanges.clear();
        FModel.RefreshClient(ClientID, Fresh, &FChanges);
        Queue(FChanges);
    }
}

// ---- The pump -----------------------------------------------------------------------------------

bool TLiveView::InHandler() const {
    // This is true only on a thread inside `Deliver`'s handler call.
    return FHandlerThread.load() == std::this_thread::get_id();
}

void TLiveView::Maintain() {
    bool Due = false;
    {
        const std::shared_lock Lock(FState);
        // A snapshot is due when one is needed, or when the interval has elapsed; an interval of 0
        // or less disables periodic snapshots. For example, with an interval of 30 and the last
        // snapshot 31 s ago, one is due.
        Due = FResyncNeeded || (FResyncInterval > 0 && TClock::now() - FLastSnapshot >=
                                                           std::chrono::seconds(FResyncInterval));
    }
    if (Due) TakeSnapshot(false);
    RefreshMoved();
}

std::size_t TLiveView::Deliver() {
    std::size_t Count = 0;
    for (;;) {
        TOutgoing Item;
        {
            // Items are taken one at a time, so a handler may run while new items are being
            // queued.
            const std::lock_guard Lock(FOutgoingMutex);
            if (FOutgoing.empty()) return Count;
            Item = std::move(FOutgoing.front());
            FOutgoing.pop_front();
        }
        std::shared_ptr<const TChangeHandler> OnChange;
        std::shared_ptr<const TKestrunTS3::TEventHandler> OnEvent;
        {
            const std::lock_guard Lock(FHandlerMutex);
            OnChange = FChangeHandler;
            OnEvent = FEventHandler;
        }
        // The thread stays marked for the whole handler call and is unmarked at the end of the
        // iteration, on `continue` as well.
        const THandlerScope Scope(FHandlerThread);
        if (Item.Change && OnChange) {
            (*OnChange)(*Item.Change);
        } else if (Item.Event && OnEvent) {
            (*OnEvent)(*Item.Event);
        } else {
            continue;
        }
        ++Count;
    }
}

std::size_t TLiveView::WaitForEvents(std::int32_t Milliseconds) {
    // A call from a handler returns 0 at once rather than running the pump inside a delivery.
    if (InHandler()) return 0;
    const std::lock_guard Pump(FPump);
    // A negative timeout acts as 0: one pass of `Maintain` and `Deliver`, then 0 is returned when
    // nothing was delivered.
    const auto Deadline = TClock::now() + std::chrono::milliseconds(std::max(0, Milliseconds));
    std::size_t Count = 0;
    for (;;) {
        Maintain();
        Count += Deliver();
        if (Count > 0) return Count;
        const auto Now = TClock::now();
        if (Now >= Deadline) return 0;
        auto Wait = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now);
        {
            const std::shared_lock Lock(FState);
            if (FResyncInterval > 0) {
                const auto Due = std::chrono::duration_cast<std::chrono::milliseconds>(
                    FLastSnapshot + std::chrono::seconds(FResyncInterval) - Now);
                // The wait ends early at the next periodic snapshot. If that snapshot is already
                // overdue, `Due` is negative and the wait below becomes 1 ms.
                Wait = std::min(Wait, Due);
            }
        }
        FSession.WaitForEvents(static_cast<std::int32_t>(std::max<std::int64_t>(1, Wait.count())));
    }
}

void TLiveView::Resync() {
    const std::lock_guard Pump(FPump);
    // This takes a snapshot at once, whether or not one is due, and errors propagate to the
    // caller.
    TakeSnapshot(false);
    // From a handler, the delivery that runs it hands the changes on.
    if (!InHandler()) Deliver();
}

// ---- Reading ------------------------------------------------------------------------------------

std::optional<TLiveClient> TLiveView::Client(std::int64_t ClientID) const {
    const std::shared_lock Lock(FState);
    const TLiveClient* Found = FModel.Client(ClientID);
    // The result is a copy, so it does not change after the lock is released.
    return Found == nullptr ? std::nullopt : std::optional(*Found);
}

std::optional<TLiveChannel> TLiveView::Channel(std::int64_t ChannelID) const {
    const std::shared_lock Lock(FState);
    const TLiveChannel* Found = FModel.Channel(ChannelID);
    return Found == nullptr ? std::nullopt : std::optional(*Found);
}

TLiveServer TLiveView::Server() const {
    const std::shared_lock Lock(FState);
    return FModel.Server();
}

std::vector<TLiveClient> TLiveView::Clients() const {
    const std::shared_lock Lock(FState);
    return FModel.Clients();
}

std::vector<TLiveClient> TLiveView::ClientsIn(std::int64_t ChannelID) const {
    std::vector<TLiveClient> Out;
    {
        const std::shared_lock Lock(FState);
        FModel.ForEachClient([&](const TLiveClient& Client) {
            if (Client.cid == ChannelID) Out.push_back(Client);
        });
    }
    // Matching clients are collected under the lock and sorted by clid afterwards.
    std::sort(Out.begin(), Out.end(),
              [](const TLiveClient& A, const TLiveClient& B) { return A.clid < B.clid; });
    return Out;
}

std::vector<TLiveChannel> TLiveView::Channels() const {
    const std::shared_lock Lock(FState);
    return FModel.Channels();
}

TLivePicture TLiveView::Picture() const {
    TLivePicture Picture;
    // One lock covers all four parts, so they describe the same moment.
    const std::shared_lock Lock(FState);
    Picture.Server = FModel.Server();
    Picture.Channels = FModel.Channels();
    Picture.Clients = FModel.Clients();
    Picture.OwnClientID = FModel.OwnClientID();
    return Picture;
}

std::int64_t TLiveView::OwnClientID() const {
    const std::shared_lock Lock(FState);
    return FModel.OwnClientID();
}

std::size_t TLiveView::Repairs() const {
    const std::shared_lock Lock(FState);
    return FRepairs;
}

std::size_t TLiveView::Snapshots() const {
    const std::shared_lock Lock(FState);
    return FSnapshots;
}

}  // namespace KestrunTS3A
