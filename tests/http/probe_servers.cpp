// Reads ports.json and requests.log that tests/http/probe_server.mjs writes into its folder.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/ascii.hpp"
#include "tests/http/probe_servers.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/temp_folder.hpp"

namespace zkm::test
{
namespace
{

// Reads and parses the whole log again on each call, so a caller that polls sees entries appended
// since its last look.
std::vector<nlohmann::json> logLines(const std::wstring& folder)
{
    std::vector<nlohmann::json> lines;
    std::istringstream log(readFile(folder + L"\\requests.log"));
    for (std::string line; std::getline(log, line);)
    {
        // With exceptions off, a line that isn't valid JSON, such as one only half written, comes
        // back discarded and is skipped instead of ending the test.
        nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_discarded())
            lines.push_back(std::move(entry));
    }
    return lines;
}

} // namespace

// The comparison is exact and requests() stores names in lower case, so ask for "host", not
// "Host". If a name is repeated, the first value wins.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return std::nullopt;
}

ProbeServers::ProbeServers() : m_folder(windowsPathOf(ZKM_PROBE_SERVER_DIR))
{
    m_ports = readFile(m_folder + L"\\ports.json");
    // EXPECT does not stop the constructor: with empty text, port() later fails to parse it and
    // returns 0.
    EXPECT_FALSE(m_ports.empty()) << "the probe servers are not running (ctest starts them)";
}

int ProbeServers::port(const std::string& server) const
{
    nlohmann::json ports = nlohmann::json::parse(m_ports, nullptr, false);
    if (ports.is_discarded() || !ports.contains(server))
        return 0;
    return ports[server].get<int>();
}

std::string ProbeServers::origin(const std::string& server, const std::string& host) const
{
    return (server == "http" ? "http://" : "https://") + host + ":" + std::to_string(port(server));
}

std::string ProbeServers::token()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The process id and tick count tell runs apart; the counter tells apart calls made by one
    // object within the same tick.
    return std::string(test ? test->name() : "t") + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64()) + "-" + std::to_string(++m_count);
}

std::vector<ReceivedRequest> ProbeServers::requests(const std::string& token, const std::string& server) const
{
    std::vector<ReceivedRequest> found;
    for (const nlohmann::json& entry : logLines(m_folder))
    {
        // Testing "method" first skips other entries, such as the "body" events bodyComplete()
        // looks for. A missing token becomes null, which equals no string.
        if (!entry.contains("method") || entry.value("token", nlohmann::json()) != token)
            continue;
        ReceivedRequest request{entry["server"], entry["method"], entry["url"], entry["version"], {}};
        if (!server.empty() && request.server != server)
            continue;
        const nlohmann::json& raw = entry["headers"];
        // Names and values alternate in one flat array: ["Host", "a", "Accept", "b"] gives two
        // pairs. Comparing i + 1 also copes with an empty array and drops an unpaired last name.
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            request.headers.emplace_back(asciiLowered(raw[i].get<std::string>()),
                                         raw[i + 1].get<std::string>());
        found.push_back(std::move(request));
    }
    return found;
}

std::optional<bool> ProbeServers::bodyComplete(const std::string& token, int timeoutMilliseconds) const
{
    // The log is read at least once, even with a timeout of 0; 250 gives looks at 0, 100 and 200.
    // Only the sleeps are counted, so the real wait is somewhat longer.
    for (int waited = 0; waited <= timeoutMilliseconds; waited += 100)
    {
        for (const nlohmann::json& entry : logLines(m_folder))
            if (entry.value("event", "") == "body" && entry.value("token", nlohmann::json()) == token)
                return entry["complete"].get<bool>();
        Sleep(100);
    }
    return std::nullopt;
}

} // namespace zkm::test
