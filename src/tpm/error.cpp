#include "tpm/tpm.h"

#include "messages/fatal.h"
#include "messages/i18nutil.h"

#include <QCoreApplication>
#include <cstdio>

void tpm_error_display(const QString &message)
{
    // Both markers are filled in one pass so that a '%' in the message (a
    // file name, a system text) is never taken for a marker.
    const QString line =
        QCoreApplication::translate("Error Display", "%1 - Test Process Monitor: %2\n",
                                    "%1 is the product name; %2 the error message")
            .arg(product_name(), message);
    print_text(line, stderr);
}
