#pragma once
// Generated text for differential tests: UTF-8 byte sequences and wide strings built from the
// pieces a converter must tell apart, in random order and number, reproducible from a seed.
#include <QByteArray>

#include <random>
#include <string>

namespace corvid::test {

// UTF-8 of `pieces` pieces: plain ASCII (NUL and controls too), well-formed sequences of every
// width (U+FEFF, noncharacters and U+10FFFF among them) and, unless wellFormedOnly, every kind of
// malformed one: overlong forms, surrogates, values past U+10FFFF, bytes never used, stray
// continuation bytes and sequences cut short. A quarter start with a byte-order mark.
QByteArray GeneratedUtf8(std::mt19937& random, int pieces, bool wellFormedOnly = false);

// A wide string of `characters` code units: scalar values of every UTF-8 width, U+FEFF (often
// first), NUL, surrogates and values past U+10FFFF.
std::wstring GeneratedWideText(std::mt19937& random, int characters);

} // namespace corvid::test
