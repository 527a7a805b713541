/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, with a char32_t as the step
 * between. Going to UTF-16, decodeOne reads the bytes and moves the caller's index; going to
 * UTF-8, the loop joins surrogate pairs itself and appendUtf8 writes the bytes. Malformed input is
 * replaced and the loop goes on, so a round trip restores only well-formed text.
 */
#include "platform/utf.hpp"

namespace zkm
{
namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; invalid or overlong sequences and surrogates yield
// U+FFFD and consume a single byte, as the Windows and Go decoders do.
char32_t decodeOne(std::string_view text, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80)
    {
        ++i;
        return lead;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The length test must come before the loop below, which reads up to text[i + length - 1].
    if (length == 0 || lead > 0xF4 || i + length > text.size())
    {
        ++i;
        return kReplacement;
    }
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
    {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
        {
            ++i;
            return kReplacement;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by length. C0 80 decodes to 0, below 0x80, so an overlong NUL is refused here.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    {
        ++i;
        return kReplacement;
    }
    i += length;
    return value;
}

// Does not check c: the caller must pass no surrogate and nothing above 0x10FFFF.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::optional<std::u16string> toUtf16(std::string_view utf8)
{
    if (utf8.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
    {
        char32_t c = decodeOne(utf8, i);
        if (c < 0x10000)
            out += static_cast<char16_t>(c);
        else
        {
            // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view utf16)
{
    std::string out;
    // Only a starting size: one unit can need three bytes.
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i)
    {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = kReplacement;
        appendUtf8(out, c);
    }
    return out;
}

} // namespace zkm
