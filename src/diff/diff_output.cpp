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
    std::string temporary;
    std::FILE *stream = outfile_open_output(file_name, &temporary);
    if (!stream) {
        cannot_write(file_name, errno);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    written = std::fflush(stream) == 0 && written;
    const int write_error = errno;
    const bool closed = std::fclose(stream) == 0;
    if (!written || !closed) {
        cannot_write(file_name, written ? errno : write_error);
        outfile_discard(file_name);
        return false;
    }
    // A device is written directly: nothing is pending for it.
    const bool direct = temporary == file_name;
    if (!direct && !outfile_commit(file_name)) {
        cannot_write(file_name, errno);
        return false;
    }
    return true;
}
