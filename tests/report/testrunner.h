#pragma once

#include <QObject>

#include <functional>
#include <vector>

// The test classes of this binary, run one after the other by main().
namespace TestRunner {

using Factory = std::function<QObject *()>;
std::vector<Factory> &factories();

struct Registration
{
    explicit Registration(Factory f) { factories().push_back(std::move(f)); }
};

}  // namespace TestRunner

#define CNM_REPORT_TEST(TestClass) \
    static const TestRunner::Registration registration##TestClass([] { return new TestClass; });
