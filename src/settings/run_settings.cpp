/*
 * Provides the single definition of the run's shared settings.
 */
#include "settings/run_settings.h"

// Constant-initialised: the defaults hold before any dynamic initialiser runs.
RunSettings run_settings;
