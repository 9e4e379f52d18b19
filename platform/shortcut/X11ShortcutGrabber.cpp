/*
 * Grabs global keys on X11 through the xcb connection Qt already holds. grab first releases any
 * earlier grab of the name. It then finds every keycode that produces the combination's keysym and
 * grabs each one on the root window with the modifiers in all four lock variants, checking every
 * request for an access error. A native event filter passes key presses to handleKeyPress, which
 * matches keycode and significant modifiers against grabs_ and emits activated. grabs_ also tells
 * release exactly what to ungrab.
 */
#include "platform/shortcut/ShortcutGrabbers.h"
#include "platform/shortcut/X11KeyMapping.h"
#include "store/Log.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <vector>

namespace {

xcb_connection_t* x11Connection()
{
    // Null before the application exists or after it is gone, and also for an application not
    // running on X11.
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Only the first screen's root window is used.
    return screens.rem > 0 ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Every keycode that produces the keysym on the current keyboard mapping.
std::vector<xcb_keycode_t> keycodesFor(xcb_connection_t* connection, std::uint32_t keysym)
{
    std::vector<xcb_keycode_t> keycodes;
    struct SymbolsDeleter {
        void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
    };
    std::unique_ptr<xcb_key_symbols_t, SymbolsDeleter> symbols(xcb_key_symbols_alloc(connection));
    if (!symbols) return keycodes;
    // The returned array ends at XCB_NO_SYMBOL, is null when no keycode maps, and is freed with
    // free().
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> found(xcb_key_symbols_get_keycode(symbols.get(), keysym),
                                                               &std::free);
    for (xcb_keycode_t* code = found.get(); code && *code != XCB_NO_SYMBOL; ++code) keycodes.push_back(*code);
    return keycodes;
}

} // namespace

// Remembers what was grabbed, so release ungrabs the same keycodes and modifiers even if the
// keyboard mapping has changed since.
struct X11ShortcutGrabber::Grab {
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t modifiers = 0;
};

class X11ShortcutGrabber::EventFilter : public QAbstractNativeEventFilter {
public:
    explicit EventFilter(X11ShortcutGrabber& owner) : owner_(owner) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit of response_type marks events sent by another client; masking it off lets
        // those count as presses too.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return false;
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        // Returning true consumes the event, so Qt does not deliver it further.
        return owner_.handleKeyPress(press->detail, press->state);
    }

private:
    X11ShortcutGrabber& owner_;
};

X11ShortcutGrabber::X11ShortcutGrabber(QObject* parent)
    : ShortcutGrabber(parent), filter_(std::make_unique<EventFilter>(*this))
{
    // Without an application, no filter is installed and presses are never seen.
    if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(filter_.get());
}

X11ShortcutGrabber::~X11ShortcutGrabber()
{
    // After the application is gone its connection is closed and its grabs died with it.
    if (auto* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(filter_.get());
        while (!grabs_.empty()) release(grabs_.begin()->first);
    }
}

void X11ShortcutGrabber::release(const QString& name)
{
    const auto it = grabs_.find(name);
    if (it == grabs_.end()) return;
    if (xcb_connection_t* connection = x11Connection()) {
        const xcb_window_t root = rootWindow(connection);
        for (xcb_keycode_t keycode : it->second->keycodes)
            for (std::uint16_t lock : kX11LockVariants)
                xcb_ungrab_key(connection, keycode, root, std::uint16_t(it->second->modifiers | lock));
        xcb_flush(connection);
    }
    grabs_.erase(it);
}

ShortcutGrabResult X11ShortcutGrabber::grab(const QString& name, const QKeySequence& sequence)
{
    // Releasing first means a changed or cleared combination never leaves the old key grabbed.
    release(name);
    if (sequence.isEmpty()) return ShortcutGrabResult::grabbed;
    xcb_connection_t* connection = x11Connection();
    if (!connection) return ShortcutGrabResult::unavailable;
    // Only the first key of a multi-key sequence is grabbed.
    const auto combo = x11KeyCombo(sequence[0]);
    const auto keycodes = combo ? keycodesFor(connection, combo->keysym) : std::vector<xcb_keycode_t>{};
    // Covers both a key with no keysym and a keysym that no keycode produces.
    if (keycodes.empty()) {
        log("⚠️ Global shortcut", sequence.toString(QKeySequence::PortableText), "for", name,
            "has no key on this keyboard", kWayWithoutGlobalShortcut);
        return ShortcutGrabResult::unsupportedKey;
    }

    const xcb_window_t root = rootWindow(connection);
    std::vector<xcb_void_cookie_t> cookies;
    // Every keycode and lock variant is requested first and all are checked afterwards, e.g. two
    // keycodes give eight grab requests.
    for (xcb_keycode_t keycode : keycodes)
        for (std::uint16_t lock : kX11LockVariants)
            cookies.push_back(xcb_grab_key_checked(connection, 1, root, std::uint16_t(combo->modifiers | lock), keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool heldElsewhere = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie), &std::free);
        // An access error means another client already grabs that key with those modifiers; other
        // errors are ignored.
        if (error && error->error_code == XCB_ACCESS) heldElsewhere = true;
    }
    // Recorded even when the grab failed, so the release below also undoes the variants that
    // succeeded.
    grabs_[name] = std::make_unique<Grab>(Grab{keycodes, combo->modifiers});
    if (heldElsewhere) {
        release(name);
        log("⚠️ Global shortcut", sequence.toString(QKeySequence::PortableText), "for", name,
            "is already taken by another program", kWayWithoutGlobalShortcut);
        return ShortcutGrabResult::heldByAnotherProgram;
    }
    return ShortcutGrabResult::grabbed;
}

bool X11ShortcutGrabber::handleKeyPress(std::uint8_t keycode, std::uint16_t state)
{
    for (const auto& [name, grab] : grabs_) {
        // Lock bits are masked off the state, so Ctrl pressed with NumLock on still matches a Ctrl
        // grab.
        if ((state & kX11ShortcutModifierMask) != grab->modifiers) continue;
        for (xcb_keycode_t code : grab->keycodes) {
            if (code == keycode) {
                emit activated(name);
                return true;
            }
        }
    }
    // A press that matches no grab is passed on to Qt.
    return false;
}
