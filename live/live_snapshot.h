// The snapshot of a virtual server read from list views: the server's properties (serverinfo),
// its channels (channellist) and its clients (clientlist, or clientinfo for one client), each
// property read where it lies in the reply.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "../query/list_view.h"
#include "live_properties.h"
#include "live_records.h"

namespace KestrunTS3A {

// The keys of the client properties, resolved once for a reader.
struct TLiveClientKeys {
    explicit TLiveClientKeys(TListReader& Reader);
    TListKey Id;  // clid: absent from clientinfo, which names one client
    std::array<TListKey, KLiveClientProperties.size()> Properties;
};

// The entry the reader stands on into Client (every property; clid where the entry has it).
void ReadLiveClient(const TListReader& Reader, const TLiveClientKeys& Keys, TLiveClient& Client,
                    TLiveScratch& Scratch);
// The clients of a client list whose ids are in Wanted.
std::unordered_map<std::int64_t, TLiveClient> ReadLiveClients(
    const TListView& View, const std::unordered_set<std::int64_t>& Wanted);
std::unordered_map<std::int64_t, TLiveChannel> ReadLiveChannels(const TListView& View);
TLiveServer ReadLiveServer(const TListView& View);

}  // namespace KestrunTS3A
