// Writes fallbackPage(URL) to standard output, byte for byte, for the end-to-end suite to render.
#include <cstdio>
#include <string>

#include "player/fallback_page.hpp"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: print_fallback_page URL\n");
        return 2;
    }
    std::string page = zkm::fallbackPage(argv[1]);
    return std::fwrite(page.data(), 1, page.size(), stdout) == page.size() ? 0 : 1;
}
