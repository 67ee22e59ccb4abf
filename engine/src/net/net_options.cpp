/*
 * Holds one process-wide set of network options behind a mutex. Setters replace single fields, and
 * currentNetOptions returns a copy, so a request that has taken its copy is unaffected by later
 * changes.
 */
#include "net_options.h"

#include <mutex>

#include "vornaudio/engine.h"

namespace vornaudio {

namespace {
    std::mutex optionsMutex;
    // Guarded by optionsMutex.
    detail::NetOptions options { detail::kDefaultUserAgent, std::nullopt };
}

void setUserAgent(const std::string& agent)
{
    std::lock_guard lock(optionsMutex);
    options.userAgent = agent;
}

void setProxy(const std::optional<std::string>& proxy)
{
    // Parsed before locking, so the mutex covers only the assignment. An empty text clears the
    // proxy just as nullopt does.
    auto parsed = proxy ? detail::parseProxy(*proxy) : std::nullopt;
    std::lock_guard lock(optionsMutex);
    options.proxy = std::move(parsed);
}

namespace detail {

    std::optional<ProxySetting> parseProxy(const std::string& text)
    {
        if (text.empty())
            return std::nullopt;
        ProxySetting setting;
        auto at = text.rfind('@');
        if (at == std::string::npos) {
            setting.server = text;
        } else {
            setting.credentials = text.substr(0, at);
            setting.server = text.substr(at + 1);
        }
        // "user:pass@" leaves nothing after the "@", so it counts as no proxy.
        if (setting.server.empty())
            return std::nullopt;
        return setting;
    }

    NetOptions currentNetOptions()
    {
        std::lock_guard lock(optionsMutex);
        return options;
    }

} // namespace detail
} // namespace vornaudio
