#ifndef TALLYREP_HISTORY_HISTORY_POSTGRES_H
#define TALLYREP_HISTORY_HISTORY_POSTGRES_H

/*
 * The history's server engine: a PostgreSQL database, for a CI farm, through
 * libpq.  A run's test rows are loaded with COPY; the run's row goes in with
 * INSERT ... ON CONFLICT on its digest, so that two runs recording the same
 * results file at once count it once.  Schema changes are serialised by an
 * advisory lock held for their transaction.
 */

#include "history/history.h"

/// The PostgreSQL engine: serves postgresql:// and postgres:// addresses.
extern const HistoryEngine history_postgres_engine;

#endif
