// Server events read as operations on the live picture: what each event sets, adds or removes,
// one operation per client of an event that names several.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "../query/events.h"
#include "live_properties.h"
#include "live_records.h"

namespace KestrunTS3A {

struct TLiveOp {
    enum class TKind : std::uint8_t {
        ClientEnter,     // Id, Values (a client: every property the event carried, in Mask)
        ClientLeft,      // Id
        ClientMoved,     // Id, Parent: the channel it went to
        ClientSet,       // Id, Values, Mask
        ChannelCreated,  // Id, Values (a channel, pid included), Mask; Order when given
        ChannelSet,      // Id, Values, Mask (channel_order among them moves it among siblings)
        ChannelMoved,    // Id, Parent, Order
        ChannelDeleted,  // Id
        ServerSet,       // Values, Mask
    };
    TKind Kind = TKind::ClientLeft;
    std::int64_t Id = -1;
    std::int64_t Parent = -1;
    std::int64_t Order = -1;  // -1: not given
    TLiveMask Mask = 0;
    std::variant<std::monostate, TLiveClient, TLiveChannel, TLiveServer> Values;
    TLiveReason Reason;

    bool OnClient() const { return Kind <= TKind::ClientSet; }
    bool OnChannel() const {
        return Kind >= TKind::ChannelCreated && Kind <= TKind::ChannelDeleted;
    }
};

// Appends the operations of Event to Ops; an event that changes nothing of the picture (a text
// message, a used token, a description that changed) adds none.
void ReadLiveOps(const TEvent& Event, std::vector<TLiveOp>& Ops);

// What Op does to one record alone, without the rest of the picture: Present says whether the
// entity exists before and after. The siblings that a channel's move shifts are not touched.
void ApplyLiveOp(const TLiveOp& Op, TLiveClient& Client, bool& Present);
void ApplyLiveOp(const TLiveOp& Op, TLiveChannel& Channel, bool& Present);
void ApplyLiveOp(const TLiveOp& Op, TLiveServer& Server);
// The properties Op tells about its entity.
TLiveMask LiveOpMask(const TLiveOp& Op);

}  // namespace KestrunTS3A
