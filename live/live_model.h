// The picture itself: the clients and channels of one virtual server by id, its properties, and
// the rules by which an event or a fresh snapshot changes them. Every change is reported with
// what it changed from. Not safe for threads on its own: TLiveView holds it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "../query/list_view.h"
#include "live_events.h"
#include "live_fingerprint.h"
#include "live_records.h"

namespace KestrunTS3A {

class TLiveModel {
  public:
    using TReports = std::vector<TLiveChange>;

    // Reading. A pointer stays valid until the model next changes.
    const TLiveClient* Client(std::int64_t ClientID) const;
    const TLiveChannel* Channel(std::int64_t ChannelID) const;
    const TLiveServer& Server() const { return FServer; }
    std::size_t ClientCount() const { return FClients.size(); }
    std::size_t ChannelCount() const { return FChannels.size(); }
    std::int64_t OwnClientID() const { return FOwnClientID; }
    // The channel with channel_flag_default; 0 when the picture holds none.
    std::int64_t DefaultChannelID() const { return FDefault; }
    void SetOwnClientID(std::int64_t ClientID) { FOwnClientID = ClientID; }
    // Every client, in no order.
    template <typename TVisit>
    void ForEachClient(TVisit&& Visit) const {
        for (const auto& Entry : FClients) Visit(Entry.second.Record);
    }
    // Clients by id; channels with parents before their children and siblings in their order
    // (channels that no walk from the top reaches, which only inconsistent events leave, last).
    std::vector<TLiveClient> Clients() const;
    std::vector<TLiveChannel> Channels() const;

    // Applies one operation. Reports go to Out (none when it is null), marked with Source.
    // Constant time in the number of clients; a channel's deletion takes the time of its
    // sub-channels, and a channel put last among its siblings the time of those.
    void Apply(const TLiveOp& Op, TLiveSource Source, TReports* Out);

    // Takes a fresh snapshot's part over, reporting every difference as a change from Source
    // (Resync: repairs where an event should have told it, counted in Repairs). The client list
    // is compared where it lies in the reply: a client that did not change costs no copy.
    void MergeServer(const TLiveServer& Fresh, TLiveSource Source, TReports* Out);
    void MergeChannels(std::unordered_map<std::int64_t, TLiveChannel> Fresh, TLiveSource Source,
                       TReports* Out, std::size_t& Repairs);
    void MergeClients(const TListView& Fresh, TLiveSource Source, TReports* Out,
                      std::size_t& Repairs);
    // The properties that no event tells, from a fresh look at one client (clientinfo), when it
    // is still the same client; returns false when it is not there or is another one now.
    bool RefreshClient(std::int64_t ClientID, const TLiveClient& Fresh, TReports* Out);

  private:
    struct TClientSlot {
        TLiveClient Record;
        std::uint32_t Seen = 0;  // the last merge that found it
        // The fingerprint of the list entry the record was last read from; 0 once anything else
        // changed it. A resync passes over a client whose entry has the same one.
        std::uint64_t Fingerprint = 0;
    };
    void EnterClient(const TLiveOp& Op, TLiveSource Source, TReports* Out);
    void SetClient(TLiveClient& Client, const TLiveClient& Values, TLiveMask Mask,
                   TLiveSource Source, const TLiveReason* Reason, TReports* Out);
    void CreateChannel(const TLiveOp& Op, TLiveSource Source, TReports* Out);
    void SetChannel(TLiveChannel& Channel, const TLiveChannel& Values, TLiveMask Mask,
                    std::int64_t Order, TLiveSource Source, const TLiveReason* Reason,
                    TReports* Out);
    void MoveChannel(TLiveChannel& Channel, std::int64_t Parent, std::int64_t Order,
                     TLiveSource Source, const TLiveReason* Reason, TReports* Out);
    void DeleteChannel(std::int64_t ChannelID, TLiveSource Source, const TLiveReason* Reason,
                       TReports* Out);
    // Takes a channel out of its siblings (the one below it takes its place) and puts it after
    // the sibling Order under Parent (0: first; -1: last), the one there moving below it. Each
    // sibling whose channel_order this changes is reported.
    void Unlink(const TLiveChannel& Channel, TLiveSource Source, TReports* Out);
    void Link(TLiveChannel& Channel, std::int64_t Parent, std::int64_t Order, TLiveSource Source,
              TReports* Out);
    void ShiftOrder(std::int64_t ChannelID, std::int64_t Order, TLiveSource Source, TReports* Out);
    // Only this channel may be the default one: the one that was loses its flag.
    void TakeDefault(const TLiveChannel& Channel, TLiveSource Source, TReports* Out);
    void RebuildChannelIndex();

    std::unordered_map<std::int64_t, TClientSlot> FClients;
    std::unordered_map<std::int64_t, TLiveChannel> FChannels;
    // The siblings in order: the first child of each parent, and the channel below each channel.
    std::unordered_map<std::int64_t, std::int64_t> FFirst;
    std::unordered_map<std::int64_t, std::int64_t> FBelow;
    std::int64_t FDefault = 0;
    TLiveServer FServer;
    std::int64_t FOwnClientID = 0;
    std::uint32_t FMerge = 0;
    TLiveFingerprint FFingerprint;
};

}  // namespace KestrunTS3A
