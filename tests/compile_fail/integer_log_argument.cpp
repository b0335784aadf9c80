// Must not compile: 3000 as the third argument would switch the traffic log on instead of
// setting a time-out.
#include "query/session.h"

int main() {
    KestrunTS3A::TKestrunTS3 S(u"127.0.0.1", 10011, 3000);
    return 0;
}
