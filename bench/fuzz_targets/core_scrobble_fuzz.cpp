// libFuzzer target: the scrobbler's readers of outside bytes, the queue file and the handshake
// and submission answers. A queue read must write back to lines that read the same again.
#include "scrobble_protocol.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vorn::scrobble;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QueueContent q = parseQueueFile(bytes);
    const QueueContent again = parseQueueFile(queueFileBytes(q.tracks));
    if (again.tracks != q.tracks || !again.badLines.isEmpty())
        std::abort();

    const HandshakeAnswer a = parseHandshakeAnswer(bytes);
    if (a.kind == HandshakeAnswer::Ok
        && (a.sessionId.size() != 32 || !isHttpUrl(a.nowPlayingUrl) || !isHttpUrl(a.submissionUrl)))
        std::abort();
    (void)parseSubmissionAnswer(bytes);
    (void)formEncode(bytes);
    return 0;
}
