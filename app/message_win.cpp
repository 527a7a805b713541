// Notices as native message boxes. MessageBoxW comes from the system folder's user32 at every call, so
// no user32.dll planted beside the executable or in the current directory is ever used.
#include <windows.h>

#include "app/notices.hpp"
#include "app/settings.hpp"
#include "platform/win32/library.hpp"
#include "platform/win32/wide.hpp"

namespace zkm
{

bool message(std::string_view text, NoticeKind kind)
{
    std::optional<std::wstring> caption = win32::toWide(settings::kProductName);
    // A text with a NUL cannot be converted: the box then shows an empty message.
    std::optional<std::wstring> body = win32::toWide(text);
    UINT style = kind == NoticeKind::Question ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION;

    win32::UniqueModule user32 = win32::loadSystemLibrary(L"user32.dll");
    if (!user32)
        return false;
    auto* messageBox = win32::procAddress<decltype(MessageBoxW)>(user32.get(), "MessageBoxW");
    if (messageBox == nullptr)
        return false;
    int answer = messageBox(nullptr, body ? body->c_str() : nullptr, caption->c_str(), style);
    return answer == IDYES;
}

} // namespace zkm
