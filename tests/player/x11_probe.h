// The X server's own view of the player's windows, read through the connection Qt has: for
// checks that must not trust the widget's idea of itself (mapped state, sizes, properties the
// window manager keeps).
#pragma once

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace vorn::test {

inline xcb_connection_t* x11()
{
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

inline xcb_atom_t x11Atom(const char* name)
{
    xcb_connection_t* c = x11();
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return atom;
}

// Mapped (viewable: the window and all its ancestors mapped) and its height.
struct X11State {
    bool viewable = false;
    int height = -1;
};
inline X11State x11State(QWidget* w)
{
    X11State s;
    xcb_connection_t* c = x11();
    const auto id = static_cast<xcb_window_t>(w->winId());
    if (auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr)) {
        s.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
    }
    if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr)) {
        s.height = g->height;
        free(g);
    }
    return s;
}

// The 32-bit values of a window property (atoms, cardinals); empty when it is not set.
inline std::vector<uint32_t> x11Property(xcb_window_t window, const char* name)
{
    std::vector<uint32_t> values;
    xcb_connection_t* c = x11();
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, x11Atom(name), XCB_ATOM_ANY, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

// The activation requests (_NET_ACTIVE_WINDOW messages to the root window) that programs send to
// the window manager, heard on a connection of the test's own to the server named by DISPLAY.
// Without focus-stealing prevention on a bare X server, the time stamp a request carries is what
// shows whether the user action that asked for it came through.
class ActivationRequests {
public:
    struct Request {
        uint32_t window;
        uint32_t time;
    };
    ActivationRequests()
        : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &mask);
        // The reply comes after the server has taken the selection: nothing sent later is missed.
        const char name[] = "_NET_ACTIVE_WINDOW";
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        activeWindow_ = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
    }
    ~ActivationRequests() { xcb_disconnect(c_); }
    ActivationRequests(const ActivationRequests&) = delete;
    ActivationRequests& operator=(const ActivationRequests&) = delete;

    bool connected() const { return activeWindow_ != XCB_ATOM_NONE; }
    // Every request heard so far.
    const std::vector<Request>& requests()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->type == activeWindow_ && m->format == 32)
                    requests_.push_back({ m->window, m->data.data32[1] });
            }
            free(e);
        }
        return requests_;
    }
    // Whether a request for window (any window: 0) carried time.
    bool heard(uint32_t window, uint32_t time)
    {
        for (const Request& r : requests()) {
            if ((window == 0 || r.window == window) && r.time == time)
                return true;
        }
        return false;
    }

private:
    xcb_connection_t* c_;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
    std::vector<Request> requests_;
};

} // namespace vorn::test
