// Client list replies as a busy server writes them, for the benchmarks.
#pragma once

#include <string>
#include <string_view>

namespace KestrunTS3A::Testing {

// The status line that closes every reply. Its lines end in LF then CR, the order the server
// writes them in.
inline constexpr std::string_view KOkLine = "error id=0 msg=ok\n\r";

// A base64 SHA-1 of 28 characters, as the server writes unique ids ("/" escaped).
inline std::string UniqueId(int i) {
    // The alphabet has 64 characters, so an index taken modulo 64 below always falls inside it.
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Id;
    // The seed comes from i alone, so the same index gives the same id on every run. The i + 1
    // keeps index 0 from starting with a zero seed.
    unsigned Seed = 2654435761u * static_cast<unsigned>(i + 1);
    for (int k = 0; k < 27; ++k) {
        Seed = Seed * 1103515245u + 12345u;
        const char C = Alphabet[(Seed >> 16) % 64];
        // A "/" is written escaped as two bytes, so an id has 28 characters before escaping and
        // may be longer after it.
        if (C == '/')
            Id += "\\/";
        else
            Id += C;
    }
    return Id + "=";
}

// One entry as a busy server lists it with every option; about 750 bytes.
inline std::string FullEntry(int i) {
    const std::string N = std::to_string(i);
    // Every seventh client, starting with index 0, is away and gets a non-empty away message. The
    // others carry the key with an empty value.
    const bool Away = i % 7 == 0;
    std::string E;
    E += "clid=" + std::to_string(i + 1) + " cid=" + std::to_string(i % 40 + 1);
    E += " client_database_id=" + std::to_string(1000 + i);
    E += " client_nickname=Spieler\\s" + N;
    E += " client_type=" + std::string(i % 50 == 0 ? "1" : "0");
    E += " client_away=" + std::string(Away ? "1" : "0");
    E += " client_away_message=" + std::string(Away ? "bin\\sgleich\\szur\xc3\xbc"
                                                      "ck"
                                                    : "");
    // std::to_string of a bool gives "0" or "1", so each of these flags repeats on its own fixed
    // period of i.
    E += " client_flag_talking=" + std::to_string(i % 5 == 0);
    E += " client_input_muted=" + std::to_string(i % 3 == 0);
    E += " client_output_muted=" + std::to_string(i % 11 == 0);
    E += " client_input_hardware=1 client_output_hardware=1";
    E += " client_talk_power=" + std::to_string(i % 4 * 25);
    E += " client_is_talker=" + std::to_string(i % 13 == 0);
    E += " client_is_priority_speaker=" + std::to_string(i % 17 == 0);
    E += " client_is_recording=0";
    E += " client_is_channel_commander=" + std::to_string(i % 9 == 0);
    E += " client_unique_identifier=" + UniqueId(i);
    E += " client_servergroups=" + std::to_string(6 + i % 3) + ",11";
    E += " client_channel_group_id=" + std::to_string(5 + i % 4);
    E += " client_channel_group_inherited_channel_id=" + std::to_string(i % 40 + 1);
    E += " client_version=3.6.2\\s[Build:\\s1695203293]";
    E += " client_platform=" + std::string(i % 3 == 0 ? "Linux" : "Windows");
    E += " client_idle_time=" + std::to_string(1000 + i * 37);
    E += " client_created=" + std::to_string(1577836800 + i * 8641);
    E += " client_lastconnected=" + std::to_string(1700000000 + i * 61);
    // The icon id does not fit in an int, hence the long long literals. Clients at multiples of 5
    // get it; the rest get 0.
    E += " client_icon_id=" + std::to_string(i % 5 == 0 ? 3512010478LL : 0LL);
    E += " client_country=" + std::string(i % 4 == 0 ? "AT" : "DE");
    // For example, i = 5 gives 15.0.5.6. The octets stay within 10–209, 0, 0–249 and 1–253.
    E += " connection_client_ip=" + std::to_string(10 + i % 200) + ".0." + std::to_string(i % 250) +
         "." + std::to_string(1 + i % 253);
    E += " client_badges=overwolf=" + std::to_string(i % 6 == 0) +
         ":badges=c2368518-3728-4260-bcd1-8b85e9f8984c";
    return E;
}

// The channel and group fields of FullEntry, with the same values for the same i, except that
// client_type is always 0.
inline std::string GroupsEntry(int i) {
    return "clid=" + std::to_string(i + 1) + " cid=" + std::to_string(i % 40 + 1) +
           " client_database_id=" + std::to_string(1000 + i) + " client_nickname=Spieler\\s" +
           std::to_string(i) + " client_type=0 client_servergroups=" + std::to_string(6 + i % 3) +
           ",11 client_channel_group_id=" + std::to_string(5 + i % 4) +
           " client_channel_group_inherited_channel_id=" + std::to_string(i % 40 + 1);
}

// Count entries joined by "|", then the error line.
inline std::string ListReply(std::string (*Entry)(int), int Count) {
    std::string R;
    for (int i = 0; i < Count; ++i) {
        // Entries are separated by "|", with none before the first or after the last. A Count of 0
        // gives only the line break and the status line.
        if (i != 0) R += '|';
        R += Entry(i);
    }
    return R + "\n\r" + std::string(KOkLine);
}

}  // namespace KestrunTS3A::Testing
