// The system's TLS provider made ready ahead of the first handshake, beside a request that may need one.
#pragma once

namespace zkm::http
{

// Once per process, on another thread: starts the system's TLS provider, whose first start otherwise
// happens inside the first handshake. Returns at once; nobody waits for it, and a warm-up that cannot
// run leaves that start to the handshake, as before.
void warmUpSecureChannel() noexcept;

} // namespace zkm::http
