/*
 * Writes a byte array through an OutfileHandle in the fixed order open, write, close, commit, and
 * reports the first step that fails with its system reason.
 */
#include "diff/diff_output.h"

#include "messages/i18nutil.h"
#include "outfile/outfile.h"

#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

void cannot_write(const char *file_name, int error)
{
    print_text(
        QStringLiteral("tallyrep-diff: cannot write '%1': %2\n")
            .arg(QString::fromLocal8Bit(file_name), QString::fromLocal8Bit(std::strerror(error))),
        stderr);
}

} // namespace

bool diff_write_output(const char *file_name, const QByteArray &bytes)
{
    OutfileHandle file;
    if (!file.open_output(file_name)) {
        cannot_write(file_name, errno);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, file.stream()) == size;
    // Saved at once, since close may change errno; it is used only when fwrite wrote too little.
    const int write_error = errno;
    // close stands first so that it runs even after a failed write.
    if (!file.close() || !written) {
        cannot_write(file_name, written ? file.error() : write_error);
        return false; // the handle removes its file
    }
    if (!file.commit()) {
        cannot_write(file_name, errno);
        return false;
    }
    return true;
}
