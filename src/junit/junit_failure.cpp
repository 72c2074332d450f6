#include "junit/junit_failure.h"

#include "rod/rod.h"

namespace {

QString text_of(const char *local)
{
    return local ? QString::fromLocal8Bit(local) : QStringLiteral("(none)");
}

QString values(const RodNode *node)
{
    // Both values go in through one arg call, so a value that itself holds "%2" is shown as it is
    // and not filled in again.
    return QStringLiteral("expected %1, obtained %2")
        .arg(text_of(rod_expected_value(node)), text_of(rod_obtained_value(node)));
}

/// Collects the failed items of one test with the cause that the first
/// failed stub gives.
struct FailedItems {
    QStringList lines;
    // Counts variables of elements and environments alike; stub parameters are not counted here.
    int failed_variables = 0;
    QString first_stub_cause;
};

void add_failed_variables(const RodNode *first, const QString &where, FailedItems *items)
{
    for (const RodNode *variable = first; variable; variable = rod_next(variable)) {
        if (rod_status(variable) != ROD_FAILED)
            continue;
        ++items->failed_variables;
        items->lines << QStringLiteral("%1: variable %2: %3")
                            .arg(where, text_of(rod_name(variable)), values(variable));
    }
}

void add_failed_stub(const RodNode *stub, const QString &where, FailedItems *items)
{
    const QString name = text_of(rod_name(stub));
    const QString expected = text_of(rod_expected_value(stub));
    const QString obtained = text_of(rod_obtained_value(stub));
    QString cause;
    if (expected != obtained) {
        items->lines << QStringLiteral("%1: stub %2: call count: expected %3, obtained %4")
                            .arg(where, name, expected, obtained);
        cause = QStringLiteral("stub %1: call count %2 expected %3").arg(name, obtained, expected);
    }
    for (const RodNode *call = rod_calls(stub); call; call = rod_next(call)) {
        for (const RodNode *parameter = rod_variables(call); parameter;
             parameter = rod_next(parameter)) {
            if (rod_status(parameter) != ROD_FAILED)
                continue;
            const QString call_name = text_of(rod_name(call));
            const QString parameter_name = text_of(rod_name(parameter));
            items->lines << QStringLiteral("%1: stub %2: call %3: parameter %4: %5")
                                .arg(where, name, call_name, parameter_name, values(parameter));
            if (cause.isEmpty())
                cause = QStringLiteral("stub %1: call %2: parameter %3 %4 expected %5")
                            .arg(name, call_name, parameter_name,
                                 text_of(rod_obtained_value(parameter)),
                                 text_of(rod_expected_value(parameter)));
        }
    }
    if (cause.isEmpty()) {
        items->lines << QStringLiteral("%1: stub %2: failed").arg(where, name);
        cause = QStringLiteral("stub %1 failed").arg(name);
    }
    if (items->first_stub_cause.isEmpty())
        items->first_stub_cause = cause;
}

FailedItems failed_items(const RodNode *test)
{
    FailedItems items;
    for (const RodNode *element = rod_elements(test); element; element = rod_next(element)) {
        const QString where = QStringLiteral("element %1").arg(text_of(rod_name(element)));
        for (const RodNode *environment = rod_environments(element); environment;
             environment = rod_next(environment))
            add_failed_variables(
                rod_variables(environment),
                QStringLiteral("%1: environment %2").arg(where, text_of(rod_name(environment))),
                &items);
        add_failed_variables(rod_variables(element), where, &items);
        for (const RodNode *stub = rod_stubs(element); stub; stub = rod_next(stub))
            if (rod_status(stub) == ROD_FAILED)
                add_failed_stub(stub, where, &items);
    }
    return items;
}

} // namespace

JunitFailure junit_test_failure(const RodNode *test)
{
    JunitFailure failure;
    if (rod_status(test) != ROD_FAILED)
        return failure;
    const char *test_abort = rod_test_abort_cause(test);
    const char *service_abort = rod_service_abort_cause(test);
    if (test_abort)
        failure.details << QStringLiteral("aborted: %1").arg(text_of(test_abort));
    if (service_abort)
        failure.details << QStringLiteral("service aborted: %1").arg(text_of(service_abort));
    const FailedItems items = failed_items(test);
    failure.details << items.lines;
    if (test_abort || service_abort) {
        failure.type = QStringLiteral("aborted");
        failure.cause =
            QStringLiteral("aborted: %1").arg(text_of(test_abort ? test_abort : service_abort));
        return failure;
    }
    failure.type = QStringLiteral("failed");
    if (items.failed_variables > 0)
        failure.cause = items.failed_variables == 1
                            ? QStringLiteral("1 failed variable")
                            : QStringLiteral("%1 failed variables").arg(items.failed_variables);
    else if (!items.first_stub_cause.isEmpty())
        failure.cause = items.first_stub_cause;
    else {
        failure.cause = QStringLiteral("test verdict %1").arg(QLatin1String(rod_status_text(test)));
        failure.details << failure.cause;
    }
    return failure;
}

JunitPlace junit_test_place(const RodNode *test, const char *test_script)
{
    JunitPlace place;
    if (const char *file = rod_decl_place(test, test_script)) {
        place.file = QString::fromLocal8Bit(file);
        place.line = rod_decl_line(test);
    }
    return place;
}
