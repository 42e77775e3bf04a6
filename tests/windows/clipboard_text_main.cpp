// Prints the clipboard's text as UTF-8. The package check reads a window's
// log pane through it (select all, copy): the pane is a widget of the
// program under test, which has no other way out to the test.

#include <windows.h>

#include <cstdio>
#include <string>

#include "core/platform/windows/windows_text.h"

int main()
{
    if (!OpenClipboard(nullptr)) {
        std::fputs("the clipboard cannot be opened\n", stderr);
        return 2;
    }
    std::string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data)); wide != nullptr) {
            text = orvanta::utf8_from_wide(wide);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return text.empty() ? 1 : 0;
}
