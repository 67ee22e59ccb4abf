#include "window_hints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vorn {

namespace {
xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

std::vector<xcb_atom_t> readStates(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmState)
{
    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, netWmState, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        states.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return states;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

bool windowManagerRuns(xcb_connection_t* c)
{
    const xcb_atom_t check = internAtom(c, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootOf(c), check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool runs = reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4;
    free(reply);
    return runs;
}

// Adds or removes one _NET_WM_STATE atom. While the window is mapped and a window manager runs,
// the manager is asked (it owns the property then); otherwise the property is written directly.
void setNetWmState(QWidget* window, const char* stateName, bool on)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return;
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t netWmState = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t stateAtom = internAtom(c, stateName);
    if (netWmState == XCB_ATOM_NONE || stateAtom == XCB_ATOM_NONE)
        return;
    const bool mapped = window->isVisible();
    if (mapped) {
        xcb_client_message_event_t ev {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = netWmState;
        ev.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
        ev.data.data32[1] = stateAtom;
        ev.data.data32[2] = 0;
        ev.data.data32[3] = 1; // a normal application
        xcb_send_event(c, 0, rootOf(c),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&ev));
    }
    // The property itself is ours to write while the window is unmapped, and where no window
    // manager runs to keep it.
    if (!mapped || !windowManagerRuns(c)) {
        std::vector<xcb_atom_t> states = readStates(c, w, netWmState);
        const auto at = std::find(states.begin(), states.end(), stateAtom);
        if (on && at == states.end())
            states.push_back(stateAtom);
        else if (!on && at != states.end())
            states.erase(at);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState, XCB_ATOM_ATOM, 32,
            static_cast<uint32_t>(states.size()), states.data());
    }
    xcb_flush(c);
}

bool hasNetWmState(QWidget* window, const char* stateName)
{
    xcb_connection_t* c = x11Connection();
    if (!c || !window)
        return false;
    const xcb_atom_t netWmState = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t stateAtom = internAtom(c, stateName);
    const std::vector<xcb_atom_t> states
        = readStates(c, static_cast<xcb_window_t>(window->winId()), netWmState);
    return std::find(states.begin(), states.end(), stateAtom) != states.end();
}
} // namespace

bool x11InUse() { return x11Connection() != nullptr; }

void setSkipTaskbar(QWidget* window, bool skip)
{
    setNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR", skip);
}

QString launchActivationToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

quint32 startupIdTimestamp(const QString& startupId)
{
    const qsizetype at = startupId.lastIndexOf(QLatin1String("_TIME"));
    if (at < 0)
        return 0;
    bool ok = false;
    const qulonglong time = QStringView(startupId).mid(at + 5).toULongLong(&ok);
    return ok && time <= 0xFFFFFFFFull ? static_cast<quint32>(time) : 0;
}

void activateWithUserAction(QWidget* window, quint32 timestamp, const QString& activationToken)
{
    if (!window)
        return;
    xcb_connection_t* c = x11Connection();
    // Wayland: the compositor's proof of the user's action, which Qt uses (and clears) when it
    // activates the window. On X11 a token says nothing to Qt and would only be passed on to
    // the programs this one starts.
    if (!c && !activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    if (c && timestamp == 0)
        timestamp = startupIdTimestamp(activationToken);
    if (c && timestamp != 0) {
        const auto w = static_cast<xcb_window_t>(window->winId());
        // The window's latest user action is the key press, so focus-stealing prevention lets
        // it come to the front; then ask the window manager to activate it as of that time.
        const xcb_atom_t userTime = internAtom(c, "_NET_WM_USER_TIME");
        if (userTime != XCB_ATOM_NONE)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, userTime, XCB_ATOM_CARDINAL, 32, 1, &timestamp);
        const xcb_atom_t active = internAtom(c, "_NET_ACTIVE_WINDOW");
        if (active != XCB_ATOM_NONE && window->isVisible()) {
            xcb_client_message_event_t ev {};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = w;
            ev.type = active;
            ev.data.data32[0] = 1; // from an application
            ev.data.data32[1] = timestamp;
            ev.data.data32[2] = 0;
            xcb_send_event(c, 0, rootOf(c),
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&ev));
        }
        xcb_flush(c);
    }
    window->raise();
    window->activateWindow();
}

bool skipTaskbar(QWidget* window) { return hasNetWmState(window, "_NET_WM_STATE_SKIP_TASKBAR"); }

void setKeepAbove(QWidget* window, bool above)
{
    setNetWmState(window, "_NET_WM_STATE_ABOVE", above);
}

bool keepAbove(QWidget* window) { return hasNetWmState(window, "_NET_WM_STATE_ABOVE"); }

} // namespace vorn
