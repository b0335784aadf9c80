/*
 * Turns the entries of a server event into operations and replays them on a client, channel or
 * server record. ReadLiveOps picks the record type and the operation kind from the event.
 * ReadEntries then builds one TLiveOp per entry by passing each space-separated item to the kind's
 * reader, which fills the op's record, Id, Parent, Order, Reason and a mask of the properties it
 * set. LiveOpMask reports which properties an op changes, and ApplyLiveOp applies it to a kept
 * record, with a Present flag telling whether the client or channel exists.
 */
#include "live/live_events.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "query/values.h"

namespace KestrunTS3A {
namespace {

using TView = std::u16string_view;

// Calls Visit(key, escaped value, at end) for every item of an entry; a bare key has an empty
// value.
template <typename TVisit>
void ForEachItem(TView Entry, TVisit&& Visit) {
    // Items are split on single spaces, and empty items from leading or repeated blanks are
    // skipped. AtEnd is true only for an item that reaches the entry's end: in "clid=5 ctid=2"
    // only ctid is at the end, and with a trailing blank no item is.
    std::size_t Pos = 0;
    while (Pos < Entry.size()) {
        std::size_t End = Entry.find(u' ', Pos);
        if (End == TView::npos) End = Entry.size();
        const TView Item = Entry.substr(Pos, End - Pos);
        if (!Item.empty()) {
            const std::size_t Eq = Item.find(u'=');
            // The key is everything before the first "=", so "a=b=c" gives key "a" and value
            // "b=c"; a bare key gives an empty value. The value stays escaped for the reader to
            // decode.
            Visit(Item.substr(0, Eq), Eq == TView::npos ? TView() : Item.substr(Eq + 1),
                  End == Entry.size());
        }
        Pos = End + 1;
    }
}

// AtEnd is passed on because the result for text that is not an int64 depends on it: the numbers
// fuzz target expects -3 for such a value at the entry's end and 0 elsewhere.
std::int64_t Number(TView Value, bool AtEnd) {
    return Int64FromValue(Value, AtEnd);
}

// The keys every kind reads alike: the reason and the invoker.
bool ReadReason(TView Key, TView Value, bool AtEnd, TLiveReason& Reason) {
    // Returns true when it took the key, so the kind readers stop there and a reason key never
    // reaches their property tables.
    if (Key == u"reasonid") {
        Reason.reasonid = Number(Value, AtEnd);
    } else if (Key == u"invokerid") {
        Reason.invokerid = Number(Value, AtEnd);
    } else if (Key == u"invokername") {
        UnescapeInto(Value, Reason.invokername);
    } else if (Key == u"invokeruid") {
        UnescapeInto(Value, Reason.invokeruid);
    } else if (Key == u"reasonmsg") {
        UnescapeInto(Value, Reason.reasonmsg);
    } else {
        return false;
    }
    return true;
}

void ReadClientItem(TLiveOp& Op, TView Key, TView Value, bool AtEnd) {
    if (ReadReason(Key, Value, AtEnd, Op.Reason)) return;
    auto& Client = std::get<TLiveClient>(Op.Values);
    if (Key == u"clid") {
        Op.Id = Client.clid = Number(Value, AtEnd);
    } else if (Key == u"ctid" && Op.Kind == TLiveOp::TKind::ClientEnter) {
        Client.cid = Number(Value, AtEnd);
        Op.Mask |= LiveBit(KLiveClientChannel);
    } else if (Key == u"ctid") {
        Op.Parent = Number(Value, AtEnd);
    } else if (const int Index = LiveClientPropertyIndex(Key);
               Index > 0 || (Index == 0 && Op.Kind == TLiveOp::TKind::ClientSet)) {
        // The channel comes as ctid in the events that carry it.
        SetLiveValue(Client, KLiveClientProperties[static_cast<std::size_t>(Index)], Value, AtEnd);
        Op.Mask |= LiveBit(static_cast<std::size_t>(Index));
    }
}

void ReadChannelItem(TLiveOp& Op, TView Key, TView Value, bool AtEnd) {
    if (ReadReason(Key, Value, AtEnd, Op.Reason)) return;
    auto& Channel = std::get<TLiveChannel>(Op.Values);
    if (Key == u"cid") {
        Op.Id = Channel.cid = Number(Value, AtEnd);
    } else if (Key == u"cpid") {
        Op.Parent = Channel.pid = Number(Value, AtEnd);
        Op.Mask |= LiveBit(KLiveChannelParent);
    } else if (Key == u"order") {
        Op.Order = Number(Value, AtEnd);
    } else if (const int Index = LiveChannelPropertyIndex(Key); Index >= 0) {
        SetLiveValue(Channel, KLiveChannelProperties[static_cast<std::size_t>(Index)], Value,
                     AtEnd);
        Op.Mask |= LiveBit(static_cast<std::size_t>(Index));
        if (static_cast<std::size_t>(Index) == KLiveChannelOrder) Op.Order = Channel.channel_order;
    }
}

void ReadServerItem(TLiveOp& Op, TView Key, TView Value, bool AtEnd) {
    if (ReadReason(Key, Value, AtEnd, Op.Reason)) return;
    if (const int Index = LiveServerPropertyIndex(Key); Index >= 0) {
        SetLiveValue(std::get<TLiveServer>(Op.Values),
                     KLiveServerProperties[static_cast<std::size_t>(Index)], Value, AtEnd);
        Op.Mask |= LiveBit(static_cast<std::size_t>(Index));
    }
}

// One operation per entry: the keys that all entries share stand in the first entry only, and an
// entry's own items come after them (the first occurrence of a key in the entry wins).
template <typename TRecord, typename TRead>
void ReadEntries(const TEvent& Event, TLiveOp::TKind Kind, TRead Read, std::vector<TLiveOp>& Ops) {
    // Entry 0 is read first for every op and entry i over it, so every op carries the shared
    // items; entry 0 itself is read only once. An event without entries adds no op.
    for (std::size_t i = 0; i < Event.Entries.size(); ++i) {
        TLiveOp Op;
        Op.Kind = Kind;
        Op.Values = TRecord{};
        ForEachItem(Event.Entries[0], [&](TView K, TView V, bool E) { Read(Op, K, V, E); });
        if (i > 0) {
            ForEachItem(Event.Entries[i], [&](TView K, TView V, bool E) { Read(Op, K, V, E); });
        }
        Ops.push_back(std::move(Op));
    }
}

// Copies the properties in Mask.
template <typename TRecord, std::size_t N>
void CopyMasked(TRecord& To, const TRecord& From, TLiveMask Mask,
                const std::array<TLiveProperty<TRecord>, N>& Table) {
    for (std::size_t i = 0; i < N; ++i) {
        if ((Mask & LiveBit(i)) != 0) CopyLiveValue(To, From, Table[i]);
    }
}

}  // namespace

// Appends to Ops without clearing it; event kinds not listed here and not named "clientupdated"
// add nothing.
void ReadLiveOps(const TEvent& Event, std::vector<TLiveOp>& Ops) {
    using TKind = TLiveOp::TKind;
    switch (Event.Kind) {
        case TEventKind::ClientEnterView:
            return ReadEntries<TLiveClient>(Event, TKind::ClientEnter, ReadClientItem, Ops);
        case TEventKind::ClientLeftView:
            return ReadEntries<TLiveClient>(Event, TKind::ClientLeft, ReadClientItem, Ops);
        case TEventKind::ClientMoved:
            return ReadEntries<TLiveClient>(Event, TKind::ClientMoved, ReadClientItem, Ops);
        case TEventKind::ServerEdited:
            return ReadEntries<TLiveServer>(Event, TKind::ServerSet, ReadServerItem, Ops);
        case TEventKind::ChannelCreated:
            return ReadEntries<TLiveChannel>(Event, TKind::ChannelCreated, ReadChannelItem, Ops);
        case TEventKind::ChannelDeleted:
            return ReadEntries<TLiveChannel>(Event, TKind::ChannelDeleted, ReadChannelItem, Ops);
        case TEventKind::ChannelEdited:
            return ReadEntries<TLiveChannel>(Event, TKind::ChannelSet, ReadChannelItem, Ops);
        case TEventKind::ChannelMoved:
            return ReadEntries<TLiveChannel>(Event, TKind::ChannelMoved, ReadChannelItem, Ops);
        default:
            // A server does not send this one to query clients; taken all the same when it
            // comes, since it tells what it changed.
            if (Event.Name == u"clientupdated")
                ReadEntries<TLiveClient>(Event, TKind::ClientSet, ReadClientItem, Ops);
            return;
    }
}

TLiveMask LiveOpMask(const TLiveOp& Op) {
    using TKind = TLiveOp::TKind;
    switch (Op.Kind) {
        // ClientMoved changes only the channel, whatever items were read. Moved or created
        // channels always change the parent, and the order only when the event gave one (Op.Order
        // >= 0).
        case TKind::ClientMoved:
            return LiveBit(KLiveClientChannel);
        case TKind::ChannelMoved:
        case TKind::ChannelCreated:
            // The place among the siblings only where the event named it.
            return Op.Mask | LiveBit(KLiveChannelParent) |
                   (Op.Order >= 0 ? LiveBit(KLiveChannelOrder) : 0);
        // Leaving or deletion changes no property; it only clears Present in ApplyLiveOp.
        case TKind::ClientLeft:
        case TKind::ChannelDeleted:
            return 0;
        default:
            return Op.Mask;
    }
}

void ApplyLiveOp(const TLiveOp& Op, TLiveClient& Client, bool& Present) {
    using TKind = TLiveOp::TKind;
    // Values is dereferenced for Enter and Set, so those ops must hold a TLiveClient, as
    // ReadEntries<TLiveClient> makes them.
    const auto* Values = std::get_if<TLiveClient>(&Op.Values);
    switch (Op.Kind) {
        case TKind::ClientEnter:
            // Entering replaces the whole record, dropping every earlier value.
            Client = *Values;
            Present = true;
            break;
        case TKind::ClientLeft:
            // The record keeps its last values and only Present says it is gone; the Moved and Set
            // cases below then leave it untouched.
            Present = false;
            break;
        case TKind::ClientMoved:
            if (Present) Client.cid = Op.Parent;
            break;
        case TKind::ClientSet:
            if (Present) CopyMasked(Client, *Values, Op.Mask, KLiveClientProperties);
            break;
        default:
            break;
    }
}

void ApplyLiveOp(const TLiveOp& Op, TLiveChannel& Channel, bool& Present) {
    using TKind = TLiveOp::TKind;
    const auto* Values = std::get_if<TLiveChannel>(&Op.Values);
    switch (Op.Kind) {
        case TKind::ChannelCreated:
            Channel = *Values;
            // A created channel whose event named no order gets order 0 rather than the value held
            // in Values.
            if (Op.Order < 0) Channel.channel_order = 0;
            Present = true;
            break;
        case TKind::ChannelDeleted:
            Present = false;
            break;
        case TKind::ChannelMoved:
            if (!Present) break;
            Channel.pid = Op.Parent;
            // A negative Order means the event gave none, so the old position among the siblings
            // stays.
            if (Op.Order >= 0) Channel.channel_order = Op.Order;
            break;
        case TKind::ChannelSet:
            if (Present) CopyMasked(Channel, *Values, Op.Mask, KLiveChannelProperties);
            break;
        default:
            break;
    }
}

void ApplyLiveOp(const TLiveOp& Op, TLiveServer& Server) {
    if (Op.Kind != TLiveOp::TKind::ServerSet) return;
    // std::get throws std::bad_variant_access if a ServerSet op holds another record type.
    CopyMasked(Server, std::get<TLiveServer>(Op.Values), Op.Mask, KLiveServerProperties);
}

}  // namespace KestrunTS3A
