#include "live/live_snapshot.h"

namespace KestrunTS3A {

TLiveClientKeys::TLiveClientKeys(TListReader& Reader) : Id(Reader.Key(u"clid")) {
    for (std::size_t i = 0; i < Properties.size(); ++i)
        Properties[i] = Reader.Key(KLiveClientProperties[i].Key);
}

void ReadLiveClient(const TListReader& Reader, const TLiveClientKeys& Keys, TLiveClient& Client,
                    TLiveScratch& Scratch) {
    if (Reader.Has(Keys.Id)) Client.clid = Reader.Int64(Keys.Id);
    for (std::size_t i = 0; i < Keys.Properties.size(); ++i)
        SetLiveValue(Client, KLiveClientProperties[i], Reader, Keys.Properties[i], Scratch);
}

std::unordered_map<std::int64_t, TLiveClient> ReadLiveClients(
    const TListView& View, const std::unordered_set<std::int64_t>& Wanted) {
    std::unordered_map<std::int64_t, TLiveClient> Out;
    if (Wanted.empty()) return Out;
    TListReader Reader(View);
    const TLiveClientKeys Keys(Reader);
    TLiveScratch Scratch;
    while (Reader.Next()) {
        const std::int64_t Id = Reader.Int64(Keys.Id);
        if (!Wanted.contains(Id)) continue;
        ReadLiveClient(Reader, Keys, Out[Id], Scratch);
    }
    return Out;
}

std::unordered_map<std::int64_t, TLiveChannel> ReadLiveChannels(const TListView& View) {
    std::unordered_map<std::int64_t, TLiveChannel> Out;
    TListReader Reader(View);
    const TListKey Id = Reader.Key(u"cid");
    std::array<TListKey, KLiveChannelProperties.size()> Keys;
    for (std::size_t i = 0; i < Keys.size(); ++i)
        Keys[i] = Reader.Key(KLiveChannelProperties[i].Key);
    TLiveScratch Scratch;
    while (Reader.Next()) {
        TLiveChannel& Channel = Out[Reader.Int64(Id)];
        Channel.cid = Reader.Int64(Id);
        for (std::size_t i = 0; i < Keys.size(); ++i)
            SetLiveValue(Channel, KLiveChannelProperties[i], Reader, Keys[i], Scratch);
    }
    return Out;
}

TLiveServer ReadLiveServer(const TListView& View) {
    TLiveServer Server;
    TListReader Reader(View);
    std::array<TListKey, KLiveServerProperties.size()> Keys;
    for (std::size_t i = 0; i < Keys.size(); ++i)
        Keys[i] = Reader.Key(KLiveServerProperties[i].Key);
    TLiveScratch Scratch;
    if (Reader.Next()) {
        for (std::size_t i = 0; i < Keys.size(); ++i)
            SetLiveValue(Server, KLiveServerProperties[i], Reader, Keys[i], Scratch);
    }
    return Server;
}

}  // namespace KestrunTS3A
