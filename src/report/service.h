#ifndef TALLYREP_REPORT_SERVICE_H
#define TALLYREP_REPORT_SERVICE_H

/*
 * Service sections: one report node per service of the result tree.
 *
 * A service section holds the service's title, the "Service information"
 * table, the service's comments and requirements, its tests and its
 * coverage block.  The tests go into the same report stream unless the
 * service has more tests than the split count; they then go to split
 * report files and the section gets the list of those files instead
 * (report/split.h).
 */

#include <cstdio>

#include "report/split.h"

struct RodNode;

/// Writes the whole section of service into stream; nothing for a null
/// service.  root, report_file (the report file name in use) and produced
/// (which receives the split report file names; may be null) serve only
/// when splitting is in force for this service; split_count is -1 (or any
/// negative number) for no splitting.
void xrd_service_node(std::FILE *stream, const RodNode *root, const char *report_file,
                      const RodNode *service, int split_count, XrdProducedFiles *produced);

/// Writes the "Service information" title and table of service.
void xrd_service_info(std::FILE *stream, const RodNode *service);

#endif
