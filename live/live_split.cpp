#include "live/live_split.h"

#include <map>

namespace KestrunTS3A {
namespace {

struct TEntity {
    std::vector<std::size_t> Positions;
    std::vector<const TLiveOp*> Ops;
};

// Adds one vote to every split point (0 to N events before the snapshot) at which the entity's
// state equals what the snapshot shows. Its state after i of its operations is States[i]; State
// 0 is the base, which fits anywhere when it cannot be trusted.
template <typename TRecord, typename TTable>
void Vote(const TEntity& E, const std::vector<std::pair<bool, TRecord>>& States, bool TrustedBase,
          bool FreshPresent, const TRecord& Fresh, TLiveMask Mask, const TTable& Table,
          std::size_t N, std::vector<long>& Votes) {
    for (std::size_t i = 0; i < States.size(); ++i) {
        bool Fits = i == 0 && !TrustedBase;
        if (!Fits && States[i].first == FreshPresent) {
            Fits = true;
            for (std::size_t p = 0; p < Table.size() && FreshPresent; ++p) {
                if ((Mask & LiveBit(p)) != 0 && !SameLiveValue(States[i].second, Fresh, Table[p]))
                    Fits = false;
            }
        }
        if (!Fits) continue;
        // From just after its i-th operation up to and with its next one's position.
        const std::size_t Low = i == 0 ? 0 : E.Positions[i - 1] + 1;
        const std::size_t High = i == E.Ops.size() ? N : E.Positions[i];
        if (Low > High) continue;
        ++Votes[Low];
        --Votes[High + 1];
    }
}

std::size_t Best(const std::vector<long>& Votes, std::size_t N) {
    std::size_t Pick = N;
    long Most = -1;
    long Sum = 0;
    for (std::size_t k = 0; k <= N; ++k) {
        Sum += Votes[k];
        if (Sum >= Most) {
            Most = Sum;
            Pick = k;
        }
    }
    return Pick;
}

std::map<std::int64_t, TEntity> Gather(const std::vector<std::vector<TLiveOp>>& Held,
                                       bool (TLiveOp::*On)() const) {
    std::map<std::int64_t, TEntity> Out;
    for (std::size_t Pos = 0; Pos < Held.size(); ++Pos) {
        for (const TLiveOp& Op : Held[Pos]) {
            if (!(Op.*On)()) continue;
            TEntity& E = Out[Op.Id];
            E.Positions.push_back(Pos);
            E.Ops.push_back(&Op);
        }
    }
    return Out;
}

// The split that fits the entities of one kind (clients or channels) best: each replays its
// held operations on what the picture knew of it and votes for the points where it matches the
// snapshot.
template <typename TRecord, typename TTable>
std::size_t SplitFor(const std::vector<std::vector<TLiveOp>>& Held, bool (TLiveOp::*On)() const,
                     const TRecord* (TLiveModel::*Known)(std::int64_t) const,
                     const TLiveModel& Base, bool Trusted,
                     const std::unordered_map<std::int64_t, TRecord>& Fresh, const TTable& Table) {
    const std::size_t N = Held.size();
    std::vector<long> Votes(N + 2, 0);
    for (const auto& [Id, E] : Gather(Held, On)) {
        std::vector<std::pair<bool, TRecord>> States(1);
        if (const TRecord* Was = (Base.*Known)(Id)) States[0] = {true, *Was};
        TLiveMask Mask = 0;
        for (const TLiveOp* Op : E.Ops) {
            States.push_back(States.back());
            ApplyLiveOp(*Op, States.back().second, States.back().first);
            Mask |= LiveOpMask(*Op);
        }
        const auto Now = Fresh.find(Id);
        const bool Present = Now != Fresh.end();
        Vote(E, States, Trusted, Present, Present ? Now->second : TRecord(), Mask, Table, N, Votes);
    }
    return Best(Votes, N);
}

}  // namespace

TLiveSplit SplitHeld(const std::vector<std::vector<TLiveOp>>& Held, const TLiveModel& Base,
                     bool Trusted, const TLiveServer& FreshServer,
                     const std::unordered_map<std::int64_t, TLiveChannel>& FreshChannels,
                     const std::unordered_map<std::int64_t, TLiveClient>& FreshClients) {
    const std::size_t N = Held.size();
    TLiveSplit Split{N, N, N};
    if (N == 0) return Split;

    Split.Clients = SplitFor(Held, &TLiveOp::OnClient, &TLiveModel::Client, Base, Trusted,
                             FreshClients, KLiveClientProperties);
    Split.Channels = SplitFor(Held, &TLiveOp::OnChannel, &TLiveModel::Channel, Base, Trusted,
                              FreshChannels, KLiveChannelProperties);

    std::vector<long> Votes(N + 2, 0);
    TEntity Server;
    for (std::size_t Pos = 0; Pos < N; ++Pos) {
        for (const TLiveOp& Op : Held[Pos]) {
            if (Op.Kind != TLiveOp::TKind::ServerSet) continue;
            Server.Positions.push_back(Pos);
            Server.Ops.push_back(&Op);
        }
    }
    if (!Server.Ops.empty()) {
        std::vector<std::pair<bool, TLiveServer>> States(1, {true, Base.Server()});
        TLiveMask Mask = 0;
        for (const TLiveOp* Op : Server.Ops) {
            States.push_back(States.back());
            ApplyLiveOp(*Op, States.back().second);
            Mask |= LiveOpMask(*Op);
        }
        Vote(Server, States, Trusted, true, FreshServer, Mask, KLiveServerProperties, N, Votes);
    }
    Split.Server = Best(Votes, N);
    return Split;
}

}  // namespace KestrunTS3A
