// SHA-256 against the standard's examples and known digests, fed whole and in pieces of every size
// around the block boundary.
#include <gtest/gtest.h>

#include "platform/sha256.hpp"

namespace zkm
{
namespace
{

std::string digestOf(std::string_view text)
{
    Sha256 sha;
    sha.update(text);
    return hexDigest(sha.finish());
}

TEST(Sha256, GivesTheKnownDigests)
{
    struct Case
    {
        std::string text;
        std::string digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths at the padding's edges: 55 bytes fit one block, 56 need two.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 60) + " (" + std::to_string(c.text.size()) + " bytes)");
        EXPECT_EQ(digestOf(c.text), c.digest);
    }
}

TEST(Sha256, GivesTheSameDigestWhateverThePieces)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += static_cast<char>(i * 7 + 3);
    const std::string whole = digestOf(text);
    for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 999u})
    {
        SCOPED_TRACE(piece);
        Sha256 sha;
        for (std::size_t at = 0; at < text.size(); at += piece)
            sha.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(hexDigest(sha.finish()), whole);
    }
    // One changed bit changes the digest.
    text[500] ^= 1;
    EXPECT_NE(digestOf(text), whole);
}

} // namespace
} // namespace zkm
