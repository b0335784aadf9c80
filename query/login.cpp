// Login and virtual server selection.
#include "query/session.h"

namespace KestrunTS3A {

void TKestrunTS3::Login(std::u16string_view User, std::u16string_view Password) {
    Run(Line(u"login").Param(u"client_login_name", User).Param(u"client_login_password", Password));
    FLoginContext = TLoginContext{std::u16string(User), std::u16string(Password)};
}

void TKestrunTS3::Logout() {
    Run(Line(u"logout"));
    // The server forgets the selection and the registrations with the login.
    FLoginContext.reset();
    FUseContext.reset();
    FNickname.reset();
    FRegistrations.clear();
}

void TKestrunTS3::UseByServerID(std::int64_t ServerID, bool Virtual) {
    Run(Line(u"use").Param(u"sid", ServerID).Flag(Virtual, u" -virtual"));
    FUseContext = TUseContext{false, ServerID, Virtual};
}

void TKestrunTS3::UseByPort(std::uint16_t Port, bool Virtual) {
    Run(Line(u"use").Param(u"port", Port).Flag(Virtual, u" -virtual"));
    FUseContext = TUseContext{true, Port, Virtual};
}

}  // namespace KestrunTS3A
