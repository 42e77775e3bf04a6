#include "orvanta/paste_keys.h"

#include <QKeyEvent>

namespace orvanta {

namespace {

// Windows virtual-key codes: VK 'V' (the same in every layout) and VK_F7.
constexpr quint32 virtual_key_v = 86;
constexpr quint32 virtual_key_f7 = 118;

}  // namespace

bool is_paste_key(const QKeyEvent& event)
{
    const quint32 code = event.nativeVirtualKey();
    return code == virtual_key_v || code == virtual_key_f7;
}

}  // namespace orvanta
