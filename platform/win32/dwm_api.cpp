/*
 * Resolves DwmSetWindowAttribute from dwmapi.dll at run time and publishes it once through a
 * function-local static table.
 */
#include <windows.h>

#include "platform/win32/dwm_api.hpp"
#include "platform/win32/library.hpp"

namespace zkm::win32
{
namespace
{

const DwmApi* load()
{
    UniqueModule module = loadSystemLibrary(L"dwmapi.dll");
    if (!module)
        return nullptr;
    DwmApi api{};
    api.DwmSetWindowAttribute = procAddress<std::remove_pointer_t<decltype(api.DwmSetWindowAttribute)>>(
        module.get(), "DwmSetWindowAttribute");
    if (api.DwmSetWindowAttribute == nullptr)
        return nullptr;
    // Never unloaded, and the table never destroyed: see the header.
    (void)module.release();
    return new DwmApi(api);
}

} // namespace

const DwmApi* loadDwm()
{
    // Concurrent first callers wait for one load, and a null result is kept too: later calls do
    // not try again.
    static const DwmApi* const api = load();
    return api;
}

} // namespace zkm::win32
