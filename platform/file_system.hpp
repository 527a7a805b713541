// What the program asks of the file system about a path, in portable terms.
#pragma once

#include <cstdint>

namespace zkm
{

enum class FileKind
{
    Missing, // or not examinable
    File,
    Directory,
};

// Names one file whatever the path used to reach it: the volume's serial number and the file's index.
struct FileId
{
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool operator==(const FileId&) const = default;
};

} // namespace zkm
