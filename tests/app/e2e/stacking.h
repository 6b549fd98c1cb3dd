#ifndef VX4_TESTS_APP_E2E_STACKING_H
#define VX4_TESTS_APP_E2E_STACKING_H

// What the X server shows, asked of the server itself on a connection of
// the test's own: where a top-level window's client lies on the screen, and
// which window is seen at a point (the topmost mapped child of the root
// window there, a window manager's frame included). And a window manager
// the test starts on its display (openbox), for cases that must hold under
// one as without one.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vx4test {

class XServer {
public:
    XServer() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) == 0) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        }
    }
    ~XServer() { xcb_disconnect(connection_); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool ok() const { return root_ != 0; }

    // Where the server shows the client of `widget`'s window, on the root
    // window; nullopt when it is not there.
    std::optional<QRect> shownRect(const QWidget &widget) const {
        if (!ok() || widget.windowHandle() == nullptr) {
            return std::nullopt;
        }
        const auto id = xcb_window_t(widget.winId());
        std::optional<QRect> rect;
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, id), nullptr);
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, id, root_, 0, 0), nullptr);
        if (geometry != nullptr && place != nullptr) {
            rect = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
        }
        std::free(geometry);
        std::free(place);
        return rect;
    }

    // Whether the window seen at the centre of `widget`'s window is that
    // window (or the frame a window manager put it in).
    bool seenAtItsCentre(const QWidget &widget) const {
        const std::optional<QRect> rect = shownRect(widget);
        if (!rect) {
            return false;
        }
        const xcb_window_t seen = topmostAt(rect->center());
        for (xcb_window_t w = xcb_window_t(widget.winId()); w != 0 && w != root_; w = parentOf(w)) {
            if (w == seen) {
                return true;
            }
        }
        return false;
    }

    // Whether a window manager runs on the display and has set up the
    // screen: it names itself on the root window and tells the work area
    // (last, once its start-up is done), from which the windows take their
    // available geometry.
    bool windowManagerRuns() const { return rootHas("_NET_SUPPORTING_WM_CHECK") && rootHas("_NET_WORKAREA"); }

private:
    xcb_atom_t atom(const char *name) const {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    bool rootHas(const char *property) const {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, atom(property), XCB_ATOM_ANY, 0, 1), nullptr);
        const bool has = reply != nullptr && xcb_get_property_value_length(reply) > 0;
        std::free(reply);
        return has;
    }

    // The children of `window`, the lowest first (the server's stacking order).
    std::vector<xcb_window_t> children(xcb_window_t window, xcb_window_t *parent = nullptr) const {
        std::vector<xcb_window_t> result;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (tree != nullptr) {
            const xcb_window_t *list = xcb_query_tree_children(tree);
            result.assign(list, list + xcb_query_tree_children_length(tree));
            if (parent != nullptr) {
                *parent = tree->parent;
            }
        }
        std::free(tree);
        return result;
    }

    xcb_window_t parentOf(xcb_window_t window) const {
        xcb_window_t parent = 0;
        (void)children(window, &parent);
        return parent;
    }

    xcb_window_t topmostAt(QPoint point) const {
        const std::vector<xcb_window_t> stack = children(root_);
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, *it), nullptr);
            const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                  attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
            std::free(attributes);
            if (!viewable) {
                continue;
            }
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, *it), nullptr);
            const bool there =
                geometry != nullptr && QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                                             geometry->height + 2 * geometry->border_width)
                                           .contains(point);
            std::free(geometry);
            if (there) {
                return *it;
            }
        }
        return 0;
    }

    xcb_connection_t *connection_;
    xcb_window_t root_ = 0;
};

// openbox on the test's display, from construction to destruction. A case
// that needs it fails, naming why, where it is not installed or does not
// start: like the X server, it is never taken as present when it is not.
class Openbox {
public:
    Openbox() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty()) {
            failure_ = "openbox not found: install the openbox package (scripts/install-deps.sh)";
            return;
        }
        process_.setProgram(program);
        process_.setArguments({QStringLiteral("--sm-disable")});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            failure_ = "openbox did not start: " + process_.errorString().toStdString();
            return;
        }
        XServer server;
        for (int k = 0; k < 200 && !running_; ++k) {
            running_ = server.windowManagerRuns();
            if (!running_) {
                QTest::qWait(25);
            }
        }
        if (!running_) {
            failure_ = "openbox did not take the screen within 5 s";
        }
    }
    ~Openbox() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    Openbox(const Openbox &) = delete;
    Openbox &operator=(const Openbox &) = delete;

    bool running() const { return running_; }
    // Why it does not run; empty while it does.
    const std::string &failure() const { return failure_; }

private:
    QProcess process_;
    bool running_ = false;
    std::string failure_;
};

} // namespace vx4test

#endif
