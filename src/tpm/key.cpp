#include "tpm/tpm.h"

#include "messages/fatal.h"

#include <QCoreApplication>
#include <cstring>

namespace {

/// A name byte as the signed value the key arithmetic works on, carried in
/// 32-bit unsigned arithmetic (two's complement wrap-around).
std::uint32_t signed_byte(unsigned char byte)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
}

} // namespace

std::uint32_t file_key(const char *name)
{
    if (!name)
        internal_error(QCoreApplication::translate("Assertion", "Cannot eval file key"), nullptr,
                       0);
    const std::size_t length = std::strlen(name);
    std::uint32_t key = 0x4a4a4a4au;
    // Groups of four bytes, the last one padded with zero bytes; a padding
    // byte adds nothing to the word, so it is simply left out.
    for (std::size_t at = 0; at < length; at += 4) {
        std::uint32_t word = 0;
        for (std::size_t i = at; i < at + 4; ++i)
            word =
                word * 256u + (i < length ? signed_byte(static_cast<unsigned char>(name[i])) : 0u);
        key ^= word;
    }
    return key;
}
