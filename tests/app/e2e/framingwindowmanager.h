/*
 * Takes over the map and configure requests of the root window's children and answers them by its
 * own layout. The constructor claims that right and starts the thread only if it succeeds, so a
 * test should check running() first. From then on run() passes each event to handle(): a first map
 * request makes manage() create the frame and a record in clients_, and later requests change that
 * record's normal rectangle or maximized flag. layout() derives the places of both windows from
 * the record. framed() reads the same records from the test's thread, under the mutex.
 */
#ifndef VX4_TESTS_APP_E2E_FRAMINGWINDOWMANAGER_H
#define VX4_TESTS_APP_E2E_FRAMINGWINDOWMANAGER_H

// A small reparenting window manager for window tests on a private X server,
// which has none: it puts every top-level window it is asked to map into a
// frame with the given margins (a title bar on top), as a desktop's window
// manager does, honours the window's gravity for the positions it is asked
// for, and maximises and restores on request (_NET_WM_STATE), restoring the
// geometry the window had before. Windows keep the place they ask for: it
// does not push them onto the screen.
//
// Runs on a connection and a thread of its own from construction to
// destruction; the destructor stops the thread and closes the connection,
// which hands the windows back to the root window.
#include <xcb/xcb.h>

#include <QMargins>
#include <QRect>
#include <QWindow>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace vx4test {

// Once the thread runs, it alone uses the connection until the destructor has joined it; other
// threads read just running_ and, under the mutex, clients_.
class FramingWindowManager {
public:
    // When the connection fails or the root window is already taken, the constructor returns
    // early: running() stays false and no thread exists.
    explicit FramingWindowManager(QMargins frame) : frame_(frame) {
        // A null display name makes xcb use the DISPLAY environment variable.
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) {
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        visual_ = screen->root_visual;
        grey_ = screen->white_pixel;
        screenRect_ = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
        // Redirect turns map and configure requests of the root's children into events for this
        // connection instead of carrying them out. The X server grants it to one client at a time,
        // and the checked request brings a refusal back here.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t *error = xcb_request_check(
            connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
        if (error != nullptr) {
            std::free(error); // another window manager runs
            return;
        }
        netWmState_ = atom("_NET_WM_STATE");
        maximizedVert_ = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        maximizedHorz_ = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        frameExtents_ = atom("_NET_FRAME_EXTENTS");
        normalHints_ = XCB_ATOM_WM_NORMAL_HINTS;
        // Set before the thread starts and not changed afterwards, so it needs no lock.
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }

    // The loop sees stop_ after its poll of at most 20 ms. The join must come before the
    // disconnect, since the thread uses the connection to the end.
    ~FramingWindowManager() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        xcb_disconnect(connection_);
    }

    FramingWindowManager(const FramingWindowManager &) = delete;
    FramingWindowManager &operator=(const FramingWindowManager &) = delete;

    bool running() const { return running_; }

    // The frame of the client window `client` as the screen shows it, and
    // whether it is maximised; nullopt while it is not framed.
    struct Framed_t {
        QRect frame;
        bool maximized;
    };
    // Computed from the record without asking the server, and returned as a copy, so the caller
    // keeps no reference into the map once the lock is released.
    std::optional<Framed_t> framed(WId client) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = clients_.find(xcb_window_t(client));
        if (found == clients_.end()) {
            return std::nullopt;
        }
        return Framed_t{frameRect(found->second), found->second.maximized};
    }

private:
    struct Client_t {
        xcb_window_t frame = 0;
        // Kept up to date while maximised too; restoring just means using it again.
        QRect normal; // the client's own geometry, in root coordinates, when not maximised
        bool maximized = false;
    };

    // The 0 (only_if_exists) makes the server create an atom that does not exist yet. A failed
    // reply gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    // Whether a position the window asks for is that of its client (static
    // gravity) rather than of its frame's top left corner.
    bool staticGravity(xcb_window_t window) {
        // Reads the 18 words of WM_NORMAL_HINTS: the flags are in word 0 and the gravity in word
        // 17. A missing property, or one shorter than 18 x 4 = 72 bytes, counts as not static.
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, normalHints_, XCB_ATOM_ANY, 0, 18), nullptr);
        bool result = false;
        if (reply != nullptr && xcb_get_property_value_length(reply) >= int(18 * sizeof(uint32_t))) {
            const auto *hints = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            constexpr uint32_t gravityGiven = 1u << 9;
            constexpr uint32_t staticGravityValue = 10;
            result = (hints[0] & gravityGiven) != 0 && hints[17] == staticGravityValue;
        }
        std::free(reply);
        return result;
    }

    // Empty when the property is absent or the window is gone. The length comes in bytes: two
    // atoms are 8 / 4 = 2 entries.
    std::vector<xcb_atom_t> states(xcb_window_t window) {
        std::vector<xcb_atom_t> result;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, netWmState_, XCB_ATOM_ATOM, 0, 32), nullptr);
        if (reply != nullptr) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            result.assign(atoms, atoms + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
        }
        std::free(reply);
        return result;
    }

    void run() {
        const int fd = xcb_get_file_descriptor(connection_);
        while (!stop_ && xcb_connection_has_error(connection_) == 0) {
            pollfd wait{fd, POLLIN, 0};
            // The result is not needed: xcb may have read events into its own queue while waiting
            // for a reply, where poll cannot see them, so the queue is emptied after a timeout as
            // well.
            poll(&wait, 1, 20);
            // Taken after the wait, so framed() is not held up while nothing happens, and held for
            // the whole batch, so it sees no half-handled event.
            std::lock_guard<std::mutex> lock(mutex_);
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
                handle(event);
                std::free(event);
            }
            // Sends the requests that the handlers have just buffered; without it they could sit
            // in xcb's buffer until a later round trip.
            xcb_flush(connection_);
        }
    }

    void handle(const xcb_generic_event_t *event) {
        // The top bit marks events made with SendEvent, as client messages are; left in place, it
        // would keep them from matching their case.
        switch (event->response_type & 0x7f) {
        case XCB_MAP_REQUEST: {
            const auto *map = reinterpret_cast<const xcb_map_request_event_t *>(event);
            if (clients_.count(map->window) == 0) {
                manage(map->window);
            }
            // Looked up again because manage() adds no record when the window's geometry cannot be
            // read. The client is mapped before its frame, so the frame appears with its content.
            const auto found = clients_.find(map->window);
            if (found != clients_.end()) {
                xcb_map_window(connection_, map->window);
                xcb_map_window(connection_, found->second.frame);
            }
            break;
        }
        case XCB_CONFIGURE_REQUEST:
            configure(reinterpret_cast<const xcb_configure_request_event_t *>(event));
            break;
        case XCB_UNMAP_NOTIFY: {
            const auto *unmap = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
            const auto found = clients_.find(unmap->window);
            // Only an unmap reported on the frame counts. One reported on the root, such as the
            // synthetic event a withdrawing client sends there, is passed over.
            if (found != clients_.end() && unmap->event == found->second.frame) {
                // Withdrawn: back to the root window where it was.
                const QRect client = clientRect(found->second);
                // Must come before the frame is destroyed, as the server destroys a window's
                // children with it.
                xcb_reparent_window(connection_, unmap->window, root_, int16_t(client.x()), int16_t(client.y()));
                xcb_change_save_set(connection_, XCB_SET_MODE_DELETE, unmap->window);
                xcb_destroy_window(connection_, found->second.frame);
                clients_.erase(found);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *destroy = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
            // Keyed by client, so the notification about a destroyed frame finds nothing here.
            const auto found = clients_.find(destroy->window);
            if (found != clients_.end()) {
                xcb_destroy_window(connection_, found->second.frame);
                clients_.erase(found);
            }
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            const auto found = clients_.find(message->window);
            if (message->type != netWmState_ || found == clients_.end()) {
                break;
            }
            // 0 removes the state, 1 adds it and 2 toggles it: a toggle on a maximised window
            // gives false. A message carries up to two states, and either direction alone is
            // treated as both.
            const uint32_t action = message->data.data32[0];
            const bool aboutMaximized =
                message->data.data32[1] == maximizedVert_ || message->data.data32[1] == maximizedHorz_ ||
                message->data.data32[2] == maximizedVert_ || message->data.data32[2] == maximizedHorz_;
            if (aboutMaximized) {
                found->second.maximized = action == 1 || (action == 2 && !found->second.maximized);
                publishState(message->window, found->second);
                layout(message->window, found->second);
            }
            break;
        }
        default:
            break;
        }
    }

    // Frames a window and records it. If its geometry cannot be read, it returns without a record
    // and the map request goes no further.
    void manage(xcb_window_t window) {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (geometry == nullptr) {
            return;
        }
        Client_t client;
        client.normal = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        std::free(geometry);
        // Without static gravity the window asked for its frame's corner. With margins of 4 on the
        // left and 24 on top, a request for (100, 50) puts the client at (104, 74) and the frame
        // at (100, 50).
        if (!staticGravity(window)) {
            client.normal.translate(frame_.left(), frame_.top());
        }
        // A window may carry the state before it is first mapped; normal still keeps the geometry
        // it asked for, ready for a restore.
        for (xcb_atom_t state : states(window)) {
            client.maximized = client.maximized || state == maximizedVert_ || state == maximizedHorz_;
        }
        client.frame = xcb_generate_id(connection_);
        const QRect frame = frameRect(client);
        // Once reparented, the client's requests go to its new parent, so the frame needs the same
        // mask as the root. The values must stand in the order of their mask bits: background
        // pixel, then event mask.
        const uint32_t values[] = {grey_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, client.frame, root_, int16_t(frame.x()),
                          int16_t(frame.y()), uint16_t(frame.width()), uint16_t(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        // With the window in the save set, the server moves it back to the root when this
        // connection closes, instead of destroying it with the frame.
        xcb_change_save_set(connection_, XCB_SET_MODE_INSERT, window);
        xcb_reparent_window(connection_, window, client.frame, int16_t(frame_.left()), int16_t(frame_.top()));
        // The property's order is left, right, top, bottom, which differs from that of QMargins'
        // constructor.
        const uint32_t extents[] = {uint32_t(frame_.left()), uint32_t(frame_.right()), uint32_t(frame_.top()),
                                    uint32_t(frame_.bottom())};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, frameExtents_, XCB_ATOM_CARDINAL, 32, 4,
                            extents);
        clients_[window] = client;
        layout(window, client);
    }

    void configure(const xcb_configure_request_event_t *request) {
        const auto found = clients_.find(request->window);
        if (found == clients_.end()) {
            // Not framed (yet): as asked.
            std::vector<uint32_t> values;
            // Listed in ascending order of their bits, because the server expects just the values
            // whose bits are set, packed in that order: a mask of x and width sends {x, width}.
            const uint16_t fields[] = {XCB_CONFIG_WINDOW_X,
                                       XCB_CONFIG_WINDOW_Y,
                                       XCB_CONFIG_WINDOW_WIDTH,
                                       XCB_CONFIG_WINDOW_HEIGHT,
                                       XCB_CONFIG_WINDOW_BORDER_WIDTH,
                                       XCB_CONFIG_WINDOW_SIBLING,
                                       XCB_CONFIG_WINDOW_STACK_MODE};
            // The step through int32_t extends the sign, so a negative position survives as 32
            // bits.
            const uint32_t given[] = {uint32_t(int32_t(request->x)),
                                      uint32_t(int32_t(request->y)),
                                      request->width,
                                      request->height,
                                      request->border_width,
                                      request->sibling,
                                      request->stack_mode};
            for (size_t k = 0; k < sizeof(fields) / sizeof(fields[0]); ++k) {
                if ((request->value_mask & fields[k]) != 0) {
                    values.push_back(given[k]);
                }
            }
            xcb_configure_window(connection_, request->window, request->value_mask, values.data());
            return;
        }
        Client_t &client = found->second;
        const bool clientPosition = staticGravity(request->window);
        // Changed even while the window is maximised: layout() then keeps it filling the screen,
        // and the new geometry shows after a restore. Border and stacking requests are not
        // followed for framed windows.
        QRect &normal = client.normal;
        if ((request->value_mask & XCB_CONFIG_WINDOW_X) != 0) {
            // moveLeft() and moveTop() shift the rectangle and keep its size, which setLeft() and
            // setTop() would change.
            normal.moveLeft(request->x + (clientPosition ? 0 : frame_.left()));
        }
        if ((request->value_mask & XCB_CONFIG_WINDOW_Y) != 0) {
            normal.moveTop(request->y + (clientPosition ? 0 : frame_.top()));
        }
        if ((request->value_mask & XCB_CONFIG_WINDOW_WIDTH) != 0) {
            normal.setWidth(request->width);
        }
        if ((request->value_mask & XCB_CONFIG_WINDOW_HEIGHT) != 0) {
            normal.setHeight(request->height);
        }
        layout(request->window, client);
    }

    // Maximised, the client gets the screen less the margins, so the frame fills the screen
    // exactly: on 1280x800 with margins of 4 and 24 on top, the client is 1272x772 at (4, 24).
    QRect clientRect(const Client_t &client) const {
        return client.maximized ? screenRect_.marginsRemoved(frame_) : client.normal;
    }

    QRect frameRect(const Client_t &client) const { return clientRect(client).marginsAdded(frame_); }

    // Rewrites the property with both maximised atoms or neither, and carries over the other
    // states found on the window.
    void publishState(xcb_window_t window, const Client_t &client) {
        std::vector<xcb_atom_t> kept;
        for (xcb_atom_t state : states(window)) {
            if (state != maximizedVert_ && state != maximizedHorz_) {
                kept.push_back(state);
            }
        }
        if (client.maximized) {
            kept.push_back(maximizedVert_);
            kept.push_back(maximizedHorz_);
        }
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, netWmState_, XCB_ATOM_ATOM, 32,
                            uint32_t(kept.size()), kept.data());
    }

    // Puts the frame and the client where the client's state says, and tells
    // the client its place on the root window.
    void layout(xcb_window_t window, const Client_t &client) {
        const QRect frame = frameRect(client);
        const QRect inner = clientRect(client);
        const uint32_t frameValues[] = {uint32_t(int32_t(frame.x())), uint32_t(int32_t(frame.y())),
                                        uint32_t(frame.width()), uint32_t(frame.height())};
        xcb_configure_window(connection_, client.frame,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             frameValues);
        // Relative to the frame, the client's position is the left and top margin wherever the
        // frame stands; its border is set to 0.
        const uint32_t clientValues[] = {uint32_t(frame_.left()), uint32_t(frame_.top()), uint32_t(inner.width()),
                                         uint32_t(inner.height()), 0};
        xcb_configure_window(connection_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                             clientValues);
        xcb_configure_notify_event_t notify;
        std::memset(&notify, 0, sizeof(notify));
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = window;
        notify.window = window;
        notify.above_sibling = XCB_WINDOW_NONE;
        // Root coordinates: the server's own notification gives the position inside the frame,
        // from which the client could not tell where it is on the screen.
        notify.x = int16_t(inner.x());
        notify.y = int16_t(inner.y());
        notify.width = uint16_t(inner.width());
        notify.height = uint16_t(inner.height());
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&notify));
    }

    QMargins frame_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_visualid_t visual_ = 0;
    uint32_t grey_ = 0;
    QRect screenRect_;
    xcb_atom_t netWmState_ = 0;
    xcb_atom_t maximizedVert_ = 0;
    xcb_atom_t maximizedHorz_ = 0;
    xcb_atom_t frameExtents_ = 0;
    xcb_atom_t normalHints_ = 0;
    // Mutable so that framed(), which is const, can lock it.
    mutable std::mutex mutex_;
    std::map<xcb_window_t, Client_t> clients_; // by client window, under the mutex
    // Atomic because the destroying thread writes it while the loop reads it without the mutex.
    std::atomic<bool> stop_{false};
    bool running_ = false;
    std::thread thread_;
};

} // namespace vx4test

#endif
