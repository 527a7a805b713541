/*
 * Looks up the WinHTTP functions by name in the system folder's DLL, all or nothing, and gives
 * every caller the same table, built at the first call.
 */
#include <windows.h>

#include "platform/http/winhttp_api.hpp"
#include "platform/win32/library.hpp"

namespace zkm::http
{
namespace
{

// Function is deduced from the slot, so the pointer gets the signature that the SDK header
// declares.
template <class Function> bool take(HMODULE module, Function*& slot, const char* name)
{
    slot = win32::procAddress<Function>(module, name);
    return slot != nullptr;
}

const WinHttpApi* load()
{
    // Owned until the release below, so that an early return gives the library back.
    win32::UniqueModule module = win32::loadSystemLibrary(L"winhttp.dll");
    if (!module)
        return nullptr;
    WinHttpApi api{};
    HMODULE m = module.get();
    // The first missing export ends the chain: without WinHttpConnect, WinHttpOpenRequest is not
    // even looked up, and the half-filled table is dropped.
    bool complete =
        take(m, api.WinHttpOpen, "WinHttpOpen") && take(m, api.WinHttpCloseHandle, "WinHttpCloseHandle") &&
        take(m, api.WinHttpConnect, "WinHttpConnect") &&
        take(m, api.WinHttpOpenRequest, "WinHttpOpenRequest") &&
        take(m, api.WinHttpSetOption, "WinHttpSetOption") &&
        take(m, api.WinHttpSetTimeouts, "WinHttpSetTimeouts") &&
        take(m, api.WinHttpSetStatusCallback, "WinHttpSetStatusCallback") &&
        take(m, api.WinHttpAddRequestHeaders, "WinHttpAddRequestHeaders") &&
        take(m, api.WinHttpSetCredentials, "WinHttpSetCredentials") &&
        take(m, api.WinHttpSendRequest, "WinHttpSendRequest") &&
        take(m, api.WinHttpReceiveResponse, "WinHttpReceiveResponse") &&
        take(m, api.WinHttpQueryHeaders, "WinHttpQueryHeaders") &&
        take(m, api.WinHttpQueryDataAvailable, "WinHttpQueryDataAvailable") &&
        take(m, api.WinHttpReadData, "WinHttpReadData") &&
        take(m, api.WinHttpGetIEProxyConfigForCurrentUser, "WinHttpGetIEProxyConfigForCurrentUser") &&
        take(m, api.WinHttpGetProxyForUrl, "WinHttpGetProxyForUrl");
    if (!complete)
        return nullptr;
    // Never unloaded, and the table never destroyed: see the header.
    (void)module.release();
    return new WinHttpApi(api);
}

} // namespace

const WinHttpApi* loadWinHttp()
{
    // Concurrent first callers wait for one load. A null result is kept too: a failed load is not
    // tried again.
    static const WinHttpApi* const api = load();
    return api;
}

} // namespace zkm::http
