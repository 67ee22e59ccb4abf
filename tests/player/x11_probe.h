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

} // namespace vorn::test
