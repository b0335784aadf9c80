// The ServerQuery session: one TCP connection to a ServerQuery port and one overridable method
// per query command.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "query/errors.h"
#include "query/framer.h"
#include "query/responses/clients.h"
#include "query/responses/permissions.h"
#include "query/types.h"
#include "query/values.h"

namespace KestrunTS3A {

class TTcpClient;
class TTrafficLog;

class TKestrunTS3 {
  public:
    // Connects at once (5000 ms limit); throws the TCP client's error when it cannot. With Log,
    // the raw traffic goes to "KestrunTS3.log" beside the executable, secrets masked.
    TKestrunTS3(const std::u16string& Host, std::uint16_t Port, bool Log = false);
    // Releases the connection, the line list and the log. Sends nothing.
    virtual ~TKestrunTS3();
    TKestrunTS3(const TKestrunTS3&) = delete;
    TKestrunTS3& operator=(const TKestrunTS3&) = delete;

    // Settings: plain values that a user may change between commands.
    std::int32_t FSnapshotTimeout = 0;  // read time-out of the snapshot commands; <= 0: none
    bool FResolvePermNames = true;      // name a missing permission through permget
    bool FIgnoreEmptyResult = false;    // treat error 1281 (empty result) as success
    std::int32_t FCommandDelay = 0;     // pause in ms after each awaited reply
    std::int16_t FWaitCursor = 0;       // cursor shown while a reply is awaited; 0: none

    // Read access to the state of the last exchange.
    const std::vector<std::u16string>& Lines() const { return FLines; }
    const std::u16string& LastCommand() const { return FLastCommand; }
    // Bytes of the reply read so far (all of the last reply once it is complete).
    std::size_t ReplyBytes() const { return FFramer.Size(); }
    bool Busy() const { return FBusy.load(); }
    bool Connected() const;

    // Destroys a session created with new; does nothing for a null pointer.
    static void Release(TKestrunTS3* Session) noexcept;

    // ---- Session core ---------------------------------------------------------------------
    virtual void Release();
    virtual std::u16string GetLastDataLine();
    // Sends one command line; with WaitForReply, returns when the reply is framed in Lines().
    // Throws EInvalidCommand for a text holding LF or CR, TNotConnectedError when the
    // connection is closed, TTimeoutError when the reply does not complete.
    virtual void SendCommand(const std::u16string& Command, bool WaitForReply = true,
                             bool AppendTerminator = true);
    virtual std::u16string Unescape(std::u16string_view Value);
    virtual std::u16string DecodeUtf8(std::u16string_view Raw);
    // " key=escaped value"; throws EInvalidCommand for a key that is not a property name.
    virtual std::u16string FormatParam(std::u16string_view Key, std::u16string_view Value);
    virtual std::u16string ExtractString(std::u16string_view Key, std::u16string_view Line);
    virtual std::u16string ReadString(std::u16string_view Key);
    virtual std::int64_t ExtractInt64(std::u16string_view Key, std::u16string_view Line);
    virtual std::int64_t ReadInt64(std::u16string_view Key);
    virtual std::uint64_t ExtractUInt64(std::u16string_view Key, std::u16string_view Line);
    virtual std::uint64_t ReadUInt64(std::u16string_view Key);
    virtual double ExtractFloat(std::u16string_view Key, std::u16string_view Line);
    virtual double ReadFloat(std::u16string_view Key);
    virtual void CheckError(TError& Err);
    virtual void CheckFtInitError(TFtInitError& Err);
    virtual void SetTimeout(std::int32_t Milliseconds);
    virtual void ParsePermList(bool BySid, TGenericPermListResponse& Response);
    virtual void ExecuteWith(std::u16string_view Command, std::u16string_view Key,
                             std::u16string_view Value);
    virtual void Execute(std::u16string_view Command, const StringArray& Keys,
                         const StringArray& Values);
    virtual void KeepAlive();
    virtual std::u16string Escape(std::u16string_view Value);
    virtual void Quit();

    // ---- Login --------------------------------------------------------------------------
    virtual void Login(std::u16string_view User, std::u16string_view Password);
    virtual void Logout();

    // ---- Instance information (to come) ------------------------------------------------

    // ---- Virtual server selection -------------------------------------------------------
    virtual void UseByServerID(std::int64_t ServerID, bool Virtual = false);
    virtual void UseByPort(std::uint16_t Port, bool Virtual = false);

    // ---- Virtual servers, server groups, snapshots, channels, channel groups (to come) ----

    // ---- Clients ------------------------------------------------------------------------
    virtual void ClientList(bool UID, bool Away, bool Voice, bool Times, bool Groups, bool Info,
                            bool Icon, bool Country, bool IP, bool Badges,
                            TClientListResponse& Response);
    virtual void ClientInfo(std::int64_t ClientID, TClientInfoResponse& Response);
    virtual void ClientFind(std::u16string_view Pattern, TClientFindResponse& Response);
    virtual void ClientEditSingle(std::int64_t ClientID, std::u16string_view Key,
                                  std::u16string_view Value);
    virtual void ClientEdit(std::int64_t ClientID, const StringArray& Keys,
                            const StringArray& Values);
    // ClientDBList to ClientGetNameFromDBID go here.
    virtual void ClientSetServerQueryLogin(std::u16string_view LoginName, std::u16string& Password);
    virtual void ClientUpdateSingle(std::u16string_view Key, std::u16string_view Value);
    virtual void ClientUpdate(const StringArray& Keys, const StringArray& Values);
    virtual void ClientMove(const Int64Array& ClientIDs, std::int64_t ChannelID,
                            std::u16string_view ChannelPassword = {});
    virtual void ClientMoveSingle(std::int64_t ClientID, std::int64_t ChannelID,
                                  std::u16string_view ChannelPassword = {});
    virtual void ClientKick(const Int64Array& ClientIDs, std::uint8_t ReasonID,
                            std::u16string_view ReasonMsg = {});
    virtual void ClientKickSingle(std::int64_t ClientID, std::uint8_t ReasonID,
                                  std::u16string_view ReasonMsg = {});
    virtual void ClientPoke(std::int64_t ClientID, std::u16string_view Message);

    // ---- Client and channel-client permissions (to come) ----------------------------------

    // ---- Permission queries -------------------------------------------------------------
    virtual TPermGetResponse PermGet(std::int64_t PermID);
    virtual TPermGetResponse PermGetBySid(std::u16string_view PermSID);

  protected:
    // Builds one command line: the command word, " key=value" pieces through FormatParam, and
    // literal flags.
    class TLine {
      public:
        TLine(TKestrunTS3& Session, std::u16string_view Word) : FSession(Session), FText(Word) {}
        TLine& Param(std::u16string_view Key, std::u16string_view Value) {
            FText += FSession.FormatParam(Key, Value);
            return *this;
        }
        TLine& Param(std::u16string_view Key, const std::u16string& Value) {
            return Param(Key, std::u16string_view(Value));
        }
        TLine& Param(std::u16string_view Key, const char16_t* Value) {
            return Param(Key, std::u16string_view(Value));
        }
        // Numbers in plain decimal; Booleans as "1" and "0".
        template <std::integral T>
        TLine& Param(std::u16string_view Key, T Value) {
            if constexpr (std::same_as<T, bool>)
                return Param(Key, Value ? u"1" : u"0");
            else
                return Param(Key, std::u16string_view(DecimalText(Value)));
        }
        // Left out entirely when Value is empty.
        TLine& Optional(std::u16string_view Key, std::u16string_view Value) {
            return Value.empty() ? *this : Param(Key, Value);
        }
        TLine& Flag(bool On, std::u16string_view Literal) {
            if (On) FText += Literal;
            return *this;
        }
        TLine& Raw(std::u16string_view Text) {
            FText += Text;
            return *this;
        }
        const std::u16string& Text() const { return FText; }

      private:
        TKestrunTS3& FSession;
        std::u16string FText;
    };

    TLine Line(std::u16string_view Word) { return TLine(*this, Word); }
    // Road of a command method: send, wait, check the error line.
    void Run(const TLine& Command);
    void Run(const std::u16string& Command);
    static std::u16string DecimalText(std::int64_t Value);
    static std::u16string DecimalText(std::uint64_t Value);
    template <std::integral T>
    static std::u16string DecimalText(T Value) {
        if constexpr (std::is_signed_v<T>)
            return DecimalText(static_cast<std::int64_t>(Value));
        else
            return DecimalText(static_cast<std::uint64_t>(Value));
    }

    // Fills the columns of a list reply from the last data line: splits the entries once, sizes
    // each bound column once, and finds every bound key of an entry in one pass over it.
    class TListFill {
      public:
        explicit TListFill(std::u16string_view DataLine) : FEntries(SplitEntries(DataLine)) {}
        std::size_t Count() const { return FEntries.size(); }
        TListFill& Column(std::u16string_view Key, Int64Array& Column);
        TListFill& Column(std::u16string_view Key, UInt64Array& Column);
        TListFill& Column(std::u16string_view Key, StringArray& Column);
        TListFill& Column(std::u16string_view Key, BooleanArray& Column);
        TListFill& Column(std::u16string_view Key, ByteArray& Column);
        TListFill& Column(std::u16string_view Key, DoubleArray& Column);
        // A column with a rule of its own: Size(n) once, then Fill(i, text) with the unescaped
        // value of Key in entry i (empty when the entry lacks the key).
        TListFill& Custom(std::u16string_view Key, std::function<void(std::size_t)> Size,
                          std::function<void(std::size_t, const std::u16string&)> Fill);
        void Fill();

      private:
        enum class TKind { Int64, UInt64, String, Boolean, Byte, Double, Custom };
        struct TBinding {
            TKind Kind;
            std::u16string_view Key;
            std::size_t KeyIndex;
            void* Target;
            std::function<void(std::size_t, const std::u16string&)> Fill;
        };
        TListFill& Bind(TKind Kind, std::u16string_view Key, void* Target);

        std::vector<std::u16string_view> FEntries;
        TKeySet FKeys;
        std::vector<TBinding> FBindings;
    };
    // The entries of the last data line (valid until the next command).
    TListFill ListFill() {
        return TListFill(FLines.size() < 2 ? std::u16string_view()
                                           : std::u16string_view(FLines[FLines.size() - 2]));
    }

  private:
    // Reads until one reply is complete; frames it into FLines.
    void ReadResponse();
    void ClaimSession();
    void CloseAfterFailure() noexcept;
    void ReleaseSpareStorage() noexcept;
    std::u16string FallbackPermissionName(std::int64_t PermID);

    std::unique_ptr<TTcpClient> FClient;
    TReplyFramer FFramer;
    std::vector<std::u16string> FLines;
    std::u16string FLastCommand;
    std::atomic<bool> FBusy{false};
    std::unique_ptr<TTrafficLog> FLog;
};

}  // namespace KestrunTS3A
