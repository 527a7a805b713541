// SHA-256 (FIPS 180-4), portable, fed in pieces: the update's installer is checked with it on Windows
// and by the deployment check on Linux.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zkm
{

class Sha256
{
  public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    void update(std::span<const std::uint8_t> data);
    void update(std::string_view data);
    // The digest of everything fed so far; the object is spent afterwards.
    Digest finish();

  private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0; // in bytes
};

// 64 lower-case hexadecimal digits.
std::string hexDigest(const Sha256::Digest& digest);

} // namespace zkm
