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
    // An empty variable also gives length 0, so the error is cleared first: a stale
    // ERROR_ENVVAR_NOT_FOUND would make a set but empty knob look unset.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(name, buffer, 512);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    // From 512 up, the length is the size needed and the buffer holds no usable text, so a value
    // of 512 characters or more reads as empty.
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
    // unsigned long has 32 bits on Windows, so "80004005" fits and the cast turns it into a
    // negative, failing HRESULT.
    return static_cast<HRESULT>(value);
}

unsigned millisecondsKnob(const wchar_t* name, unsigned fallback)
{
    std::optional<std::wstring> text = knob(name);
    if (!text || text->empty())
        return fallback;
    wchar_t* end = nullptr;
    unsigned long value = std::wcstoul(text->c_str(), &end, 10);
    // The whole text must be a number: "250" gives 250, "250ms" the fallback.
    return end != nullptr && *end == L'\0' ? static_cast<unsigned>(value) : fallback;
}

std::optional<HRESULT> failureFor(const wchar_t* name, unsigned number)
{
    std::optional<std::wstring> text = knob(name);
    if (!text || text->empty())
        return std::nullopt;
    wchar_t* end = nullptr;
    auto result = static_cast<HRESULT>(std::wcstoul(text->c_str(), &end, 16));
    // No digits before the "@", as in "@2": no failure.
    if (end == nullptr || end == text->c_str())
        return std::nullopt;
    if (*end == L'\0')
        return result;
    if (*end != L'@')
        return std::nullopt;
    // The numbers of the failing ones.
    for (const wchar_t* at = end + 1; *at != L'\0';)
    {
        // With "80004005@1,3" and number 3, the first pass reads 1 and steps over the comma, the
        // second reads 3 and returns the HRESULT; number 2 reaches the end and succeeds.
        wchar_t* next = nullptr;
        unsigned long which = std::wcstoul(at, &next, 10);
        if (next == at)
            return std::nullopt;
        if (which == number)
            return result;
        at = *next == L',' ? next + 1 : next;
        if (*next != L',' && *next != L'\0')
            return std::nullopt;
    }
    return std::nullopt;
}

bool listKnobHas(const wchar_t* name, std::wstring_view item)
{
    std::optional<std::wstring> text = knob(name);
    if (!text)
        return false;
    std::wstring_view rest = *text;
    while (!rest.empty())
    {
        std::size_t comma = rest.find(L',');
        // Without a comma the count is npos and takes all that is left. Items match exactly,
        // spaces included.
        if (rest.substr(0, comma) == item)
            return true;
        if (comma == std::wstring_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

bool completesInline(std::wstring_view kind)
{
    return listKnobHas(L"ZKM_ENGINE_INLINE", kind);
}

wchar_t* coTaskCopy(std::wstring_view text)
{
    // One more for the terminator, since a view need not end in one. The caller frees the block
    // with CoTaskMemFree.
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
