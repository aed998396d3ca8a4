/*
 * Builds random test text by first drawing a kind of piece and then a value within that kind, so
 * narrow ranges such as surrogates come up far more often than an even draw over all values would
 * give. Every choice comes from the caller's engine, so adding, dropping or reordering a draw
 * changes all text that follows for the same seed. The UTF-8 side lays values out as bytes without
 * judging them, which lets one encoder serve good and bad pieces alike; the wide side stores the
 * drawn values directly.
 */
#include "GeneratedText.h"

#include <cstdint>

namespace corvid::test {

namespace {

// Gives 0 to below - 1, so below must be at least 1; Pick(random, 4) == 0 is a one in four chance.
int Pick(std::mt19937& random, int below) { return int(std::uniform_int_distribution<int>(0, below - 1)(random)); }

std::uint32_t Between(std::mt19937& random, std::uint32_t lo, std::uint32_t hi)
{
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
}

// The value in `width` bytes of UTF-8's layout, whether or not the value needs that many (an
// overlong form) or is a scalar value at all.
QByteArray Encode(std::uint32_t c, int width)
{
    // Encode(0x7f, 2) gives c1 bf: 0xc0 | 1, then 0x80 | 0x3f.
    QByteArray out;
    switch (width) {
    case 1:
        out.append(char(c));
        break;
    case 2:
        out.append(char(0xc0 | ((c >> 6) & 0x1f)));
        out.append(char(0x80 | (c & 0x3f)));
        break;
    case 3:
        out.append(char(0xe0 | ((c >> 12) & 0x0f)));
        out.append(char(0x80 | ((c >> 6) & 0x3f)));
        out.append(char(0x80 | (c & 0x3f)));
        break;
    default:
        out.append(char(0xf0 | ((c >> 18) & 0x07)));
        out.append(char(0x80 | ((c >> 12) & 0x3f)));
        out.append(char(0x80 | ((c >> 6) & 0x3f)));
        out.append(char(0x80 | (c & 0x3f)));
        break;
    }
    return out;
}

std::uint32_t ThreeByteScalar(std::mt19937& random)
{
    static const std::uint32_t odd[] = {0xfeff, 0xfffe, 0xffff, 0xfdd0, 0xfdef, 0x800, 0xd7ff, 0xe000};
    if (Pick(random, 4) == 0)
        return odd[Pick(random, int(std::size(odd)))];
    // Surrogates are drawn again, about one draw in 31, which keeps the remaining values equally
    // likely.
    for (;;) {
        const std::uint32_t c = Between(random, 0x800, 0xffff);
        if (c < 0xd800 || c > 0xdfff)
            return c;
    }
}

QByteArray WellFormed(std::mt19937& random)
{
    switch (Pick(random, 4)) {
    case 0:
        return Encode(Pick(random, 8) == 0 ? Between(random, 0, 0x1f) : Between(random, 0x20, 0x7f), 1);
    case 1:
        return Encode(Between(random, 0x80, 0x7ff), 2);
    case 2:
        return Encode(ThreeByteScalar(random), 3);
    default:
        return Encode(Pick(random, 4) == 0 ? 0x10ffff : Between(random, 0x10000, 0x10ffff), 4);
    }
}

QByteArray Malformed(std::mt19937& random)
{
    switch (Pick(random, 7)) {
    case 0: { // overlong
        const int width = 2 + Pick(random, 3);
        // The largest value that fits a shorter form; up to 0x7ff two bytes are enough, so three
        // are overlong.
        const std::uint32_t most = width == 2 ? 0x7f : width == 3 ? 0x7ff : 0xffff;
        return Encode(Between(random, 0, most), width);
    }
    case 1:
        return Encode(Between(random, 0xd800, 0xdfff), 3);
    case 2:
        // 0x1fffff is the most the 21 payload bits of four bytes can hold.
        return Encode(Between(random, 0x110000, 0x1fffff), 4);
    case 3:
        return QByteArray(1, char(Pick(random, 2) == 0 ? Between(random, 0xf5, 0xff) : Between(random, 0xc0, 0xc1)));
    case 4:
        return QByteArray(1 + Pick(random, 3), char(Between(random, 0x80, 0xbf)));
    default: { // cut short
        QByteArray piece = Pick(random, 2) == 0 ? Encode(ThreeByteScalar(random), 3)
                                                : Encode(Between(random, 0x10000, 0x10ffff), 4);
        // Takes off at least one byte but leaves the lead byte: a four-byte piece loses one to
        // three.
        piece.chop(1 + Pick(random, piece.size() - 1));
        return piece;
    }
    }
}

} // namespace

QByteArray GeneratedUtf8(std::mt19937& random, int pieces, bool wellFormedOnly)
{
    QByteArray out;
    if (Pick(random, 4) == 0)
        out.append("\xef\xbb\xbf");
    // Pieces are joined with nothing between them, so stray continuation bytes may complete a
    // piece cut short before them. With wellFormedOnly the Pick here is skipped, so one seed gives
    // unrelated text in the two modes.
    for (int i = 0; i < pieces; ++i)
        out.append(wellFormedOnly || Pick(random, 5) != 0 ? WellFormed(random) : Malformed(random));
    return out;
}

std::wstring GeneratedWideText(std::mt19937& random, int characters)
{
    std::wstring out;
    for (int i = 0; i < characters; ++i) {
        std::uint32_t c;
        switch (Pick(random, 8)) {
        case 0: c = Between(random, 0x20, 0x7f); break;
        case 1: c = Between(random, 0x80, 0x7ff); break;
        case 2: c = ThreeByteScalar(random); break;
        case 3: c = Between(random, 0x10000, 0x10ffff); break;
        case 4: c = Pick(random, 2) == 0 ? 0xfeff : 0; break;
        case 5: c = Between(random, 0xd800, 0xdfff); break;
        case 6: c = Between(random, 0x110000, 0x7fffffff); break;
        default: c = Between(random, 0x4e00, 0x9fff); break;
        }
        out.push_back(wchar_t(c));
    }
    // Overwrites the first unit instead of inserting one, so the length stays at characters.
    if (!out.empty() && Pick(random, 4) == 0)
        out[0] = wchar_t(0xfeff);
    return out;
}

} // namespace corvid::test
