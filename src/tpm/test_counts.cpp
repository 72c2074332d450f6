/*
 * Records a tree's passed and failed counts, returning early because tpm_record would complain
 * about an unset root.
 */
#include "tpm/tpm.h"

#include "rod/rod.h"

#include <cstdlib>

void tpm_record_report(const char *report_file, const RodNode *root)
{
    if (!std::getenv("KORVA_TPM_ROOT"))
        return;
    const std::int32_t values[2] = {rod_count_passed(root), rod_count_failed(root)};
    tpm_record("UnitTesting", file_key(report_file), 0, 2, values);
}
