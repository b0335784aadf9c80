/*
 * Turns a notify line into a TEvent (name, kind and its entries) and reads those entries into
 * typed event records. ParseEvent decodes the line, drops the "notify" prefix from the first word,
 * maps the rest to a kind through KindNames and splits what follows the first blank with
 * SplitEntries. The ReadEvent overloads check the kind and the entry index, then let FillRecord
 * copy the keys of a field table from one merged text. That merged text, and LineFor behind
 * String, Int64 and UInt64, give a later entry's missing keys from the first entry.
 */
#include "query/events.h"

#include "query/record_fill.h"
#include "query/values.h"

namespace KestrunTS3A {
namespace {

// Removed from the first word only when present, so a bare "clientmoved" maps to the same kind.
constexpr std::u16string_view EventPrefix = u"notify";

struct TKindName {
    std::u16string_view Name;
    TEventKind Kind;
};
// Searched in order by EventKindOf; a name not listed here gives TEventKind::Other.
constexpr TKindName KindNames[] = {
    {u"cliententerview", TEventKind::ClientEnterView},
    {u"clientleftview", TEventKind::ClientLeftView},
    {u"clientmoved", TEventKind::ClientMoved},
    {u"textmessage", TEventKind::TextMessage},
    {u"tokenused", TEventKind::TokenUsed},
    {u"serveredited", TEventKind::ServerEdited},
    {u"channelcreated", TEventKind::ChannelCreated},
    {u"channeldeleted", TEventKind::ChannelDeleted},
    {u"channeledited", TEventKind::ChannelEdited},
    {u"channelmoved", TEventKind::ChannelMoved},
};

// True when Line holds an item "Key=..." (at its start or after a blank), as the extractors
// find it.
bool HoldsKey(std::u16string_view Line, std::u16string_view Key) {
    // Every occurrence is tried, because Key can also sit inside a longer key: in "invokerclid=3
    // clid=5" the first "clid" follows 'r' and is skipped, the second follows a blank and counts.
    for (std::size_t At = Line.find(Key); At != std::u16string_view::npos;
         At = Line.find(Key, At + 1)) {
        const std::size_t After = At + Key.size();
        // After < Line.size() keeps a key at the very end of the line, with no '=' after it, from
        // counting.
        if ((At == 0 || Line[At - 1] == u' ') && After < Line.size() && Line[After] == u'=')
            return true;
    }
    return false;
}

// The entry's own items first, then the first entry's: the first occurrence of a key wins, so
// a key the entry lacks is read from the first entry, as LineFor does.
std::u16string MergedEntry(const TEvent& Event, std::size_t Entry) {
    // An event without entries yields empty text, so Read can still fill entry 0 from nothing.
    if (Entry == 0) return Event.Entries.empty() ? std::u16string() : Event.Entries[0];
    // Entry "clid=7" with entry 0 "clid=5 ctid=2" gives "clid=7 clid=5 ctid=2": clid is read as 7
    // and ctid as 2.
    return Event.Entries[Entry] + u" " + Event.Entries[0];
}

// Returns false and leaves Record untouched when the kind differs or Entry is past the last entry;
// otherwise it fills Record from the merged entry and returns true.
template <typename TRecord, std::size_t N>
bool Read(const TEvent& Event, TEventKind Kind, const TRecordField<TRecord> (&Fields)[N],
          TRecord& Record, std::size_t Entry) {
    if (Event.Kind != Kind) return false;
    // The one exception is entry 0 of an event with no entries, which is filled from empty text
    // instead of being refused.
    if (Entry >= Event.Entries.size() && !(Entry == 0 && Event.Entries.empty())) return false;
    FillRecord(TReplyEntry(MergedEntry(Event, Entry)), Fields, Record);
    return true;
}

// client_servergroups is not in this table: it is a comma list, read separately by ReadEvent after
// the fill.
constexpr TRecordField<TClientEnterViewEvent> EnterViewFields[] = {
    {u"cfid", &TClientEnterViewEvent::cfid},
    {u"ctid", &TClientEnterViewEvent::ctid},
    {u"reasonid", &TClientEnterViewEvent::reasonid},
    {u"clid", &TClientEnterViewEvent::clid},
    {u"client_unique_identifier", &TClientEnterViewEvent::client_unique_identifier},
    {u"client_nickname", &TClientEnterViewEvent::client_nickname},
    {u"client_input_muted", &TClientEnterViewEvent::client_input_muted},
    {u"client_output_muted", &TClientEnterViewEvent::client_output_muted},
    {u"client_outputonly_muted", &TClientEnterViewEvent::client_outputonly_muted},
    {u"client_input_hardware", &TClientEnterViewEvent::client_input_hardware},
    {u"client_output_hardware", &TClientEnterViewEvent::client_output_hardware},
    {u"client_meta_data", &TClientEnterViewEvent::client_meta_data},
    {u"client_is_recording", &TClientEnterViewEvent::client_is_recording},
    {u"client_database_id", &TClientEnterViewEvent::client_database_id},
    {u"client_channel_group_id", &TClientEnterViewEvent::client_channel_group_id},
    {u"client_away", &TClientEnterViewEvent::client_away},
    {u"client_away_message", &TClientEnterViewEvent::client_away_message},
    {u"client_type", &TClientEnterViewEvent::client_type},
    {u"client_flag_avatar", &TClientEnterViewEvent::client_flag_avatar},
    {u"client_talk_power", &TClientEnterViewEvent::client_talk_power},
    {u"client_talk_request", &TClientEnterViewEvent::client_talk_request},
    {u"client_talk_request_msg", &TClientEnterViewEvent::client_talk_request_msg},
    {u"client_description", &TClientEnterViewEvent::client_description},
    {u"client_is_talker", &TClientEnterViewEvent::client_is_talker},
    {u"client_is_priority_speaker", &TClientEnterViewEvent::client_is_priority_speaker},
    {u"client_unread_messages", &TClientEnterViewEvent::client_unread_messages},
    {u"client_nickname_phonetic", &TClientEnterViewEvent::client_nickname_phonetic},
    {u"client_needed_serverquery_view_power",
     &TClientEnterViewEvent::client_needed_serverquery_view_power},
    {u"client_icon_id", &TClientEnterViewEvent::client_icon_id},
    {u"client_is_channel_commander", &TClientEnterViewEvent::client_is_channel_commander},
    {u"client_country", &TClientEnterViewEvent::client_country},
    {u"client_channel_group_inherited_channel_id",
     &TClientEnterViewEvent::client_channel_group_inherited_channel_id},
    {u"client_badges", &TClientEnterViewEvent::client_badges},
};

// The keys copied into TClientLeftViewEvent; bantime and reasonmsg come from the same entry text
// as the others.
constexpr TRecordField<TClientLeftViewEvent> LeftViewFields[] = {
    {u"cfid", &TClientLeftViewEvent::cfid},
    {u"ctid", &TClientLeftViewEvent::ctid},
    {u"reasonid", &TClientLeftViewEvent::reasonid},
    {u"invokerid", &TClientLeftViewEvent::invokerid},
    {u"invokername", &TClientLeftViewEvent::invokername},
    {u"invokeruid", &TClientLeftViewEvent::invokeruid},
    {u"reasonmsg", &TClientLeftViewEvent::reasonmsg},
    {u"bantime", &TClientLeftViewEvent::bantime},
    {u"clid", &TClientLeftViewEvent::clid},
};

// The table FillRecord is given for ClientMoved: these six keys only.
constexpr TRecordField<TClientMovedEvent> MovedFields[] = {
    {u"ctid", &TClientMovedEvent::ctid},
    {u"reasonid", &TClientMovedEvent::reasonid},
    {u"invokerid", &TClientMovedEvent::invokerid},
    {u"invokername", &TClientMovedEvent::invokername},
    {u"invokeruid", &TClientMovedEvent::invokeruid},
    {u"clid", &TClientMovedEvent::clid},
};

// The keys read for TextMessage; msg is taken as the extractors give it.
constexpr TRecordField<TTextMessageEvent> TextMessageFields[] = {
    {u"targetmode", &TTextMessageEvent::targetmode},
    {u"msg", &TTextMessageEvent::msg},
    {u"target", &TTextMessageEvent::target},
    {u"invokerid", &TTextMessageEvent::invokerid},
    {u"invokername", &TTextMessageEvent::invokername},
    {u"invokeruid", &TTextMessageEvent::invokeruid},
};

constexpr TRecordField<TTokenUsedEvent> TokenUsedFields[] = {
    {u"clid", &TTokenUsedEvent::clid},
    {u"cldbid", &TTokenUsedEvent::cldbid},
    {u"cluid", &TTokenUsedEvent::cluid},
    {u"token", &TTokenUsedEvent::token},
    {u"tokencustomset", &TTokenUsedEvent::tokencustomset},
    {u"token1", &TTokenUsedEvent::token1},
    {u"token2", &TTokenUsedEvent::token2},
};

constexpr TRecordField<TServerEditedEvent> ServerEditedFields[] = {
    {u"reasonid", &TServerEditedEvent::reasonid},
    {u"invokerid", &TServerEditedEvent::invokerid},
    {u"invokername", &TServerEditedEvent::invokername},
    {u"invokeruid", &TServerEditedEvent::invokeruid},
};

constexpr TRecordField<TChannelCreatedEvent> ChannelCreatedFields[] = {
    {u"cid", &TChannelCreatedEvent::cid},
    {u"cpid", &TChannelCreatedEvent::cpid},
    {u"channel_name", &TChannelCreatedEvent::channel_name},
    {u"channel_order", &TChannelCreatedEvent::channel_order},
    {u"invokerid", &TChannelCreatedEvent::invokerid},
    {u"invokername", &TChannelCreatedEvent::invokername},
    {u"invokeruid", &TChannelCreatedEvent::invokeruid},
};

constexpr TRecordField<TChannelDeletedEvent> ChannelDeletedFields[] = {
    {u"invokerid", &TChannelDeletedEvent::invokerid},
    {u"invokername", &TChannelDeletedEvent::invokername},
    {u"invokeruid", &TChannelDeletedEvent::invokeruid},
    {u"cid", &TChannelDeletedEvent::cid},
};

constexpr TRecordField<TChannelEditedEvent> ChannelEditedFields[] = {
    {u"cid", &TChannelEditedEvent::cid},
    {u"reasonid", &TChannelEditedEvent::reasonid},
    {u"invokerid", &TChannelEditedEvent::invokerid},
    {u"invokername", &TChannelEditedEvent::invokername},
    {u"invokeruid", &TChannelEditedEvent::invokeruid},
};

constexpr TRecordField<TChannelMovedEvent> ChannelMovedFields[] = {
    {u"cid", &TChannelMovedEvent::cid},
    {u"cpid", &TChannelMovedEvent::cpid},
    {u"order", &TChannelMovedEvent::order},
    {u"reasonid", &TChannelMovedEvent::reasonid},
    {u"invokerid", &TChannelMovedEvent::invokerid},
    {u"invokername", &TChannelMovedEvent::invokername},
    {u"invokeruid", &TChannelMovedEvent::invokeruid},
};

}  // namespace

// Gives the word for each TNotifyEvent value; the return after the switch covers a value outside
// the enumerators and falls back to "server".
std::u16string_view NotifyEventName(TNotifyEvent Event) {
    switch (Event) {
        case TNotifyEvent::Server:
            return u"server";
        case TNotifyEvent::Channel:
            return u"channel";
        case TNotifyEvent::TextServer:
            return u"textserver";
        case TNotifyEvent::TextChannel:
            return u"textchannel";
        case TNotifyEvent::TextPrivate:
            return u"textprivate";
        case TNotifyEvent::TokenUsed:
            return u"tokenused";
    }
    return u"server";
}

// The match is exact and case-sensitive, so a name that still carries "notify" gives Other.
TEventKind EventKindOf(std::u16string_view Name) {
    for (const TKindName& K : KindNames) {
        if (K.Name == Name) return K.Kind;
    }
    return TEventKind::Other;
}

TEvent ParseEvent(std::string_view Line) {
    // The whole line is decoded before splitting, so every offset below counts UTF-16 units.
    const std::u16string Text = DecodeUtf8Bytes(Line);
    const std::u16string_view View(Text);
    // Without a blank the line is only a name: substr(0, npos) keeps all of it and the event gets
    // no entries.
    const std::size_t Blank = View.find(u' ');
    std::u16string_view Word = View.substr(0, Blank);
    // "notifyclientmoved ctid=2 reasonid=0 clid=5" gives Name "clientmoved", Kind ClientMoved and
    // the entry "ctid=2 reasonid=0 clid=5".
    if (Word.starts_with(EventPrefix)) Word.remove_prefix(EventPrefix.size());
    TEvent Event;
    Event.Name = Word;
    Event.Kind = EventKindOf(Word);
    if (Blank != std::u16string_view::npos) {
        for (const std::u16string_view Entry : SplitEntries(View.substr(Blank + 1)))
            Event.Entries.emplace_back(Entry);
    }
    return Event;
}

std::u16string_view TEvent::LineFor(std::u16string_view Key, std::size_t Index) const {
    // An index past the end gives empty text, so the extractors find no key there.
    if (Index >= Entries.size()) return {};
    // Entry 0 is always read as it is; a later entry is used only when it holds Key itself, else
    // entry 0 answers, as MergedEntry does for ReadEvent.
    if (Index == 0 || HoldsKey(Entries[Index], Key)) return Entries[Index];
    return Entries[0];
}

std::u16string TEvent::String(std::u16string_view Key, std::size_t Index) const {
    return ExtractStringFrom(Key, LineFor(Key, Index));
}

std::int64_t TEvent::Int64(std::u16string_view Key, std::size_t Index) const {
    return ExtractInt64From(Key, LineFor(Key, Index));
}

std::uint64_t TEvent::UInt64(std::u16string_view Key, std::size_t Index) const {
    return ExtractUInt64From(Key, LineFor(Key, Index));
}

bool ReadEvent(const TEvent& Event, TClientEnterViewEvent& Record, std::size_t Entry) {
    if (!Read(Event, TEventKind::ClientEnterView, EnterViewFields, Record, Entry)) return false;
    // Group ids come as "6,8"; an empty value means none.
    Record.client_servergroups.clear();
    const std::u16string Groups = Event.String(u"client_servergroups", Entry);
    // An empty value runs the loop zero times; "6,8" gives the pieces "6" and "8".
    for (std::size_t Start = 0; Start < Groups.size();) {
        std::size_t End = Groups.find(u',', Start);
        if (End == std::u16string::npos) End = Groups.size();
        const std::u16string_view Piece = std::u16string_view(Groups).substr(Start, End - Start);
        Record.client_servergroups.push_back(Int64FromValue(Piece, true));
        // When no comma is left, End equals the size, so Start passes it and the loop ends; a
        // trailing comma, as in "6,", therefore adds no empty piece.
        Start = End + 1;
    }
    return true;
}

// Each overload pairs its record type with one kind and one field table; an event of another kind
// returns false and leaves Record as it was.
bool ReadEvent(const TEvent& Event, TClientLeftViewEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::ClientLeftView, LeftViewFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TClientMovedEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::ClientMoved, MovedFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TTextMessageEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::TextMessage, TextMessageFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TTokenUsedEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::TokenUsed, TokenUsedFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TServerEditedEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::ServerEdited, ServerEditedFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TChannelCreatedEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::ChannelCreated, ChannelCreatedFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TChannelDeletedEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::ChannelDeleted, ChannelDeletedFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TChannelEditedEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::ChannelEdited, ChannelEditedFields, Record, Entry);
}
bool ReadEvent(const TEvent& Event, TChannelMovedEvent& Record, std::size_t Entry) {
    return Read(Event, TEventKind::ChannelMoved, ChannelMovedFields, Record, Entry);
}

}  // namespace KestrunTS3A
