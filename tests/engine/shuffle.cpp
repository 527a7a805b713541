// The shuffled run: with ZKM_ENGINE_SHUFFLE_SEED set, every delay the engine is free to choose (how long
// a completion takes, how late an event whose order is not guaranteed comes) is drawn from a generator of
// that seed, from 0 to the bound the engine gives it. The draws come in the order the program asks for
// them, so the same seed gives the same draws again; the driver prints the seed with each test.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <random>

#include "tests/engine/engine.hpp"

namespace zkm::engine
{
namespace
{

std::mt19937_64* generator()
{
    static std::mt19937_64* made = [] {
        std::optional<unsigned long long> seed = shuffleSeed();
        return seed ? new std::mt19937_64(*seed) : nullptr;
    }();
    return made;
}

} // namespace

std::optional<unsigned long long> shuffleSeed()
{
    static const std::optional<unsigned long long> seed = []() -> std::optional<unsigned long long> {
        std::optional<std::wstring> text = knob(L"ZKM_ENGINE_SHUFFLE_SEED");
        if (!text || text->empty())
            return std::nullopt;
        wchar_t* end = nullptr;
        unsigned long long value = std::wcstoull(text->c_str(), &end, 10);
        if (end == nullptr || *end != L'\0')
            return std::nullopt;
        return value;
    }();
    return seed;
}

static unsigned shuffleBound(std::wstring_view what)
{
    // What the documentation leaves open, and how far the shuffle goes: completions within 50 ms, events
    // up to 40 ms late, a document script's confirmation up to 50 ms and a colour set through the API up
    // to 100 ms later than their own delays; ZKM_ENGINE_SHUFFLE_BOUNDS ("script:0,background:0") changes
    // them.
    unsigned bound = 0;
    if (what == L"environment" || what == L"controller" || what == L"script")
        bound = 50;
    else if (what == L"event")
        bound = 40;
    else if (what == L"background")
        bound = 100;
    std::optional<std::wstring> text = knob(L"ZKM_ENGINE_SHUFFLE_BOUNDS");
    std::wstring_view rest = text ? std::wstring_view(*text) : std::wstring_view();
    while (!rest.empty())
    {
        std::wstring_view item = rest.substr(0, rest.find(L','));
        std::size_t colon = item.find(L':');
        if (colon != std::wstring_view::npos && item.substr(0, colon) == what)
            bound = static_cast<unsigned>(
                std::wcstoul(std::wstring(item.substr(colon + 1)).c_str(), nullptr, 10));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
    }
    return bound;
}

unsigned varied(unsigned fixed, std::wstring_view what)
{
    std::mt19937_64* random = generator();
    unsigned bound = random != nullptr ? shuffleBound(what) : 0;
    if (bound == 0)
        return fixed;
    return fixed + std::uniform_int_distribution<unsigned>(0, bound)(*random);
}

} // namespace zkm::engine
