// Reads an update manifest from standard input as the program does and prints what it found, one
// member a line, or the refusal on standard error with status 1: the release's manifest test uses it.
#include <iostream>
#include <iterator>
#include <string>

#include "update/manifest.hpp"
#include "update/version.hpp"

int main()
{
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    zkm::Result<zkm::UpdateManifest> manifest = zkm::readManifest(text);
    if (!manifest)
    {
        std::cerr << manifest.error().message << "\n";
        return 1;
    }
    std::cout << "version " << zkm::versionText(manifest->version) << "\n"
              << "installer " << manifest->installer << "\n"
              << "size " << manifest->size << "\n"
              << "sha256 " << manifest->sha256 << "\n";
    return 0;
}
