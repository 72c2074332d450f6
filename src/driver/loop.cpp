#include "driver/loop.h"

int run_results_files(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    return 0;
}
