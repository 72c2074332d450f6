#ifndef TALLYREP_REPORT_TEST_BUILDS_H
#define TALLYREP_REPORT_TEST_BUILDS_H

/*
 * test_builds: the tests of a service built on every core.
 *
 * While a report is written the tree does not change, and the tests of a
 * service share nothing but the markup writer's target counter: each test
 * is built on a builder thread into a capture (xml_capture_*), a few
 * consecutive tests to a job, and the report's thread writes the captures
 * out in the order of the tests, numbering their targets as the serial run
 * does.  Building runs ahead across services, so that no thread waits
 * where one service ends and the next begins.  The output is
 * byte for byte the serial output whatever the number of threads.
 *
 * The number of threads is the driver's to choose; one asked for is the
 * serial path (a caller that wants everything on its own thread and in
 * order).
 *
 * The builder threads are process-wide state: started by the first report
 * that wants them and kept, waiting, for the reports after it (starting
 * and joining them for each report of a run of many would cost more than
 * building some of them).  xrd_report_write holds them from start to stop,
 * from its thread, the one thread that may use them meanwhile (checked:
 * another ends the process as an internal error).  A child process of a
 * fork has none of the parent's and starts its own.
 */

#include <cstdio>

struct RodNode;

/// Hands the builder threads to a report, when there are to be any: up to
/// threads of them, none for fewer than 2; those not there yet are started.
void xrd_builders_start(unsigned threads);

/// Ends the report's hold on the builder threads, which wait for the next.
void xrd_builders_stop();

/// The tests of a report being built ahead (opaque).
struct XrdTestBuilds;

/// The builds of the tests of service and of every service after it,
/// started at the first call of a report; null when the serial path is
/// taken.  Call before anything of the service's tests is written.
XrdTestBuilds *xrd_test_builds(const RodNode *service);

/// Writes test to stream: the capture built for it, or (builds null) the
/// test itself.  Tests come in the order of the tree; the tests a service
/// leaves unwritten (a split file that cannot be created) are passed over.
void xrd_test_builds_write(XrdTestBuilds *builds, std::FILE *stream, const RodNode *test);

#endif
