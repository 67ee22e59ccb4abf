/*
 * Tries a short list of paths in order and keeps the entry points of the first library that has
 * both. They sit in a static, so later calls return them without searching, while a failed search
 * is not remembered and runs again at the next call.
 */
#include "remote_module_loader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>

namespace vorn {

namespace {

    constexpr const char* kModuleFile = "libvorn_remote.so";

    QStringList candidates()
    {
        QStringList list;
        // When set, the variable replaces the whole list: no other place is tried.
        if (const QByteArray only = qgetenv("VORN_REMOTE_MODULE"); !only.isEmpty())
            return { QString::fromLocal8Bit(only) };
        if (QCoreApplication::instance())
            list << QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kModuleFile);
#ifdef VORN_REMOTE_MODULE_PATH
        list << QStringLiteral(VORN_REMOTE_MODULE_PATH);
#endif
        return list;
    }

    bool loaded = false;

} // namespace

const RemoteModule* loadRemoteModule(QString* error)
{
    static RemoteModule module;
    if (module.createServer)
        return &module;
    // Stays as it is when no candidate exists; otherwise the last file that failed gives the
    // reason.
    QString failure = QStringLiteral("%1 not found").arg(QLatin1String(kModuleFile));
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a
        // later call.
        void* library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* text = ::dlerror();
            failure = text ? QString::fromLocal8Bit(text) : path;
            continue;
        }
        auto create = reinterpret_cast<VornRemoteCreate>(::dlsym(library, VORN_REMOTE_CREATE));
        auto qr = reinterpret_cast<VornRemoteQr>(::dlsym(library, VORN_REMOTE_QR));
        if (!create || !qr) {
            failure = path + QStringLiteral(": entry points missing");
            continue;
        }
        module.createServer = create;
        module.qrCode = qr;
        loaded = true;
        return &module;
    }
    if (error)
        *error = failure;
    return nullptr;
}

bool remoteModuleLoaded() { return loaded; }

} // namespace vorn
