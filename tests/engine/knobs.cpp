// The stand-in engine's test knobs and the text conversions of its objects.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <objbase.h>

#include "platform/win32/wide.hpp"
#include "tests/engine/engine.hpp"

namespace zkm::engine
{

std::optional<std::wstring> knob(const wchar_t* name)
{
    wchar_t buffer[512];
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name, buffer, 512);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    return std::wstring(buffer, length < 512 ? length : 0);
}

std::optional<HRESULT> hresultKnob(const wchar_t* name)
{
    std::optional<std::wstring> text = knob(name);
    if (!text || text->empty())
        return std::nullopt;
    wchar_t* end = nullptr;
    unsigned long value = std::wcstoul(text->c_str(), &end, 16);
    if (end == nullptr || *end != L'\0')
        return std::nullopt;
    return static_cast<HRESULT>(value);
}

wchar_t* coTaskCopy(std::wstring_view text)
{
    std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (copy != nullptr)
    {
        std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
        copy[text.size()] = L'\0';
    }
    return copy;
}

std::string utf8(const wchar_t* text)
{
    return text == nullptr ? std::string() : win32::fromWide(text);
}

std::wstring wide(const std::string& utf8Text)
{
    return win32::toWide(utf8Text).value_or(std::wstring());
}

} // namespace zkm::engine
