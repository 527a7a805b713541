/*
 * Fills a table with four wintrust.dll functions and publishes it once through a function-local
 * static, so callers get either a full table or null.
 */
#include <windows.h>

#include "platform/win32/library.hpp"
#include "platform/win32/wintrust_api.hpp"

namespace zkm::win32
{
namespace
{

template <class Function> bool take(HMODULE module, Function*& slot, const char* name)
{
    slot = procAddress<Function>(module, name);
    return slot != nullptr;
}

const WinTrustApi* load()
{
    UniqueModule module = loadSystemLibrary(L"wintrust.dll");
    if (!module)
        return nullptr;
    WinTrustApi api{};
    HMODULE m = module.get();
    bool complete = take(m, api.WinVerifyTrust, "WinVerifyTrust") &&
                    take(m, api.WTHelperProvDataFromStateData, "WTHelperProvDataFromStateData") &&
                    take(m, api.WTHelperGetProvSignerFromChain, "WTHelperGetProvSignerFromChain") &&
                    take(m, api.WTHelperGetProvCertFromChain, "WTHelperGetProvCertFromChain");
    // The chain above stops at the first missing export; returning here lets the module's owner
    // unload the library, and the partly filled table is dropped.
    if (!complete)
        return nullptr;
    // Never unloaded, and the table never destroyed: see the header.
    (void)module.release();
    return new WinTrustApi(api);
}

} // namespace

const WinTrustApi* loadWinTrust()
{
    static const WinTrustApi* const api = load();
    return api;
}

} // namespace zkm::win32
