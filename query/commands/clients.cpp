// Online clients: list, info, find, edit, update, move, kick, poke and the query login.
#include <string>

#include "query/session.h"

namespace KestrunTS3A {
namespace {

// Group ids come as "6,8"; an empty value means no groups. A piece that is not a 32-bit number
// throws EConvertError, so a garbled reply is not mistaken for a client without groups.
void ParseGroupList(std::u16string_view Text, Int64Array& Groups) {
    // The output is cleared first, so an empty value leaves an empty list rather than groups from
    // an earlier call.
    Groups.clear();
    if (Text.empty()) return;
    std::size_t Start = 0;
    // Each pass takes the piece from Start up to the next comma or to the end. For "6,8", Start 0
    // finds the comma at 1 and pushes 6. Start 2 then finds no comma, so End is 3; it pushes 8 and
    // returns.
    for (;;) {
        const std::size_t Comma = Text.find(u',', Start);
        const std::size_t End = Comma == std::u16string_view::npos ? Text.size() : Comma;
        Groups.push_back(StrToInt(Text.substr(Start, End - Start)));
        if (Comma == std::u16string_view::npos) return;
        // Stepping past the comma itself makes the next piece begin right after it.
        Start = Comma + 1;
    }
}

// Country codes and UID hashes are kept as single-byte text: each UTF-16 unit keeps only its low
// byte, which is exact for the ASCII the server writes there. Longer values are cut to MaxLen.
void LowBytes(std::u16string_view Text, std::size_t MaxLen, std::string& Out) {
    // Cutting first means the output never exceeds MaxLen bytes. With MaxLen 2, "DEU" becomes
    // "DE", while shorter text is kept whole.
    Text = Text.substr(0, MaxLen);
    // Out is resized to the exact length, so any longer earlier content in it is dropped.
    Out.resize(Text.size());
    // Masking with 0xFF keeps the low byte, so a unit of 0x0041 becomes 'A'.
    for (std::size_t i = 0; i < Text.size(); ++i) Out[i] = static_cast<char>(Text[i] & 0xFF);
}

// The badges value is itself a line of items ("overwolf=1:badges=..." does not parse as 1).
bool OverwolfOf(std::u16string_view Badges) {
    // Only an overwolf value of exactly 1 gives true; any other number read for the key gives
    // false.
    return ExtractInt64From(u"overwolf", Badges) == 1;
}

// "clid=5|clid=7": the ids go through the value escaping, the "|" between them must not.
std::u16string ClientIdList(TKestrunTS3& Session, const Int64Array& ClientIDs) {
    // For the ids {5, 7}, the loop builds "|clid=5|clid=7", and removing the leading bar gives
    // "clid=5|clid=7".
    std::u16string List;
    for (const std::int64_t Id : ClientIDs) {
        List += u"|clid=";
        // std::to_string gives narrow text, so it is turned into UTF-16 before Escape. Escape only
        // ever sees the digits, never the bar.
        List += Session.Escape(Utf8ToUtf16(std::to_string(Id)));
    }
    // For an empty id list nothing was appended, so the erase is skipped and the result stays
    // empty.
    if (!List.empty()) List.erase(0, 1);
    return List;
}

}  // namespace

// Builds the clientlist command text; ClientList sends exactly this, and each option string brings
// its own leading blank.
std::u16string TKestrunTS3::ClientListCommand(bool UID, bool Away, bool Voice, bool Times,
                                              bool Groups, bool Info, bool Icon, bool Country,
                                              bool IP, bool Badges) {
    return Line(u"clientlist")
        .Flag(UID, u" -uid")
        .Flag(Away, u" -away")
        .Flag(Voice, u" -voice")
        .Flag(Times, u" -times")
        .Flag(Groups, u" -groups")
        .Flag(Info, u" -info")
        .Flag(Icon, u" -icon")
        .Flag(Country, u" -country")
        .Flag(IP, u" -ip")
        .Flag(Badges, u" -badges")
        .Text();
}

// Sends clientlist and fills one array entry per client row. Five columns are registered on every
// call; the others are registered only for the options that request them. The position of the UID
// column among the registrations does not follow the order of the options in the command text.
void TKestrunTS3::ClientList(bool UID, bool Away, bool Voice, bool Times, bool Groups, bool Info,
                             bool Icon, bool Country, bool IP, bool Badges,
                             TClientListResponse& Response) {
    const TReply Reply =
        Query(ClientListCommand(UID, Away, Voice, Times, Groups, Info, Icon, Country, IP, Badges));

    TClientListResponse& R = Response;
    TListFill Fill = Reply.ListFill();
    Fill.Column(u"clid", R.clid)
        .Column(u"cid", R.cid)
        .Column(u"client_database_id", R.client_database_id)
        .Column(u"client_nickname", R.client_nickname)
        .Column(u"client_type", R.client_type);
    // Columns of groups not asked for stay as the caller left them.
    if (Away) {
        Fill.Column(u"client_away", R.client_away)
            .Column(u"client_away_message", R.client_away_message);
    }
    if (Voice) {
        Fill.Column(u"client_flag_talking", R.client_flag_talking)
            .Column(u"client_input_muted", R.client_input_muted)
            .Column(u"client_output_muted", R.client_output_muted)
            .Column(u"client_input_hardware", R.client_input_hardware)
            .Column(u"client_output_hardware", R.client_output_hardware)
            .Column(u"client_talk_power", R.client_talk_power)
            .Column(u"client_is_talker", R.client_is_talker)
            .Column(u"client_is_priority_speaker", R.client_is_priority_speaker)
            .Column(u"client_is_recording", R.client_is_recording)
            .Column(u"client_is_channel_commander", R.client_is_channel_commander);
    }
    if (UID) Fill.Column(u"client_unique_identifier", R.client_unique_identifier);
    if (Groups) {
        // Custom takes two callbacks: the first sizes the array to N rows, and the second turns
        // the raw text of row i into that row's value. Groups need this because one cell becomes a
        // whole Int64Array.
        Fill.Custom(
                u"client_servergroups", [&R](std::size_t N) { R.client_servergroups.resize(N); },
                [&R](std::size_t i, const std::u16string& V) {
                    ParseGroupList(V, R.client_servergroups[i]);
                })
            .Column(u"client_channel_group_id", R.client_channel_group_id)
            .Column(u"client_channel_group_inherited_channel_id",
                    R.client_channel_group_inherited_channel_id);
    }
    if (Info) {
        Fill.Column(u"client_version", R.client_version)
            .Column(u"client_platform", R.client_platform);
    }
    if (Times) {
        Fill.Column(u"client_idle_time", R.client_idle_time)
            .Column(u"client_created", R.client_created)
            .Column(u"client_lastconnected", R.client_lastconnected);
    }
    if (Icon) Fill.Column(u"client_icon_id", R.client_icon_id);
    if (Country) {
        // Each country code is cut to two single-byte characters, as in ClientInfo.
        Fill.Custom(
            u"client_country", [&R](std::size_t N) { R.client_country.resize(N); },
            [&R](std::size_t i, const std::u16string& V) { LowBytes(V, 2, R.client_country[i]); });
    }
    if (IP) Fill.Column(u"connection_client_ip", R.connection_client_ip);
    if (Badges) {
        // Per row, only whether the badges mark overwolf is kept; the rest of the badges text is
        // discarded.
        Fill.Custom(
            u"client_badges", [&R](std::size_t N) { R.overwolf.resize(N); },
            [&R](std::size_t i, const std::u16string& V) { R.overwolf[i] = OverwolfOf(V); });
    }
    // Every column registered above, plain or custom, is filled here.
    Fill.Fill();
}

// Sends clientinfo for one client id and copies each field of the single reply record into the
// response by hand. On the way it converts the group list, the country, the badges and the UID
// hash.
void TKestrunTS3::ClientInfo(std::int64_t ClientID, TClientInfoResponse& Response) {
    const TReply Reply = Query(Line(u"clientinfo").Param(u"clid", ClientID));
    // The line is indexed once rather than searched once per field; the results are those of
    // the Read... operations on the same line.
    const TReplyEntry E(Reply.DataBytes());
    TClientInfoResponse& R = Response;
    R.cid = E.Int64(u"cid");
    R.client_idle_time = E.Int64(u"client_idle_time");
    R.client_unique_identifier = E.String(u"client_unique_identifier");
    R.client_nickname = E.String(u"client_nickname");
    R.client_version = E.String(u"client_version");
    R.client_platform = E.String(u"client_platform");
    R.client_input_muted = E.Boolean(u"client_input_muted");
    R.client_output_muted = E.Boolean(u"client_output_muted");
    R.client_outputonly_muted = E.Boolean(u"client_outputonly_muted");
    R.client_input_hardware = E.Boolean(u"client_input_hardware");
    R.client_output_hardware = E.Boolean(u"client_output_hardware");
    R.client_default_channel = E.Int64(u"client_default_channel");
    R.client_meta_data = E.String(u"client_meta_data");
    R.client_is_recording = E.Boolean(u"client_is_recording");
    R.client_version_sign = E.String(u"client_version_sign");
    R.client_security_hash = E.String(u"client_security_hash");
    R.client_login_name = E.String(u"client_login_name");
    R.client_database_id = E.Int64(u"client_database_id");
    R.client_channel_group_id = E.Int64(u"client_channel_group_id");
    // Parsed by the same rules as the group column of ClientList.
    ParseGroupList(E.String(u"client_servergroups"), R.client_servergroups);
    R.client_created = E.Int64(u"client_created");
    R.client_lastconnected = E.Int64(u"client_lastconnected");
    R.client_totalconnections = E.Int64(u"client_totalconnections");
    R.client_away = E.Boolean(u"client_away");
    R.client_away_message = E.String(u"client_away_message");
    // client_type is read as a boolean here, not as a number.
    R.client_type = E.Boolean(u"client_type");
    R.client_flag_avatar = E.String(u"client_flag_avatar");
    R.client_talk_power = E.Int64(u"client_talk_power");
    R.client_talk_request = E.Boolean(u"client_talk_request");
    R.client_talk_request_msg = E.String(u"client_talk_request_msg");
    R.client_description = E.String(u"client_description");
    R.client_is_talker = E.Boolean(u"client_is_talker");
    R.client_month_bytes_uploaded = E.Int64(u"client_month_bytes_uploaded");
    R.client_month_bytes_downloaded = E.Int64(u"client_month_bytes_downloaded");
    R.client_total_bytes_uploaded = E.Int64(u"client_total_bytes_uploaded");
    R.client_total_bytes_downloaded = E.Int64(u"client_total_bytes_downloaded");
    R.client_is_priority_speaker = E.Boolean(u"client_is_priority_speaker");
    R.client_unread_messages = E.Int64(u"client_unread_messages");
    R.client_nickname_phonetic = E.String(u"client_nickname_phonetic");
    R.client_needed_serverquery_view_power = E.Int64(u"client_needed_serverquery_view_power");
    R.client_default_token = E.String(u"client_default_token");
    R.client_icon_id = E.Int64(u"client_icon_id");
    R.client_is_channel_commander = E.Boolean(u"client_is_channel_commander");
    // The country is cut to 2 single-byte characters here, and the UID hash below to 40, both
    // through LowBytes.
    LowBytes(E.String(u"client_country"), 2, R.client_country);
    R.client_channel_group_inherited_channel_id =
        E.Int64(u"client_channel_group_inherited_channel_id");
    // Of all the badges, only the overwolf mark is kept; see OverwolfOf.
    R.overwolf = OverwolfOf(E.String(u"client_badges"));
    LowBytes(E.String(u"client_base64HashClientUID"), 40, R.client_base64HashClientUID);
    R.connection_filetransfer_bandwidth_sent = E.Int64(u"connection_filetransfer_bandwidth_sent");
    R.connection_filetransfer_bandwidth_received =
        E.Int64(u"connection_filetransfer_bandwidth_received");
    R.connection_packets_sent_total = E.Int64(u"connection_packets_sent_total");
    R.connection_bytes_sent_total = E.Int64(u"connection_bytes_sent_total");
    R.connection_packets_received_total = E.Int64(u"connection_packets_received_total");
    R.connection_bytes_received_total = E.Int64(u"connection_bytes_received_total");
    R.connection_bandwidth_sent_last_second_total =
        E.Int64(u"connection_bandwidth_sent_last_second_total");
    R.connection_bandwidth_sent_last_minute_total =
        E.Int64(u"connection_bandwidth_sent_last_minute_total");
    R.connection_bandwidth_received_last_second_total =
        E.Int64(u"connection_bandwidth_received_last_second_total");
    R.connection_bandwidth_received_last_minute_total =
        E.Int64(u"connection_bandwidth_received_last_minute_total");
    R.connection_connected_time = E.Int64(u"connection_connected_time");
    R.connection_client_ip = E.String(u"connection_client_ip");
}

std::u16string TKestrunTS3::ClientFindCommand(std::u16string_view Pattern) {
    return Line(u"clientfind").Param(u"pattern", Pattern).Text();
}

// Sends clientfind and keeps only the first match's id and nickname.
void TKestrunTS3::ClientFind(std::u16string_view Pattern, TClientFindResponse& Response) {
    const TReply Reply = Query(ClientFindCommand(Pattern));
    // Several matches are separated by "|"; only the first counts, and nothing of a later
    // match may leak into it.
    const std::u16string_view Data = Reply.DataLine();
    // When there is no bar, find returns npos and substr takes the whole line. For "clid=5
    // client_nickname=a|clid=7 client_nickname=ab", First is "clid=5 client_nickname=a".
    const std::u16string_view First = Data.substr(0, Data.find(u'|'));
    // Both values are looked up only within First, never in the rest of the line.
    Response.clid = ExtractInt64(u"clid", First);
    Response.client_nickname = ExtractString(u"client_nickname", First);
}

void TKestrunTS3::ClientEditSingle(std::int64_t ClientID, std::u16string_view Key,
                                   std::u16string_view Value) {
    ClientEdit(ClientID, {std::u16string(Key)}, {std::u16string(Value)});
}

void TKestrunTS3::ClientEdit(std::int64_t ClientID, const StringArray& Keys,
                             const StringArray& Values) {
    // The clid prefix is formatted here, and Execute joins it with each key and value pair.
    Execute(u"clientedit" + FormatParam(u"clid", DecimalText(ClientID)), Keys, Values);
}

// Sets a query login name for the session's client and returns the password that the reply
// carries.
void TKestrunTS3::ClientSetServerQueryLogin(std::u16string_view LoginName,
                                            std::u16string& Password) {
    // The reply holds the session until the Read operations below have run.
    const TReply Reply =
        Query(Line(u"clientsetserverquerylogin").Param(u"client_login_name", LoginName));
    // Read through the session, not from Reply, in the same way as the new id in ChannelCreate.
    Password = ReadString(u"client_login_password");
}

void TKestrunTS3::ClientUpdateSingle(std::u16string_view Key, std::u16string_view Value) {
    ClientUpdate({std::u16string(Key)}, {std::u16string(Value)});
}

// Sends clientupdate with all pairs, then remembers the nickname if one was among them.
void TKestrunTS3::ClientUpdate(const StringArray& Keys, const StringArray& Values) {
    Execute(u"clientupdate", Keys, Values);
    // The nickname is set again after a reconnect.
    for (std::size_t i = 0; i < Keys.size(); ++i) {
        // FNickname changes only after Execute has returned. Values is indexed by each key's
        // position, so it must be at least as long as Keys. If client_nickname appears twice, the
        // last value wins.
        if (Keys[i] == u"client_nickname") FNickname = Values[i];
    }
}

// Moves every listed client into one channel. cid comes first and cpw is added through Optional;
// the id list is appended raw after a blank so its bars stay unescaped.
void TKestrunTS3::ClientMove(const Int64Array& ClientIDs, std::int64_t ChannelID,
                             std::u16string_view ChannelPassword) {
    // An empty id list still leaves the separating blank; the server answers that with an error.
    Run(Line(u"clientmove")
            .Param(u"cid", ChannelID)
            .Optional(u"cpw", ChannelPassword)
            .Raw(u" ")
            .Raw(ClientIdList(*this, ClientIDs)));
}

void TKestrunTS3::ClientMoveSingle(std::int64_t ClientID, std::int64_t ChannelID,
                                   std::u16string_view ChannelPassword) {
    // Wraps the one id in a one-element array, so the line matches a list move.
    ClientMove(Int64Array{ClientID}, ChannelID, ChannelPassword);
}

// Kicks every listed client with the same reason id and message; the id list is built as in
// ClientMove.
void TKestrunTS3::ClientKick(const Int64Array& ClientIDs, std::uint8_t ReasonID,
                             std::u16string_view ReasonMsg) {
    Run(Line(u"clientkick")
            .Param(u"reasonid", ReasonID)
            .Optional(u"reasonmsg", ReasonMsg)
            .Raw(u" ")
            .Raw(ClientIdList(*this, ClientIDs)));
}

void TKestrunTS3::ClientKickSingle(std::int64_t ClientID, std::uint8_t ReasonID,
                                   std::u16string_view ReasonMsg) {
    ClientKick(Int64Array{ClientID}, ReasonID, ReasonMsg);
}

// Pokes one client; msg is sent before clid on the line.
void TKestrunTS3::ClientPoke(std::int64_t ClientID, std::u16string_view Message) {
    Run(Line(u"clientpoke").Param(u"msg", Message).Param(u"clid", ClientID));
}

}  // namespace KestrunTS3A
