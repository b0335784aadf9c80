// A user's program built against the installed library: escapes its argument, names the
// library's version, and catches the library's exception from a subclass of the session, so
// that the vtables and type information of the library are seen to be exported; the live view's
// header is installed beside the session's, and its code links.
#include <KestrunTS3A/live/live_view.h>
#include <KestrunTS3A/query/session.h>

#include <iostream>
#include <vector>

class TMySession : public KestrunTS3A::TKestrunTS3 {
  public:
    using TKestrunTS3::TKestrunTS3;
};

int main(int argc, char** argv) {
    const std::u16string Text = KestrunTS3A::Utf8ToUtf16(argc > 1 ? argv[1] : "");
    std::cout << KestrunTS3A::Utf16ToUtf8(KestrunTS3A::EscapeText(Text)) << " "
              << KestrunTS3A::Version << "\n";
    // The live view's code links: an event read as an operation on the picture.
    std::vector<KestrunTS3A::TLiveOp> Ops;
    KestrunTS3A::ReadLiveOps(KestrunTS3A::ParseEvent("notifyclientmoved ctid=2 reasonid=0 clid=5"),
                             Ops);
    if (Ops.size() != 1 || Ops[0].Parent != 2) return 1;
    try {
        // Nothing listens on port 1 of the loopback address: the connection is refused.
        TMySession Session(u"127.0.0.1", 1, false, 2000);
        std::cout << "connected\n";
    } catch (const KestrunTS3A::Exception& E) {
        std::cout << E.ClassName() << "\n";
    }
    return 0;
}
