// The signature functions the update calls, taken at run time from the system folder's wintrust.dll:
// it is not one of Windows' known DLLs, so a wintrust.dll planted beside the executable must never be
// loaded.
#pragma once

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

namespace zkm::win32
{

struct WinTrustApi
{
    decltype(&::WinVerifyTrust) WinVerifyTrust;
    decltype(&::WTHelperProvDataFromStateData) WTHelperProvDataFromStateData;
    decltype(&::WTHelperGetProvSignerFromChain) WTHelperGetProvSignerFromChain;
    decltype(&::WTHelperGetProvCertFromChain) WTHelperGetProvCertFromChain;
};

// Loaded at the first call and kept for the life of the process; null when the system folder has no
// usable wintrust.dll.
const WinTrustApi* loadWinTrust();

} // namespace zkm::win32
