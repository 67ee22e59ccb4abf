// Network options that hold for network channels opened later (any thread).
#pragma once

#include <optional>
#include <string>

namespace vornaudio::detail {

// The player sets its own title; the engine starts with the same text.
inline constexpr const char* kDefaultUserAgent = "Vorn Player v1.30";

struct ProxySetting {
    std::string server; // "server:port"
    std::string credentials; // "user:pass", empty when none
};

// "user:pass@server:port" or "server:port"; nullopt for an empty text. The credentials are the
// part before the last "@", so a password may itself contain "@".
std::optional<ProxySetting> parseProxy(const std::string& text);

struct NetOptions {
    std::string userAgent;
    std::optional<ProxySetting> proxy;
};
NetOptions currentNetOptions();

} // namespace vornaudio::detail
