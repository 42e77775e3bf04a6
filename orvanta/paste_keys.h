#pragma once

class QKeyEvent;

namespace orvanta {

// True when the key pressed is the V key or the F7 key, told by the platform's
// code of the physical key and never by the character it types, so that
// Control+V pastes in a Cyrillic layout as well as in a Latin one. Defined per
// platform (paste_keys_windows.cpp, paste_keys_linux.cpp).
bool is_paste_key(const QKeyEvent& event);

}  // namespace orvanta
