// Channel lists and client database pages as a server writes them, of any length, shared by the
// tests and the benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace KestrunTS3A::Testing {

// One channel as channellist writes it with every flag: sub-channels of 40 top channels, every
// seventh with a password, every fifth empty. About 450 bytes.
inline std::string ChannelListEntry(int i) {
    const bool Top = i % 50 == 0;
    const bool Empty = i % 5 == 0;
    const std::string N = std::to_string(i + 1);
    std::string E =
        "cid=" + N + " pid=" + (Top ? std::string("0") : std::to_string(i / 50 * 50 + 1));
    E += " channel_order=" + std::to_string(Top || i % 50 == 1 ? 0 : i);
    E += " channel_name=Raum\\s" + N +
         "\\s\\p\\sGespr\xc3\xa4"
         "che\\/Talk";
    E += " channel_topic=" + std::string(i % 3 == 0 ? "" : "Thema\\sdes\\sTages\\s" + N);
    E += " channel_flag_default=" + std::string(i == 0 ? "1" : "0");
    E += " channel_flag_password=" + std::string(i % 7 == 0 ? "1" : "0");
    E += " channel_flag_permanent=" + std::string(i % 9 == 0 ? "0" : "1");
    E += " channel_flag_semi_permanent=" + std::string(i % 9 == 0 ? "1" : "0");
    E += " channel_codec=4 channel_codec_quality=" + std::to_string(i % 11);
    E += " channel_needed_talk_power=" + std::to_string(i % 4 * 25);
    E += " channel_icon_id=" + std::string(i % 13 == 0 ? "3512010478" : "0");
    E += " seconds_empty=" + (Empty ? std::to_string(3600 + i) : std::string("-1"));
    E += " total_clients_family=" + std::to_string(Empty ? 0 : i % 6 + 1);
    E += " channel_maxclients=" + std::string(i % 8 == 0 ? "25" : "-1");
    E += " channel_maxfamilyclients=-1";
    E += " total_clients=" + std::to_string(Empty ? 0 : i % 6 + 1);
    E += " channel_needed_subscribe_power=" + std::to_string(i % 2 * 50);
    return E;
}

// The data line of a channel list of Count channels, without its line end.
inline std::string ChannelListData(int Count) {
    std::string D;
    for (int i = 0; i < Count; ++i) {
        if (i > 0) D += '|';
        D += ChannelListEntry(i);
    }
    return D;
}

// One client database entry as clientdblist writes it; every fourth without a description and
// an address. About 250 bytes.
inline std::string ClientDBEntry(int i) {
    const std::string N = std::to_string(i + 1);
    std::string E = "cldbid=" + N;
    E += " client_unique_identifier=" + std::to_string(1000000 + i * 7) + "qyooEK4F\\/r8Ly738hEmc=";
    E += " client_nickname=Spieler\\s" + N + (i % 10 == 0 ? "\\s\\p\\sJ\xc3\xbcrgen" : "");
    E += " client_created=" + std::to_string(1577836800 + i * 8641);
    E += " client_lastconnected=" + std::to_string(1700000000 + i * 61);
    E += " client_totalconnections=" + std::to_string(i % 300);
    if (i % 4 == 0) {
        E += " client_description client_lastip";
    } else {
        E += " client_description=Stammgast\\sseit\\s" + std::to_string(2010 + i % 14);
        E +=
            " client_lastip=127.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
    }
    return E;
}

// The data line of entries [Start, Start + Count) of a database of Total entries; with WithCount
// the total goes ahead of the first entry's items.
inline std::string ClientDBData(int Start, int Count, int Total, bool WithCount) {
    std::string D = WithCount ? "count=" + std::to_string(Total) + " " : "";
    for (int i = Start; i < Start + Count && i < Total; ++i) {
        if (i > Start) D += '|';
        D += ClientDBEntry(i);
    }
    return D;
}

}  // namespace KestrunTS3A::Testing
