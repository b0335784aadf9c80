// Channels: list, info, find, move, create, delete, edit.
#include "query/record_fill.h"
#include "query/session.h"

namespace KestrunTS3A {
namespace {

using TInfo = TChannelInfoResponse;
// The Byte fields are not in the table: they keep the low 8 bits of the number.
constexpr TRecordField<TInfo> ChannelInfoFields[] = {
    {u"pid", &TInfo::pid},
    {u"channel_name", &TInfo::channel_name},
    {u"channel_topic", &TInfo::channel_topic},
    {u"channel_description", &TInfo::channel_description},
    {u"channel_password", &TInfo::channel_password},
    {u"channel_maxclients", &TInfo::channel_maxclients},
    {u"channel_maxfamilyclients", &TInfo::channel_maxfamilyclients},
    {u"channel_order", &TInfo::channel_order},
    {u"channel_flag_permanent", &TInfo::channel_flag_permanent},
    {u"channel_flag_semi_permanent", &TInfo::channel_flag_semi_permanent},
    {u"channel_flag_default", &TInfo::channel_flag_default},
    {u"channel_flag_password", &TInfo::channel_flag_password},
    {u"channel_codec_is_unencrypted", &TInfo::channel_codec_is_unencrypted},
    {u"channel_security_salt", &TInfo::channel_security_salt},
    {u"channel_delete_delay", &TInfo::channel_delete_delay},
    {u"channel_flag_maxclients_unlimited", &TInfo::channel_flag_maxclients_unlimited},
    {u"channel_flag_maxfamilyclients_unlimited", &TInfo::channel_flag_maxfamilyclients_unlimited},
    {u"channel_flag_maxfamilyclients_inherited", &TInfo::channel_flag_maxfamilyclients_inherited},
    {u"channel_filepath", &TInfo::channel_filepath},
    {u"channel_needed_talk_power", &TInfo::channel_needed_talk_power},
    {u"channel_forced_silence", &TInfo::channel_forced_silence},
    {u"channel_name_phonetic", &TInfo::channel_name_phonetic},
    {u"channel_icon_id", &TInfo::channel_icon_id},
    {u"channel_flag_private", &TInfo::channel_flag_private},
    {u"seconds_empty", &TInfo::seconds_empty},
};

}  // namespace

// Builds the channellist command text without sending it; ChannelList sends exactly this text.
// Each option string carries its own leading blank, and the options always follow the same fixed
// order, so one set of booleans always gives the same text.
std::u16string TKestrunTS3::ChannelListCommand(bool Topic, bool Flags, bool Voice, bool Limits,
                                               bool Icon, bool SecondsEmpty) {
    return Line(u"channellist")
        .Flag(Topic, u" -topic")
        .Flag(Flags, u" -flags")
        .Flag(Voice, u" -voice")
        .Flag(Limits, u" -limits")
        .Flag(Icon, u" -icon")
        .Flag(SecondsEmpty, u" -secondsempty")
        .Text();
}

// Sends the channellist command and copies the reply's rows into the response's arrays. Six
// columns are registered on every call. The others are registered only when the option that
// requests them was passed, and Fill runs once at the end after all registrations.
void TKestrunTS3::ChannelList(bool Topic, bool Flags, bool Voice, bool Limits, bool Icon,
                              bool SecondsEmpty, TChannelListResponse& Response) {
    // Reply is a named local, so it stays in scope until the fill taken from it has run at the end
    // of the method.
    const TReply Reply = Query(ChannelListCommand(Topic, Flags, Voice, Limits, Icon, SecondsEmpty));
    TChannelListResponse& R = Response;
    TListFill Fill = Reply.ListFill();
    Fill.Column(u"cid", R.cid)
        .Column(u"pid", R.pid)
        .Column(u"channel_order", R.channel_order)
        .Column(u"channel_name", R.channel_name)
        .Column(u"total_clients", R.total_clients)
        .Column(u"channel_needed_subscribe_power", R.channel_needed_subscribe_power);
    // Columns of flags not given stay as the caller left them.
    if (Topic) Fill.Column(u"channel_topic", R.channel_topic);
    // All four channel flag columns come under the one Flags option.
    if (Flags) {
        Fill.Column(u"channel_flag_default", R.channel_flag_default)
            .Column(u"channel_flag_password", R.channel_flag_password)
            .Column(u"channel_flag_permanent", R.channel_flag_permanent)
            .Column(u"channel_flag_semi_permanent", R.channel_flag_semi_permanent);
    }
    if (Voice) {
        Fill.Column(u"channel_codec", R.channel_codec)
            .Column(u"channel_codec_quality", R.channel_codec_quality)
            .Column(u"channel_needed_talk_power", R.channel_needed_talk_power);
    }
    if (Limits) {
        Fill.Column(u"total_clients_family", R.total_clients_family)
            .Column(u"channel_maxclients", R.channel_maxclients)
            .Column(u"channel_maxfamilyclients", R.channel_maxfamilyclients);
    }
    if (Icon) Fill.Column(u"channel_icon_id", R.channel_icon_id);
    if (SecondsEmpty) Fill.Column(u"seconds_empty", R.seconds_empty);
    // The registered columns are filled only here, after every option has been checked.
    Fill.Fill();
}

// Sends channelinfo for one channel id and fills a single record. The reply's data is parsed once
// into E. FillRecord copies the fields named in ChannelInfoFields, and then the three codec values
// are read by hand through Byte.
void TKestrunTS3::ChannelInfo(std::int64_t ChannelID, TChannelInfoResponse& Response) {
    const TReply Reply = Query(Line(u"channelinfo").Param(u"cid", ChannelID));
    const TReplyEntry E(Reply.DataBytes());
    FillRecord(E, ChannelInfoFields, Response);
    // These three are assigned after FillRecord, so they are set on every call, whatever the table
    // holds.
    Response.channel_codec = E.Byte(u"channel_codec");
    Response.channel_codec_quality = E.Byte(u"channel_codec_quality");
    Response.channel_codec_latency_factor = E.Byte(u"channel_codec_latency_factor");
}

// Builds the channelfind command text with the pattern as its only parameter; ChannelFind sends
// it.
std::u16string TKestrunTS3::ChannelFindCommand(std::u16string_view Pattern) {
    return Line(u"channelfind").Param(u"pattern", Pattern).Text();
}

// The reply returned by Query is a temporary that lives until the end of this full expression, so
// the list fill built on it stays valid through Fill.
void TKestrunTS3::ChannelFind(std::u16string_view Pattern, TChannelFindResponse& Response) {
    Query(ChannelFindCommand(Pattern))
        .ListFill()
        .Column(u"cid", Response.cid)
        .Column(u"channel_name", Response.channel_name)
        .Fill();
}

// Moves a channel under ParentChannelID; cid and cpid are sent on every call.
void TKestrunTS3::ChannelMove(std::int64_t ChannelID, std::int64_t ParentChannelID,
                              std::int64_t Order) {
    TLine Command = Line(u"channelmove");
    Command.Param(u"cid", ChannelID).Param(u"cpid", ParentChannelID);
    // Order is sent only when it is positive, so 0 or any negative value leaves it out.
    // ChannelMove(4, 2, 0) sends just cid=4 and cpid=2, with no order parameter.
    if (Order > 0) Command.Param(u"order", Order);
    Run(Command);
}

// Creates a channel with only a name and no extra properties; the new channel id is written into
// Dropped and thrown away.
void TKestrunTS3::ChannelCreate(std::u16string_view Name) {
    std::int64_t Dropped = 0;
    ChannelCreate(Name, StringArray{}, StringArray{}, Dropped);
}

// Wraps the one key and value into one-element arrays, so the general ChannelCreate builds the
// line the same way as for a longer list.
void TKestrunTS3::ChannelCreateSingle(std::u16string_view Name, std::u16string_view Key,
                                      std::u16string_view Value, std::int64_t& NewChannelID) {
    ChannelCreate(Name, StringArray{std::u16string(Key)}, StringArray{std::u16string(Value)},
                  NewChannelID);
}

// Keys and Values go to Pairs after channel_name, so the name is always the first property on the
// line.
void TKestrunTS3::ChannelCreate(std::u16string_view Name, const StringArray& Keys,
                                const StringArray& Values, std::int64_t& NewChannelID) {
    // The reply holds the session until the Read operation below has run.
    const TReply Reply =
        Query(Line(u"channelcreate").Param(u"channel_name", Name).Pairs(Keys, Values));
    // The new id is read by key through the session, not taken from Reply itself.
    NewChannelID = ReadInt64(u"cid");
}

// Force is sent on every call, whether it is true or false.
void TKestrunTS3::ChannelDelete(std::int64_t ChannelID, bool Force) {
    Run(Line(u"channeldelete").Param(u"cid", ChannelID).Param(u"force", Force));
}

// Edits one property by passing one-element arrays to ChannelEdit.
void TKestrunTS3::ChannelEditSingle(std::int64_t ChannelID, std::u16string_view Key,
                                    std::u16string_view Value) {
    ChannelEdit(ChannelID, {std::u16string(Key)}, {std::u16string(Value)});
}

// Unlike the commands above, this one is built as a plain prefix: channeledit followed by the
// formatted cid. Execute then adds the key and value pairs to it.
void TKestrunTS3::ChannelEdit(std::int64_t ChannelID, const StringArray& Keys,
                              const StringArray& Values) {
    Execute(u"channeledit" + FormatParam(u"cid", DecimalText(ChannelID)), Keys, Values);
}

}  // namespace KestrunTS3A
