/*
 * Keeps a live picture of one server (its clients, its channels with their sibling order, and the
 * server record) and reports each change as it applies it. Operations from events enter through
 * Apply, which dispatches to helpers that edit records and keep two indexes in step: FFirst maps a
 * parent to its first child, and FBelow maps a channel to the sibling directly below it, mirroring
 * each channel_order, which is the id of the sibling above or 0 for first. Snapshots go through
 * the Merge methods, which diff against what is held, replace it, and on a resync mark differences
 * as repairs. With Out null the picture still changes and only reports are skipped.
 */
#include "live/live_model.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "live/live_snapshot.h"

namespace KestrunTS3A {
namespace {

// A new report in Out, or null when nobody wants reports.
TLiveChange* NewReport(TLiveModel::TReports* Out, TLiveChangeKind Kind, TLiveSource Source,
                       bool Repair = false) {
    // The caller fills the returned report at once, before any other report is added to Out.
    if (Out == nullptr) return nullptr;
    TLiveChange& Change = Out->emplace_back();
    Change.Kind = Kind;
    Change.Source = Source;
    Change.Repair = Repair;
    return &Change;
}

template <typename TRecord>
void ReportProperty(TLiveChange* Change, const TLiveProperty<TRecord>& P, std::u16string Old,
                    const TRecord& After) {
    // Old is taken by the caller before the record changed; New is rendered here from After.
    if (Change == nullptr) return;
    Change->Property = P.Key;
    Change->Old = std::move(Old);
    Change->New = LiveValueText(After, P);
}

bool Voice(const TLiveClient& Client) {
    // A client whose client_type is zero counts as a voice client; in MergeClients only those can
    // carry repair marks.
    return !Client.client_type;
}

// Puts the report at Index, before the reports that were added after it was due (the siblings a
// move shifted come after the move).
void MoveReportTo(TLiveModel::TReports* Out, std::size_t Index) {
    if (Out == nullptr || Index >= Out->size()) return;
    // Example: with At = 3 and two sibling-shift reports at 3 and 4, the report pushed at 5 is
    // rotated to 3 and the shifts follow at 4 and 5. An At past the end leaves Out as it is.
    std::rotate(Out->begin() + static_cast<std::ptrdiff_t>(Index), Out->end() - 1, Out->end());
}

}  // namespace

const TLiveClient* TLiveModel::Client(std::int64_t ClientID) const {
    const auto It = FClients.find(ClientID);
    // The pointer stays valid until that client is removed.
    return It == FClients.end() ? nullptr : &It->second.Record;
}

const TLiveChannel* TLiveModel::Channel(std::int64_t ChannelID) const {
    const auto It = FChannels.find(ChannelID);
    return It == FChannels.end() ? nullptr : &It->second;
}

// Copies of every record, ordered by client id whatever the map's own order.
std::vector<TLiveClient> TLiveModel::Clients() const {
    std::vector<TLiveClient> Out;
    Out.reserve(FClients.size());
    for (const auto& Entry : FClients) Out.push_back(Entry.second.Record);
    std::sort(Out.begin(), Out.end(),
              [](const TLiveClient& A, const TLiveClient& B) { return A.clid < B.clid; });
    return Out;
}

// Lists each parent before its children, siblings top to bottom along the FFirst and FBelow
// chains.
std::vector<TLiveChannel> TLiveModel::Channels() const {
    std::vector<TLiveChannel> Out;
    Out.reserve(FChannels.size());
    std::unordered_set<std::int64_t> Seen;
    // Depth first from the top; each chain of siblings ends where no channel lies below.
    std::vector<std::int64_t> Stack;
    auto PushChildren = [&](std::int64_t Parent) {
        std::vector<std::int64_t> Children;
        const auto First = FFirst.find(Parent);
        // Seen stops the walk at a channel already placed, so a looping chain or a channel reached
        // twice is not repeated; the walk also stops at an id with no record.
        for (std::int64_t Id = First == FFirst.end() ? 0 : First->second;
             Id != 0 && FChannels.contains(Id) && Seen.insert(Id).second;) {
            Children.push_back(Id);
            const auto Below = FBelow.find(Id);
            Id = Below == FBelow.end() ? 0 : Below->second;
        }
        // Pushed in reverse so the first sibling is popped, and listed, first.
        Stack.insert(Stack.end(), Children.rbegin(), Children.rend());
    };
    PushChildren(0);
    while (!Stack.empty()) {
        const std::int64_t Id = Stack.back();
        Stack.pop_back();
        Out.push_back(FChannels.at(Id));
        PushChildren(Id);
    }
    // Channels no chain reaches, such as those under a parent the picture does not hold, still
    // appear after the tree, in id order.
    if (Out.size() < FChannels.size()) {
        std::vector<TLiveChannel> Rest;
        for (const auto& [Id, Channel] : FChannels) {
            if (!Seen.contains(Id)) Rest.push_back(Channel);
        }
        std::sort(Rest.begin(), Rest.end(),
                  [](const TLiveChannel& A, const TLiveChannel& B) { return A.cid < B.cid; });
        Out.insert(Out.end(), Rest.begin(), Rest.end());
    }
    return Out;
}

// ---- Events -------------------------------------------------------------------------------------

void TLiveModel::Apply(const TLiveOp& Op, TLiveSource Source, TReports* Out) {
    using TKind = TLiveOp::TKind;
    // std::get in the cases below throws std::bad_variant_access when Values does not hold the
    // record type the kind calls for.
    switch (Op.Kind) {
        case TKind::ClientEnter:
            EnterClient(Op, Source, Out);
            break;
        case TKind::ClientLeft: {
            const auto It = FClients.find(Op.Id);
            // A client the picture does not hold cannot leave: no report.
            if (It == FClients.end()) break;
            if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ClientLeft, Source)) {
                C->Client = It->second.Record;
                C->From = It->second.Record.cid;
                C->Reason = Op.Reason;
            }
            FClients.erase(It);
            break;
        }
        case TKind::ClientMoved: {
            const auto It = FClients.find(Op.Id);
            // An unknown client, or a move to the channel it is already in, changes nothing and
            // reports nothing.
            if (It == FClients.end() || It->second.Record.cid == Op.Parent) break;
            TLiveClient& Client = It->second.Record;
            // The record no longer matches the entry it was read from; since 0 is never a
            // fingerprint, the next merge compares this client in full.
            It->second.Fingerprint = 0;
            const std::int64_t From = Client.cid;
            Client.cid = Op.Parent;
            if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ClientMoved, Source)) {
                C->Client = Client;
                C->From = From;
                C->To = Op.Parent;
                C->Reason = Op.Reason;
            }
            break;
        }
        case TKind::ClientSet: {
            const auto It = FClients.find(Op.Id);
            if (It == FClients.end()) break;
            It->second.Fingerprint = 0;
            // No reason is passed, so a channel change carried by a set is reported as a move
            // without one.
            SetClient(It->second.Record, std::get<TLiveClient>(Op.Values), Op.Mask, Source, nullptr,
                      Out);
            break;
        }
        case TKind::ChannelCreated:
            CreateChannel(Op, Source, Out);
            break;
        case TKind::ChannelSet: {
            const auto It = FChannels.find(Op.Id);
            if (It == FChannels.end()) break;
            SetChannel(It->second, std::get<TLiveChannel>(Op.Values), Op.Mask, Op.Order, Source,
                       &Op.Reason, Out);
            break;
        }
        case TKind::ChannelMoved: {
            const auto It = FChannels.find(Op.Id);
            if (It == FChannels.end()) break;
            MoveChannel(It->second, Op.Parent, Op.Order, Source, &Op.Reason, Out);
            break;
        }
        case TKind::ChannelDeleted:
            DeleteChannel(Op.Id, Source, &Op.Reason, Out);
            break;
        case TKind::ServerSet: {
            const auto& Values = std::get<TLiveServer>(Op.Values);
            for (std::size_t i = 0; i < KLiveServerProperties.size(); ++i) {
                const auto& P = KLiveServerProperties[i];
                // Only properties whose bit is in Mask count, and one already equal gives no
                // report.
                if ((Op.Mask & LiveBit(i)) == 0 || SameLiveValue(FServer, Values, P)) continue;
                std::u16string Old = LiveValueText(FServer, P);
                CopyLiveValue(FServer, Values, P);
                TLiveChange* C = NewReport(Out, TLiveChangeKind::ServerChanged, Source);
                ReportProperty(C, P, std::move(Old), FServer);
                if (C != nullptr) C->Reason = Op.Reason;
            }
            break;
        }
    }
}

void TLiveModel::EnterClient(const TLiveOp& Op, TLiveSource Source, TReports* Out) {
    const auto& Values = std::get<TLiveClient>(Op.Values);
    const auto It = FClients.find(Op.Id);
    if (It != FClients.end()) {
        TLiveClient& Known = It->second.Record;
        // Only identity properties the event carries are compared; one it leaves out cannot make
        // the client a different one.
        bool Same = true;
        for (std::size_t i = 0; i < KLiveClientProperties.size(); ++i) {
            if ((KLiveClientIdentity & Op.Mask & LiveBit(i)) != 0 &&
                !SameLiveValue(Known, Values, KLiveClientProperties[i]))
                Same = false;
        }
        // The same client again (a repeated event, or one the snapshot already showed): only
        // what differs is news.
        if (Same) {
            It->second.Fingerprint = 0;
            // The enter becomes a set: only masked properties that differ are reported, a channel
            // change as a move with the event's reason.
            return SetClient(Known, Values, Op.Mask, Source, &Op.Reason, Out);
        }
        // The id was given to a newcomer: the client that had it left unseen.
        if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ClientLeft, Source)) {
            // This left report carries no reason; the event's reason goes to the newcomer's entry.
            C->Client = Known;
            C->From = Known.cid;
        }
        FClients.erase(It);
    }
    // The record is replaced whole by the event's values and its id forced to the key, whatever
    // clid the values held.
    TClientSlot& Slot = FClients[Op.Id];
    Slot.Record = Values;
    Slot.Record.clid = Op.Id;
    Slot.Seen = FMerge;
    Slot.Fingerprint = 0;
    if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ClientEntered, Source)) {
        C->Client = Slot.Record;
        C->To = Slot.Record.cid;
        C->Reason = Op.Reason;
    }
}

void TLiveModel::SetClient(TLiveClient& Client, const TLiveClient& Values, TLiveMask Mask,
                           TLiveSource Source, const TLiveReason* Reason, TReports* Out) {
    // Each masked property that differs is applied. Other properties become one ClientChanged
    // report each, with old and new text and no reason.
    for (std::size_t i = 0; i < KLiveClientProperties.size(); ++i) {
        const auto& P = KLiveClientProperties[i];
        if ((Mask & LiveBit(i)) == 0 || SameLiveValue(Client, Values, P)) continue;
        // The channel is a move, not a change: reported as ClientMoved, with Reason only when one
        // is given.
        if (i == KLiveClientChannel) {
            const std::int64_t From = Client.cid;
            Client.cid = Values.cid;
            if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ClientMoved, Source)) {
                C->Client = Client;
                C->From = From;
                C->To = Client.cid;
                if (Reason != nullptr) C->Reason = *Reason;
            }
            continue;
        }
        std::u16string Old = LiveValueText(Client, P);
        CopyLiveValue(Client, Values, P);
        TLiveChange* C = NewReport(Out, TLiveChangeKind::ClientChanged, Source);
        if (C == nullptr) continue;
        C->Client = Client;
        ReportProperty(C, P, std::move(Old), Client);
    }
}

void TLiveModel::CreateChannel(const TLiveOp& Op, TLiveSource Source, TReports* Out) {
    const auto& Values = std::get<TLiveChannel>(Op.Values);
    if (const auto It = FChannels.find(Op.Id); It != FChannels.end()) {
        // Known already (the snapshot showed it): its place and properties as the event says.
        TLiveChannel& Known = It->second;
        // An event without the parent bit keeps the known parent; with Op.Order -1 and the same
        // parent the move does nothing.
        MoveChannel(Known, (Op.Mask & LiveBit(KLiveChannelParent)) != 0 ? Values.pid : Known.pid,
                    Op.Order, Source, &Op.Reason, Out);
        // Place bits are taken out, the move above having settled parent and order.
        SetChannel(Known, Values, Op.Mask & ~KLiveChannelPlace, -1, Source, &Op.Reason, Out);
        return;
    }
    // At marks where the creation report belongs; a sibling shift that Link reports comes first
    // and is then placed after it.
    const std::size_t At = Out == nullptr ? 0 : Out->size();
    TLiveChannel& Channel = FChannels[Op.Id];
    Channel = Values;
    Channel.cid = Op.Id;
    Channel.channel_order = 0;
    // Link sets pid and channel_order; with Op.Order -1 the channel goes last among its new
    // siblings.
    Link(Channel, Values.pid, Op.Order, Source, Out);
    if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ChannelCreated, Source)) {
        C->Channel = Channel;
        C->To = Channel.pid;
        C->Reason = Op.Reason;
        MoveReportTo(Out, At);
    }
    // A new default channel takes the flag from the old holder.
    if (Channel.channel_flag_default) TakeDefault(Channel, Source, Out);
}

void TLiveModel::SetChannel(TLiveChannel& Channel, const TLiveChannel& Values, TLiveMask Mask,
                            std::int64_t Order, TLiveSource Source, const TLiveReason* Reason,
                            TReports* Out) {
    // Parent and order go through one move. An order bit alone keeps the parent; a parent bit
    // alone puts the channel last under a new parent and does nothing under the same one.
    if ((Mask & KLiveChannelPlace) != 0) {
        const std::int64_t Parent =
            (Mask & LiveBit(KLiveChannelParent)) != 0 ? Values.pid : Channel.pid;
        MoveChannel(Channel, Parent, (Mask & LiveBit(KLiveChannelOrder)) != 0 ? Order : -1, Source,
                    Reason, Out);
    }
    for (std::size_t i = 0; i < KLiveChannelProperties.size(); ++i) {
        const auto& P = KLiveChannelProperties[i];
        if ((Mask & LiveBit(i) & ~KLiveChannelPlace) == 0 || SameLiveValue(Channel, Values, P))
            continue;
        std::u16string Old = LiveValueText(Channel, P);
        CopyLiveValue(Channel, Values, P);
        if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ChannelChanged, Source)) {
            C->Channel = Channel;
            ReportProperty(C, P, std::move(Old), Channel);
            if (Reason != nullptr) C->Reason = *Reason;
        }
        // Setting the default flag takes it from the old holder; clearing it on the holder leaves
        // no default.
        if (i == KLiveChannelDefault) {
            if (Channel.channel_flag_default)
                TakeDefault(Channel, Source, Out);
            else if (FDefault == Channel.cid)
                FDefault = 0;
        }
    }
}

void TLiveModel::MoveChannel(TLiveChannel& Channel, std::int64_t Parent, std::int64_t Order,
                             TLiveSource Source, const TLiveReason* Reason, TReports* Out) {
    // Nothing happens when the channel already sits under Parent and the order is either not given
    // or already the one asked.
    if (Channel.pid == Parent && (Order < 0 || Channel.channel_order == Order)) return;
    const std::size_t At = Out == nullptr ? 0 : Out->size();
    const std::int64_t From = Channel.pid;
    // Unlink closes the gap first, so the sibling below the old place moves up before Link walks
    // the siblings at the new place.
    Unlink(Channel, Source, Out);
    Link(Channel, Parent, Order, Source, Out);
    if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ChannelMoved, Source)) {
        C->Channel = Channel;
        C->From = From;
        C->To = Parent;
        if (Reason != nullptr) C->Reason = *Reason;
        MoveReportTo(Out, At);
    }
}

void TLiveModel::DeleteChannel(std::int64_t ChannelID, TLiveSource Source,
                               const TLiveReason* Reason, TReports* Out) {
    const auto It = FChannels.find(ChannelID);
    if (It == FChannels.end()) return;
    // The channel and everything below it, parents first; they go children first.
    std::vector<std::int64_t> Doomed = {ChannelID};
    // Breadth first: each doomed channel's children are appended by walking its chain. Doomed
    // never grows past the number of channels, which ends a looping chain.
    for (std::size_t i = 0; i < Doomed.size() && Doomed.size() <= FChannels.size(); ++i) {
        for (auto Child = FFirst.find(Doomed[i]); Child != FFirst.end();) {
            const std::int64_t Id = Child->second;
            Doomed.push_back(Id);
            Child = FBelow.find(Id);
            if (Doomed.size() > FChannels.size()) break;
        }
    }
    auto Report = [&](const TLiveChannel& Channel) {
        if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ChannelDeleted, Source)) {
            C->Channel = Channel;
            C->From = Channel.pid;
            if (Reason != nullptr) C->Reason = *Reason;
        }
    };
    // Back to front, so every descendant goes before its parent. The slots pointing at a
    // descendant are keyed by its parent or the sibling above, both doomed too, so erasing each
    // one's own keys leaves no stale link.
    for (std::size_t k = Doomed.size(); k-- > 1;) {
        const auto Sub = FChannels.find(Doomed[k]);
        // An id appended twice is already gone the second time.
        if (Sub == FChannels.end()) continue;
        Report(Sub->second);
        FBelow.erase(Doomed[k]);
        FFirst.erase(Doomed[k]);
        if (FDefault == Doomed[k]) FDefault = 0;
        FChannels.erase(Sub);
    }
    // Reported before Unlink, so the deletion comes ahead of the order change of the sibling that
    // moves up into its place.
    Report(It->second);
    Unlink(It->second, Source, Out);
    FFirst.erase(ChannelID);
    if (FDefault == ChannelID) FDefault = 0;
    FChannels.erase(ChannelID);
}

// Removes the channel from its sibling chain. Example: A (order 0), B (order A), C (order B) under
// one parent; unlinking B sets FBelow[A] to C and shifts C's order to A. A last sibling only loses
// its slot, and only when the slot points at it.
void TLiveModel::Unlink(const TLiveChannel& Channel, TLiveSource Source, TReports* Out) {
    auto& Slots = Channel.channel_order == 0 ? FFirst : FBelow;
    const std::int64_t Slot = Channel.channel_order == 0 ? Channel.pid : Channel.channel_order;
    if (const auto Below = FBelow.find(Channel.cid); Below != FBelow.end()) {
        const std::int64_t Next = Below->second;
        FBelow.erase(Below);
        Slots[Slot] = Next;
        ShiftOrder(Next, Channel.channel_order, Source, Out);
    } else if (const auto Here = Slots.find(Slot);
               Here != Slots.end() && Here->second == Channel.cid) {
        Slots.erase(Here);
    }
}

void TLiveModel::Link(TLiveChannel& Channel, std::int64_t Parent, std::int64_t Order,
                      TLiveSource Source, TReports* Out) {
    // Order -1 means last: the walk follows the parent's chain to its last sibling, or stays 0
    // when the parent has none. Steps caps it at the number of channels, so a looping chain ends.
    if (Order < 0) {
        // Last among its siblings.
        Order = 0;
        std::size_t Steps = 0;
        for (auto It = FFirst.find(Parent); It != FFirst.end() && Steps++ <= FChannels.size();
             It = FBelow.find(Order)) {
            Order = It->second;
        }
    }
    // A channel cannot sit below itself; it is put first instead.
    if (Order == Channel.cid) Order = 0;
    auto& Slots = Order == 0 ? FFirst : FBelow;
    const std::int64_t Slot = Order == 0 ? Parent : Order;
    // A channel already in the slot moves down below this one. Example: linking C first where A
    // was first sets FBelow[C] to A and A's order to C.
    if (const auto Here = Slots.find(Slot); Here != Slots.end() && Here->second != Channel.cid) {
        const std::int64_t Displaced = Here->second;
        FBelow[Channel.cid] = Displaced;
        ShiftOrder(Displaced, Channel.cid, Source, Out);
    }
    Slots[Slot] = Channel.cid;
    Channel.pid = Parent;
    Channel.channel_order = Order;
}

// Sets one channel's order as the side effect of a sibling's move, reported as an order change
// with no reason; an unknown id or an unchanged order does nothing.
void TLiveModel::ShiftOrder(std::int64_t ChannelID, std::int64_t Order, TLiveSource Source,
                            TReports* Out) {
    const auto It = FChannels.find(ChannelID);
    if (It == FChannels.end() || It->second.channel_order == Order) return;
    const auto& P = KLiveChannelProperties[KLiveChannelOrder];
    std::u16string Old = LiveValueText(It->second, P);
    It->second.channel_order = Order;
    if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ChannelChanged, Source)) {
        C->Channel = It->second;
        ReportProperty(C, P, std::move(Old), It->second);
    }
}

void TLiveModel::TakeDefault(const TLiveChannel& Channel, TLiveSource Source, TReports* Out) {
    // One default at a time: the previous holder, if still held and flagged, loses the flag and is
    // reported with old text 1.
    if (FDefault != 0 && FDefault != Channel.cid) {
        if (const auto It = FChannels.find(FDefault);
            It != FChannels.end() && It->second.channel_flag_default) {
            It->second.channel_flag_default = false;
            if (TLiveChange* C = NewReport(Out, TLiveChangeKind::ChannelChanged, Source)) {
                C->Channel = It->second;
                ReportProperty(C, KLiveChannelProperties[KLiveChannelDefault], u"1", It->second);
            }
        }
    }
    FDefault = Channel.cid;
}

// Builds FFirst, FBelow and FDefault from each channel's pid and channel_order alone. When two
// channels claim one slot, or several carry the default flag, the one the map visits last wins.
void TLiveModel::RebuildChannelIndex() {
    FFirst.clear();
    FBelow.clear();
    FDefault = 0;
    for (const auto& [Id, Channel] : FChannels) {
        (Channel.channel_order == 0 ? FFirst[Channel.pid] : FBelow[Channel.channel_order]) = Id;
        if (Channel.channel_flag_default) FDefault = Id;
    }
}

// ---- Snapshots ----------------------------------------------------------------------------------

void TLiveModel::MergeServer(const TLiveServer& Fresh, TLiveSource Source, TReports* Out) {
    // Each differing property is reported against Fresh before Fresh replaces the record whole;
    // these reports are never marked as repairs.
    for (const auto& P : KLiveServerProperties) {
        if (SameLiveValue(FServer, Fresh, P)) continue;
        ReportProperty(NewReport(Out, TLiveChangeKind::ServerChanged, Source), P,
                       LiveValueText(FServer, P), Fresh);
    }
    FServer = Fresh;
}

void TLiveModel::MergeChannels(std::unordered_map<std::int64_t, TLiveChannel> Fresh,
                               TLiveSource Source, TReports* Out, std::size_t& Repairs) {
    // Every channel property is told by the channel events.
    const bool Repair = Source == TLiveSource::Resync;
    auto Note = [&](TLiveChangeKind Kind) {
        if (Repair) ++Repairs;
        return NewReport(Out, Kind, Source, Repair);
    };
    std::vector<std::int64_t> Ids;
    Ids.reserve(Fresh.size());
    for (const auto& Entry : Fresh) Ids.push_back(Entry.first);
    // Sorted so created and changed channels are reported in id order; the deletions below follow
    // the map's own order.
    std::sort(Ids.begin(), Ids.end());
    for (const std::int64_t Id : Ids) {
        const TLiveChannel& New = Fresh.at(Id);
        const auto It = FChannels.find(Id);
        if (It == FChannels.end()) {
            if (TLiveChange* C = Note(TLiveChangeKind::ChannelCreated)) {
                C->Channel = New;
                C->To = New.pid;
            }
            continue;
        }
        const TLiveChannel& Old = It->second;
        for (std::size_t i = 0; i < KLiveChannelProperties.size(); ++i) {
            const auto& P = KLiveChannelProperties[i];
            if (SameLiveValue(Old, New, P)) continue;
            // A new parent is a move, the order with it.
            if (i == KLiveChannelOrder && Old.pid != New.pid) continue;
            if (i == KLiveChannelParent) {
                if (TLiveChange* C = Note(TLiveChangeKind::ChannelMoved)) {
                    C->Channel = New;
                    C->From = Old.pid;
                    C->To = New.pid;
                }
                continue;
            }
            TLiveChange* C = Note(TLiveChangeKind::ChannelChanged);
            if (C != nullptr) C->Channel = New;
            ReportProperty(C, P, LiveValueText(Old, P), New);
        }
    }
    for (const auto& [Id, Old] : FChannels) {
        if (Fresh.contains(Id)) continue;
        if (TLiveChange* C = Note(TLiveChangeKind::ChannelDeleted)) {
            C->Channel = Old;
            C->From = Old.pid;
        }
    }
    // The snapshot replaces the channels whole and the indexes are rebuilt from it; no Link or
    // Unlink runs, so a merge reports no sibling shifts.
    FChannels = std::move(Fresh);
    RebuildChannelIndex();
}

void TLiveModel::MergeClients(const TListView& Fresh, TLiveSource Source, TReports* Out,
                              std::size_t& Repairs) {
    // A voice client's coming, going and channel are told by events; its other properties and
    // every query client are not.
    const bool Resync = Source == TLiveSource::Resync;
    auto Note = [&](TLiveChangeKind Kind, bool Repair) {
        if (Repair) ++Repairs;
        return NewReport(Out, Kind, Source, Repair);
    };
    // A new merge count: each slot listed in this snapshot is stamped with it, and any slot left
    // unstamped at the end has gone.
    ++FMerge;
    TListReader Reader(Fresh);
    const TLiveClientKeys Keys(Reader);
    TLiveScratch Scratch;
    while (Reader.Next()) {
        const std::int64_t Id = Reader.Int64(Keys.Id);
        // try_emplace gives an empty slot for an id not held, and New tells the two cases apart.
        auto [It, New] = FClients.try_emplace(Id);
        TClientSlot& Slot = It->second;
        TLiveClient& Client = Slot.Record;
        if (Slot.Seen == FMerge && !New) continue;  // listed twice: the first entry counts
        Slot.Seen = FMerge;
        // The very entry the record was read from, and nothing changed it since: nothing to
        // compare. Nearly every client of a resync is one of these.
        const std::uint64_t Print = FFingerprint(Reader.Entry());
        if (!New && Slot.Fingerprint == Print) continue;
        // Stored before comparing, so the next resync can skip this entry if it comes back byte
        // for byte.
        Slot.Fingerprint = Print;
        bool Same = !New;
        for (std::size_t i = 0; i < KLiveClientProperties.size() && Same; ++i) {
            if ((KLiveClientIdentity & LiveBit(i)) != 0 &&
                !SameLiveValue(Client, KLiveClientProperties[i], Reader, Keys.Properties[i],
                               Scratch))
                Same = false;
        }
        // An identity mismatch means another client now has the id: the old one is reported as
        // left and the record read afresh.
        if (!Same) {
            if (!New) {
                // Repair marks, and the count, go only to voice clients on a resync.
                if (TLiveChange* C = Note(TLiveChangeKind::ClientLeft, Resync && Voice(Client))) {
                    C->Client = Client;
                    C->From = Client.cid;
                }
                // Reset to defaults, so no value of the client that left survives in a property
                // the entry lacks.
                Client = TLiveClient();
            }
            ReadLiveClient(Reader, Keys, Client, Scratch);
            Client.clid = Id;
            if (TLiveChange* C = Note(TLiveChangeKind::ClientEntered, Resync && Voice(Client))) {
                C->Client = Client;
                C->To = Client.cid;
            }
            continue;
        }
        for (std::size_t i = 0; i < KLiveClientProperties.size(); ++i) {
            const auto& P = KLiveClientProperties[i];
            // Identity properties were found equal above; only the others are compared here.
            if ((KLiveClientIdentity & LiveBit(i)) != 0 ||
                SameLiveValue(Client, P, Reader, Keys.Properties[i], Scratch))
                continue;
            if (i == KLiveClientChannel) {
                const std::int64_t From = Client.cid;
                SetLiveValue(Client, P, Reader, Keys.Properties[i], Scratch);
                if (TLiveChange* C = Note(TLiveChangeKind::ClientMoved, Resync && Voice(Client))) {
                    C->Client = Client;
                    C->From = From;
                    C->To = Client.cid;
                }
                continue;
            }
            std::u16string Old = LiveValueText(Client, P);
            SetLiveValue(Client, P, Reader, Keys.Properties[i], Scratch);
            // A change to any property but the channel is never a repair, whatever the source.
            TLiveChange* C = Note(TLiveChangeKind::ClientChanged, false);
            if (C != nullptr) C->Client = Client;
            ReportProperty(C, P, std::move(Old), Client);
        }
    }
    // Every client this snapshot did not list has left.
    for (auto It = FClients.begin(); It != FClients.end();) {
        if (It->second.Seen == FMerge) {
            ++It;
            continue;
        }
        const TLiveClient& Client = It->second.Record;
        if (TLiveChange* C = Note(TLiveChangeKind::ClientLeft, Resync && Voice(Client))) {
            C->Client = Client;
            C->From = Client.cid;
        }
        It = FClients.erase(It);
    }
}

// Merges a freshly queried record of one client. It returns false, changing nothing, when the
// client is not held or an identity property differs, so a record of another client with the same
// id is not merged in.
bool TLiveModel::RefreshClient(std::int64_t ClientID, const TLiveClient& Fresh, TReports* Out) {
    const auto It = FClients.find(ClientID);
    if (It == FClients.end()) return false;
    TLiveClient& Client = It->second.Record;
    for (std::size_t i = 0; i < KLiveClientProperties.size(); ++i) {
        if ((KLiveClientIdentity & LiveBit(i)) != 0 &&
            !SameLiveValue(Client, Fresh, KLiveClientProperties[i]))
            return false;
    }
    It->second.Fingerprint = 0;
    // Only the properties in KLiveClientSilent are applied, under the Refresh source and with no
    // reason.
    SetClient(Client, Fresh, KLiveClientSilent, TLiveSource::Refresh, nullptr, Out);
    return true;
}

}  // namespace KestrunTS3A
