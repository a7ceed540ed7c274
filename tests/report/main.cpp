/*
 * Runs the registered test classes in turn under one QApplication and exits with 1 if any test
 * failed.
 */
#include "testrunner.h"

#include <QApplication>
#include <QTest>

#include <memory>

std::vector<TestRunner::Factory> &TestRunner::factories()
{
    // Being local, the list exists before the first static Registration adds to it, whatever the
    // initialisation order.
    static std::vector<Factory> list;
    return list;
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    for (const auto &make : TestRunner::factories()) {
        const std::unique_ptr<QObject> test(make());
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed ? 1 : 0;
}
