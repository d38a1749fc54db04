#pragma once

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace sevrin {

// One plain HTTP request as the hub's server took it in, before any handler
// sees it. The hub bounds its size; handlers only read it.
struct HttpRequest {
    std::string method;  // as sent: "GET", "POST", ...; a HEAD reaches the handler as "GET"
    std::string target;  // path and query as sent: "/api/v1/shots?limit=50"
    // Each header once (repeats joined with ", "), sorted by name without
    // regard to case: the order the server's parser keeps them in.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string peer;  // the client's address, for log lines

    // The first header of that name, whatever its case; empty when absent.
    std::string Header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < key.size() && same; ++i) {
                same = std::tolower(static_cast<unsigned char>(key[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) return value;
        }
        return {};
    }
};

// What a handler answers. The server adds the length; a HEAD request gets the
// headers of the GET without its body.
struct HttpResponse {
    int status = 404;
    std::string contentType;  // empty: no Content-Type header
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // more headers
};

}  // namespace sevrin
