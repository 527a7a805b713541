// Failures as values: every operation that can fail returns Result<T>, an expected value or an Error.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zkm
{

struct Error
{
    std::string message;
};

template <class T = void> struct [[nodiscard]] Result : std::expected<T, Error>
{
    using std::expected<T, Error>::expected;
};

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected(Error{std::move(message)});
}

} // namespace zkm
