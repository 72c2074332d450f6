// tallyrep-history: answers what a run history store holds about the runs
// of a report key.

#include "history/history_commands.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return history_command_main(argc, argv);
}
