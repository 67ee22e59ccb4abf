// The entry points of libvorn_remote.so (see remote_module.h).
#include "player/remote/remote_module.h"
#include "player/remote/server/remote_http_server.h"

#include <qrencode.h>

extern "C" {

__attribute__((visibility("default"))) vorn::RemoteServer* vornRemoteCreateServer(vorn::RemoteHost* host)
{
    return new vorn::remote::RemoteHttpServer(host);
}

__attribute__((visibility("default"))) void vornRemoteQrCode(const QByteArray* text, vorn::QrCode* out)
{
    *out = {};
    // Medium error correction: a phone reads it from a screen at an angle.
    QRcode* code = QRcode_encodeString8bit(text->constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return;
    out->width = code->width;
    out->modules.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < out->modules.size(); ++i)
        out->modules[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
}

} // extern "C"
