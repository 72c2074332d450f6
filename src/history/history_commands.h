#ifndef TALLYREP_HISTORY_HISTORY_COMMANDS_H
#define TALLYREP_HISTORY_HISTORY_COMMANDS_H

/*
 * The tallyrep-history program's commands: what a store says about a
 * report key's runs, in lines for people or, with --json, as one JSON
 * document for scripts.  The program's main only hands its arguments here.
 */

/// Exit statuses of tallyrep-history.
enum HistoryExit {
    HISTORY_EXIT_OK = 0,    ///< the command answered
    HISTORY_EXIT_STORE = 1, ///< the store could not be opened or read
    HISTORY_EXIT_USAGE = 2, ///< bad arguments, or a key needed and not given
};

/// Runs the command that argv names (argv[0] the program); its exit status.
int history_command_main(int argc, char **argv);

#endif
