/*
 * Builds live records from list views. For each reader, the keys of a property table are resolved
 * once, before the first `Next()`. Each entry is then read property by property through
 * `SetLiveValue`, with one `TLiveScratch` reused across all entries. `ReadLiveServer` reads the
 * first entry, `ReadLiveChannels` reads every entry keyed by cid, and `ReadLiveClients` reads only
 * the entries whose clid is wanted.
 */
#include "live/live_snapshot.h"

#include <cstddef>

namespace KestrunTS3A {
namespace {

// The keys of a table's properties, resolved once for a reader.
template <typename TRecord, std::size_t N>
std::array<TListKey, N> KeysOf(TListReader& Reader,
                               const std::array<TLiveProperty<TRecord>, N>& Table) {
    std::array<TListKey, N> Keys;
    // `Keys[i]` belongs to `Table[i]` by index, and `ReadProperties` depends on that same order.
    for (std::size_t i = 0; i < N; ++i) Keys[i] = Reader.Key(Table[i].Key);
    return Keys;
}

// Every property of the table from the entry the reader stands on.
template <typename TRecord, std::size_t N>
void ReadProperties(const TListReader& Reader, const std::array<TListKey, N>& Keys,
                    const std::array<TLiveProperty<TRecord>, N>& Table, TRecord& Record,
                    TLiveScratch& Scratch) {
    for (std::size_t i = 0; i < N; ++i) SetLiveValue(Record, Table[i], Reader, Keys[i], Scratch);
}

}  // namespace

TLiveClientKeys::TLiveClientKeys(TListReader& Reader)
    : Id(Reader.Key(u"clid")), Properties(KeysOf(Reader, KLiveClientProperties)) {}

void ReadLiveClient(const TListReader& Reader, const TLiveClientKeys& Keys, TLiveClient& Client,
                    TLiveScratch& Scratch) {
    // The client's id is set only when the entry carries clid, since a clientinfo reply does not;
    // otherwise `Client.clid` keeps whatever the caller put there.
    if (Reader.Has(Keys.Id)) Client.clid = Reader.Int64(Keys.Id);
    ReadProperties(Reader, Keys.Properties, KLiveClientProperties, Client, Scratch);
}

std::unordered_map<std::int64_t, TLiveClient> ReadLiveClients(
    const TListView& View, const std::unordered_set<std::int64_t>& Wanted) {
    std::unordered_map<std::int64_t, TLiveClient> Out;
    // With no wanted ids, the view is not read at all.
    if (Wanted.empty()) return Out;
    TListReader Reader(View);
    const TLiveClientKeys Keys(Reader);
    TLiveScratch Scratch;
    while (Reader.Next()) {
        const std::int64_t Id = Reader.Int64(Keys.Id);
        if (!Wanted.contains(Id)) continue;
        // `Out[Id]` creates the record on first sight, so an id that appears twice is read into
        // the same record a second time.
        ReadLiveClient(Reader, Keys, Out[Id], Scratch);
    }
    return Out;
}

std::unordered_map<std::int64_t, TLiveChannel> ReadLiveChannels(const TListView& View) {
    std::unordered_map<std::int64_t, TLiveChannel> Out;
    TListReader Reader(View);
    const TListKey Id = Reader.Key(u"cid");
    const auto Keys = KeysOf(Reader, KLiveChannelProperties);
    TLiveScratch Scratch;
    while (Reader.Next()) {
        // Entries that share a cid land in one record, and the later entry is read over the
        // earlier one.
        TLiveChannel& Channel = Out[Reader.Int64(Id)];
        Channel.cid = Reader.Int64(Id);
        ReadProperties(Reader, Keys, KLiveChannelProperties, Channel, Scratch);
    }
    return Out;
}

TLiveServer ReadLiveServer(const TListView& View) {
    TLiveServer Server;
    TListReader Reader(View);
    const auto Keys = KeysOf(Reader, KLiveServerProperties);
    TLiveScratch Scratch;
    // Only the first entry is read; an empty view yields a default-constructed server.
    if (Reader.Next()) ReadProperties(Reader, Keys, KLiveServerProperties, Server, Scratch);
    return Server;
}

}  // namespace KestrunTS3A
