/*
 * Runs a table of URLs through FrpUrl::Parse and compares the normalised text of those it takes
 * and the exact reason for those it refuses. Parse returns whether it took the text and fills one
 * of two output arguments, the URL or the reason. FrpUrl::Shown, tried last, gives the form for
 * log lines, even for text that Parse refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/FrpUrl.h"

namespace sevrin {
namespace {

// Which hub URLs the bridge dials, and in what form every line names them;
// the rest with the words its one line gives.
TEST(FrpUrlTest, TakesWebSocketUrlsAndSaysWhatIsWrongWithTheRest) {
    struct Case {
        std::string text;
        std::string dialled;  // empty: refused
        std::string reason;
    };
    // Accepted text is normalised: the scheme goes to lower case, a missing port becomes 80, and a
    // missing path becomes /frp, placed before any query. A lone slash already counts as a path,
    // so such a URL gains only the port.
    const Case cases[] = {
        {"ws://192.168.1.20:5880/frp", "ws://192.168.1.20:5880/frp", ""},
        {"WS://hub.local:5880/frp?bay=3", "ws://hub.local:5880/frp?bay=3", ""},
        {"ws://hub.local:5880", "ws://hub.local:5880/frp", ""},           // no path: the protocol's
        {"ws://hub.local:5880?bay=3", "ws://hub.local:5880/frp?bay=3", ""},
        {"ws://hub.local/", "ws://hub.local:80/", ""},                    // a path is kept as written
        {"ws://[::1]:5880/frp", "ws://[::1]:5880/frp", ""},
        {"wss://hub.local:5880/frp", "",
         "is a secure WebSocket URL (wss://), which the bridge does not dial: use ws://"},
        {"http://hub.local:5880/frp", "", "is not a ws:// URL (ws://HOST:PORT/frp)"},
        {"hub.local:5880", "", "is not a ws:// URL (ws://HOST:PORT/frp)"},
        {"ws://hub.local:99999/frp", "", "has a port that is not 1-65535"},
        {"ws://hub.local:/frp", "", "has a port that is not 1-65535"},
        {"ws://hub.local:58x0/frp", "", "has a port that is not 1-65535"},
        {"ws://:5880/frp", "", "has no host"},
        {"ws:///frp", "", "has no host"},
        {"ws://hub local/frp", "", "is not a URL (it holds a space or a control character)"},
        {"ws://user:pw@hub:5880/frp", "", "holds a user name or password, which FRP hubs do not take"},
        {"ws://hub:5880/frp#top", "", "has a fragment (#...), which WebSocket URLs cannot have"},
        {"ws://hub_$:5880/frp", "", "has a host that is no name or address"},
        {"ws://[zz::1]:5880/frp", "", "has a bracketed host that is no IPv6 address"},
        {"", "", "is not a ws:// URL (ws://HOST:PORT/frp)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FrpUrl url;
        // A marker: a refusal must leave url as it was, so that a caller's earlier value survives.
        url.host = "untouched";
        std::string reason;
        const bool taken = FrpUrl::Parse(c.text, url, reason);
        EXPECT_EQ(taken, !c.dialled.empty());
        if (taken) {
            EXPECT_EQ(url.Text(), c.dialled);
        } else {
            EXPECT_EQ(reason, c.reason);
            EXPECT_EQ(url.host, "untouched");
        }
    }
    // A password never reaches a line.
    EXPECT_EQ(FrpUrl::Shown("ws://user:pw@hub:5880/frp"), "ws://(hidden)@hub:5880/frp");
    // This @ stands in the path, after the slash that ends the host part, so nothing is hidden.
    EXPECT_EQ(FrpUrl::Shown("ws://hub:5880/a@b"), "ws://hub:5880/a@b");
}

}  // namespace
}  // namespace sevrin
