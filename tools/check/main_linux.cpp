// zkm-check: the deployment check on Linux, over libcurl, for the operator's server or workstation.
// Certificates are checked against this system's trusted roots, or the bundle named by
// CURL_CA_BUNDLE or SSL_CERT_FILE, as the curl command does.
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>

#include "app/settings.hpp"
#include "tools/check/check.hpp"
#include "tools/check/curl_transport.hpp"

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string bundle;
    for (const char* name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"})
        if (const char* value = std::getenv(name); value && *value && bundle.empty())
            bundle = value;
    zkm::http::CurlTransport transport(bundle);
    auto environment = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    std::string name = "libcurl " + std::string(curl_version_info(CURLVERSION_NOW)->version);
    std::string roots = bundle.empty() ? "the trusted roots of this system" : bundle;
    zkm::check::System system{transport, environment, name, roots};
    zkm::check::Outcome outcome = zkm::check::run(arguments, zkm::settings::kPlayerHost, system);
    std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
    std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
    return static_cast<int>(outcome.exit);
}
