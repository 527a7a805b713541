// Adds a test CA certificate (PEM, given by its Linux path) to the machine's trusted roots of the
// Wine prefix it runs in. Used only with the tests' own prefix; the host's trust store is never touched.
#include <windows.h>

#include <cstdio>
#include <vector>
#include <wincrypt.h>

#include "platform/win32/wide.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/temp_folder.hpp"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: trust_test_ca LINUX-PATH-OF-CA.pem\n");
        return 2;
    }
    std::string pem = zkm::test::readFile(zkm::test::windowsPathOf(zkm::win32::fromWide(argv[1])));
    DWORD size = 0;
    if (pem.empty() || !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                             CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    {
        std::fprintf(stderr, "no certificate in the file\n");
        return 1;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr))
        return 1;
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!store)
    {
        std::fprintf(stderr, "CertOpenStore failed: %lu\n", GetLastError());
        return 1;
    }
    BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added)
    {
        std::fprintf(stderr, "CertAddEncodedCertificateToStore failed: %lu\n", error);
        return 1;
    }
    return 0;
}
