#pragma once

#include "DNmPrdef.h"

#include "net/appserver.h"
#include "net/sdcomconnection.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace DataModuleFixture {

// What the window's counters show before the module has told them anything.
inline const QString kUntouched = QStringLiteral("Nro. Registros:");

// The window as the data module sees it: the signed-in user and the two
// counters it was told last.
class FakeWindow final : public IDtmNmPrdefHost
{
public:
    QString user = QStringLiteral("CLERK1");
    QString lblNroRegistros = kUntouched;
    QString lblRegPA = kUntouched;

    QString CodiUsua() const override { return user; }
    void SetLblNroRegistros(const QString &caption) override { lblNroRegistros = caption; }
    void SetLblRegPA(const QString &caption) override { lblRegPA = caption; }
};

// The data module over a connection of its own, hosted by a fake window.
class Module
{
public:
    // Connects and makes the data module afresh, with a fresh window.
    void open(const SConnectionParams &params);
    // The data module first, then its connection.
    void close();
    // The header list of the company and the company's row, as the window
    // holds them after its start-up and company change.
    void openAsTheWindowDoes(int company);

    FakeWindow window;
    std::unique_ptr<SDCOMConnection> conn;
    std::unique_ptr<TDtmNmPrdef> dtm;
};

// An amount as the report prints it under the tests' locale: "$1,234.50".
QString money(double v);
// The amounts printed in a line of the report, in order.
QStringList amountsIn(const QString &line);

}  // namespace DataModuleFixture
