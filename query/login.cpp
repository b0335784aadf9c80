// Login and virtual server selection.
#include "query/session.h"

namespace KestrunTS3A {

void TKestrunTS3::Login(std::u16string_view User, std::u16string_view Password) {
    Run(Line(u"login").Param(u"client_login_name", User).Param(u"client_login_password", Password));
}

void TKestrunTS3::Logout() {
    Run(Line(u"logout"));
}

void TKestrunTS3::UseByServerID(std::int64_t ServerID, bool Virtual) {
    Run(Line(u"use").Param(u"sid", ServerID).Flag(Virtual, u" -virtual"));
}

void TKestrunTS3::UseByPort(std::uint16_t Port, bool Virtual) {
    Run(Line(u"use").Param(u"port", Port).Flag(Virtual, u" -virtual"));
}

}  // namespace KestrunTS3A
