// The engine's log sink.
#include "log.h"

#include <mutex>

#include "vornaudio/engine.h"

namespace vornaudio {
namespace detail {
namespace {

    struct LogState {
        std::mutex mutex; // held while the sink runs, so that a replaced sink is never called after
        LogSink sink;
    };

    LogState& logState()
    {
        // Never destroyed: threads left running at exit may still log.
        static LogState* state = new LogState;
        return *state;
    }

} // namespace

void log(const std::string& line)
{
    auto& s = logState();
    std::lock_guard lock(s.mutex);
    if (s.sink)
        s.sink(line);
}

} // namespace detail

void setLogSink(LogSink sink)
{
    auto& s = detail::logState();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

} // namespace vornaudio
