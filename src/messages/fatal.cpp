#include "messages/fatal.h"

#include "messages/i18nutil.h"
#include "outfile/outfile.h"
#include "outfile/thread_owner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const QString &product_text()
{
    static const QString name = QStringLiteral("Tolvex");
    return name;
}

const QString &executable_text()
{
    static const QString name = QStringLiteral("<unnamed binary>");
    return name;
}

void *heap_request(std::size_t size) { return std::malloc(size); }

/// Memory running out on a thread of the tool's ends the run here.
[[maybe_unused]] const bool threads_out_of_memory_set = (outfile_out_of_memory = mem_exhausted, true);

/// The internal error line for message, translated, then "[file:line]\n"
/// or "\n".
QString internal_error_text(const QString &message, const char *file, unsigned line)
{
    QString text = QCoreApplication::translate(
        "Display Message", "%1 %2 - INTERNAL ERROR: %3\n",
        "Used for internal error message\n%1: product name\n%2: executable "
        "name\n%3: message to display");
    text = text.arg(product_text()).arg(executable_text()).arg(message);
    // One pass, so a file name holding "%2" is shown as it is.
    if (file)
        text +=
            QStringLiteral("[%1:%2]\n").arg(QString::fromLocal8Bit(file), QString::number(line));
    else
        text += QLatin1Char('\n');
    return text;
}

/// A function run off the thread that owns its state is an internal
/// error.  The threads that do own state still run: the process ends at
/// once, no destructor running under them.
[[noreturn]] void off_its_thread(const char *what)
{
    print_text(internal_error_text(QStringLiteral("%1 called off the thread that owns its state")
                                       .arg(QString::fromLatin1(what)),
                                   nullptr, 0),
               stderr);
    std::fflush(stdout);
    std::_Exit(INTERNAL_EXIT_STATUS);
}

[[maybe_unused]] const bool wrong_thread_set = (outfile_wrong_thread = off_its_thread, true);

/// The fatal error line for message, translated.
QString fatal_line(const QString &message)
{
    QString text = QCoreApplication::translate(
        "Display Message", "%1 %2 - FATAL ERROR: %3\n",
        "Used for fatal error message\n%1: product name\n%2: executable "
        "name\n%3: message to display");
    return text.arg(product_text()).arg(executable_text()).arg(message);
}

/// "No memory left", translated.
QString no_memory_message()
{
    return QCoreApplication::translate("Fatal Error", "No memory left",
                                       "program failed on memory allocation");
}

/// The "No memory left" line in the bytes print_text writes, made while
/// there is memory to make it; null until then.  Never destroyed: a thread
/// may write it while the process exits.
const QByteArray *no_memory_line = nullptr;

} // namespace

// A replaceable hook for mem_alloc. Whatever is put here must return memory that std::free
// accepts, because mem_free does not go through a hook.
void *(*mem_heap_request)(std::size_t size) = heap_request;

QString product_name() { return product_text(); }

QString executable_name() { return executable_text(); }

void fatal_error(const QString &message)
{
    // Half-written files never replace older complete ones.
    outfile_remove_pending_at_exit();
    print_text(fatal_line(message), stderr);
    std::exit(FATAL_EXIT_STATUS);
}

void internal_error(const QString &message, const char *file, unsigned line)
{
    print_text(internal_error_text(message, file, line), stderr);
    std::exit(INTERNAL_EXIT_STATUS);
}

void mem_exhausted_prepare()
{
    delete no_memory_line;
    no_memory_line = new QByteArray(fatal_line(no_memory_message()).toLocal8Bit());
}

void mem_exhausted()
{
    if (!no_memory_line)
        fatal_error(no_memory_message());
    outfile_remove_pending_at_exit();
    std::fwrite(no_memory_line->constData(), 1, static_cast<std::size_t>(no_memory_line->size()),
                stderr);
    std::exit(FATAL_EXIT_STATUS);
}

void *mem_alloc(std::size_t size)
{
    void *block = mem_heap_request(size);
    if (!block)
        mem_exhausted();
    std::memset(block, 0, size);
    return block;
}

void mem_free(void *block) { std::free(block); }
