#ifndef TALLYREP_HISTORY_HISTORY_SQLITE_H
#define TALLYREP_HISTORY_HISTORY_SQLITE_H

/*
 * The history's embedded engine: an SQLite database file, for one desk with
 * nothing to set up.  The database runs with a write-ahead log and a busy
 * timeout, so that runs recording at once wait for each other rather than
 * fail; each run is one immediate transaction.  SQLite's locking does not
 * hold on a network file system, so a file there is refused with a pointer
 * to PostgreSQL.
 */

#include "history/history.h"

/// The SQLite engine: serves every address that is not a connection address.
extern const HistoryEngine history_sqlite_engine;

/// Whether the file system holding directory is a network one (NFS, SMB);
/// false when it cannot be told.
bool history_on_network_file_system(const std::string &directory);

/// Whether a file system of statfs type (f_type) is a network one.
bool history_network_file_system_type(long type);

#endif
