// A trivial X client for the check of the Xvfb runner (xvfb_runs_test.sh):
// connects to $DISPLAY, writes its own value to a property of the root
// window and prints the display and the process id of the server it
// reached. With a barrier file it keeps the connection until that file
// exists and then reads the property back: a server shared with another
// probe would hold that probe's value by then.
// Usage: vexa4_display_probe VALUE [BARRIER_FILE]
#include <xcb/xcb.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr const char *propertyName = "VEXA4_DISPLAY_PROBE";
// How long the probe waits for its barrier before it gives up.
constexpr int barrierWaitMs = 120000;

int fail(const char *what) {
    const char *display = std::getenv("DISPLAY");
    std::fprintf(stderr, "displayprobe: %s (DISPLAY=%s)\n", what, display != nullptr ? display : "");
    return 1;
}

// The value of the probe's property on `root` ("" when it has none).
std::string readValue(xcb_connection_t *connection, xcb_window_t root, xcb_atom_t property) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, property, XCB_ATOM_STRING, 0, 256), nullptr);
    if (reply == nullptr) {
        return std::string();
    }
    const std::string value(static_cast<const char *>(xcb_get_property_value(reply)),
                            size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vexa4_display_probe VALUE [BARRIER_FILE]\n");
        return 2;
    }
    const std::string value = argv[1];
    const char *barrier = argc > 2 ? argv[2] : nullptr;

    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return fail("could not connect to the display");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(propertyName)), propertyName), nullptr);
    if (atom == nullptr) {
        xcb_disconnect(connection);
        return fail("could not name the property");
    }
    const xcb_atom_t property = atom->atom;
    std::free(atom);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_STRING, 8, uint32_t(value.size()),
                        value.data());

    ucred server{};
    socklen_t length = sizeof(server);
    if (getsockopt(xcb_get_file_descriptor(connection), SOL_SOCKET, SO_PEERCRED, &server, &length) != 0) {
        server.pid = 0;
    }
    if (readValue(connection, root, property) != value) {
        xcb_disconnect(connection);
        return fail("the root window does not hold the value just written");
    }
    const char *display = std::getenv("DISPLAY");
    std::printf("display %s server %d\n", display != nullptr ? display : "", int(server.pid));
    std::fflush(stdout);

    if (barrier != nullptr) {
        int waited = 0;
        for (; access(barrier, F_OK) != 0 && waited < barrierWaitMs; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (waited >= barrierWaitMs) {
            xcb_disconnect(connection);
            return fail("the barrier did not come");
        }
        const std::string held = readValue(connection, root, property);
        if (held != value) {
            xcb_disconnect(connection);
            std::fprintf(stderr, "displayprobe: %s found %s on its root window: the server is shared\n", value.c_str(),
                         held.c_str());
            return 1;
        }
    }
    xcb_disconnect(connection);
    return 0;
}
