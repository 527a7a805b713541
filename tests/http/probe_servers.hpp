// The Windows tests' view of the local probe servers: their ports and what they received.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zkm::test
{

struct ReceivedRequest
{
    std::string server;
    std::string method;
    std::string url; // the request target as received
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in order

    std::optional<std::string> header(std::string_view name) const;
};

class ProbeServers
{
  public:
    ProbeServers();

    int port(const std::string& server) const;
    // "http://" or "https://" (every server but "http"), the host, and the server's port.
    std::string origin(const std::string& server, const std::string& host = "localhost") const;
    // A text no other request carries; put it in the query as "t=" to find the request again.
    std::string token();
    // The requests whose query carries `token`, of one server or of all.
    std::vector<ReceivedRequest> requests(const std::string& token, const std::string& server = "") const;
    // Whether the body of the response to `token` was delivered completely, once the server knows.
    std::optional<bool> bodyComplete(const std::string& token, int timeoutMilliseconds) const;

  private:
    std::wstring m_folder;
    std::string m_ports;
    int m_count = 0;
};

} // namespace zkm::test
