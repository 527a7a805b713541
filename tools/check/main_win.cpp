// zkm-check.exe: the deployment check on Windows, over WinHTTP, the program's own transport, so it
// sees the listener's trusted roots and network as the program does.
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "app/settings.hpp"
#include "platform/http/winhttp_system_proxy.hpp"
#include "platform/http/winhttp_transport.hpp"
#include "platform/win32/environment.hpp"
#include "platform/win32/wide.hpp"
#include "tools/check/check.hpp"
#include "update/staging_win.hpp"

namespace
{

// The installer's signer compared with this check's own (the release signs both with the program's
// certificate), through a temporary file that Windows' signature check can read.
zkm::Result<zkm::SignerMatch> installerSigner(const std::string& installer)
{
    zkm::Result<zkm::SignerIdentity> own = zkm::update::programSigner();
    if (!own)
        return zkm::fail("zkm-check.exe itself is not signed, so it has no signer to compare with");
    wchar_t folder[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"zkm", 0, path) == 0)
        return zkm::fail("no temporary file for the installer");
    zkm::win32::UniqueFile file(CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                            CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    DWORD written = 0;
    if (!file ||
        !WriteFile(file.get(), installer.data(), static_cast<DWORD>(installer.size()), &written, nullptr) ||
        written != installer.size())
        return zkm::fail("the installer cannot be written to a temporary file");
    zkm::Result<zkm::SignerIdentity> signer = zkm::update::fileSigner(file.get(), path);
    if (!signer)
        return std::unexpected(signer.error());
    return zkm::compareSigners(*own, *signer);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(zkm::win32::fromWide(argv[i]));
    zkm::http::WinHttpTransport transport;
    zkm::check::System system{transport,
                              zkm::win32::environmentVariable,
                              "WinHTTP",
                              "the trusted roots of Windows",
                              zkm::http::systemProxyFor,
                              installerSigner};
    zkm::check::Outcome outcome = zkm::check::run(arguments, zkm::settings::kPlayerHost, system);
    // UTF-8 bytes as they are: a console set to code page 65001, a file or a pipe shows them right.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    std::fflush(stdout);
    return static_cast<int>(outcome.exit);
}
