// Which of the events that arrived while a snapshot was taken it already shows. The events and
// the snapshot's reply share one connection, but a reply does not say which events came before
// it was made: the events that came before are a first part of those held, and the part is
// found as the one that fits the snapshot best, entity by entity (a client, a channel, the
// server), each list on its own, since each was taken at its own moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "live_events.h"
#include "live_model.h"

namespace KestrunTS3A {

// For each list: how many of the held events came before it was made.
struct TLiveSplit {
    std::size_t Server = 0;
    std::size_t Channels = 0;
    std::size_t Clients = 0;
};

// Held: the operations of each held event, in order of arrival. Base: the picture before the
// snapshot; Trusted when it holds everything that events told until the snapshot began (not
// after a reconnect, when events were lost). Fresh...: what the snapshot shows of the entities
// that the held events name (a client missing from FreshClients is not on the server).
// Of several parts that fit equally well the longest is taken: an event that is taken as shown
// is not reported as news, and a repeated change back and forth within one round trip is the
// only thing that can be missed that way.
TLiveSplit SplitHeld(const std::vector<std::vector<TLiveOp>>& Held, const TLiveModel& Base,
                     bool Trusted, const TLiveServer& FreshServer,
                     const std::unordered_map<std::int64_t, TLiveChannel>& FreshChannels,
                     const std::unordered_map<std::int64_t, TLiveClient>& FreshClients);

}  // namespace KestrunTS3A
