#include "orvanta/paste_keys.h"

#include <QKeyEvent>

namespace orvanta {

namespace {

// On X11 the native virtual key is the keysym, which follows the layout (V
// arrives as 118 with a US layout and as 1741, Cyrillic "м", with a Russian
// one). The native scan code is the X keycode of the physical key, the same in
// every layout: 55 for V and 73 for F7 (evdev code + 8; Wayland reports the
// same xkb keycodes). These are the counterparts of Windows' 86 and 118.
constexpr quint32 keycode_v = 55;
constexpr quint32 keycode_f7 = 73;

}  // namespace

bool is_paste_key(const QKeyEvent& event)
{
    const quint32 code = event.nativeScanCode();
    return code == keycode_v || code == keycode_f7;
}

}  // namespace orvanta
