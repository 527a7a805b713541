/*
 * Asks FormatMessageW for an error code's text in up to two languages and converts the first
 * answer to UTF-8.
 */
#include <windows.h>

#include "platform/win32/system_error.hpp"
#include "platform/win32/wide.hpp"

namespace zkm::win32
{
namespace
{

bool formatIn(DWORD code, DWORD language, std::wstring& text)
{
    wchar_t* buffer = nullptr;
    // Without FORMAT_MESSAGE_IGNORE_INSERTS, a message with placeholders such as %1 would need
    // arguments, and none are passed.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // The system allocates the text and stores its address in buffer, hence the cast; LocalFree
    // must release it.
    DWORD length =
        FormatMessageW(flags, nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr)
        return false;
    text.assign(buffer, length);
    LocalFree(buffer);
    return true;
}

} // namespace

std::string systemMessage(DWORD code)
{
    std::wstring text;
    if (!formatIn(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text) && !formatIn(code, 0, text))
        return "winapi error #" + std::to_string(code);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return fromWide(text);
}

} // namespace zkm::win32
