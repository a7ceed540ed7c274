/*
 * Hosts the data module for tests without the real window, and reads amounts back from report
 * lines. Module::open builds connection, then module, then host link; close undoes it with the
 * module first, as it uses the connection. openAsTheWindowDoes needs an open module.
 */
#include "datamodulefixture.h"

#include "db/sclientdataset.h"
#include "session/application.h"

#include <QLocale>
#include <QRegularExpression>

#include <functional>

using namespace Qt::StringLiterals;

namespace DataModuleFixture {

void Module::open(const SConnectionParams &params)
{
    close();
    window = FakeWindow();
    conn = std::make_unique<SDCOMConnection>();
    conn->Open(params);
    dtm = std::make_unique<TDtmNmPrdef>(nullptr);
    dtm->SetRemoteServer(conn.get());
    dtm->SetHost(&window);
}

void Module::close()
{
    dtm.reset();
    conn.reset();
}

void Module::openAsTheWindowDoes(int company)
{
    Application::SetTag(company);
    SClientDataSet *headers = dtm->QryNmPrdef();
    headers->Close();
    headers->SetProviderCondition(SExpr::compare(u"="_s, SExpr::column(u"COD_EMPR"_s), SExpr::literal(company)));
    headers->Open();
    dtm->QryGnEmpre()->Close();
    dtm->QryGnEmpre()->ParamByName(u"P_COD_EMPR"_s)->SetAsSmallInt(company);
    dtm->QryGnEmpre()->Open();
    // Installed after the opens, so on a first call they run without this handler.
    headers->AfterScroll = std::bind_front(&TDtmNmPrdef::QryNmPrdefAfterScroll, dtm.get());
}

QString money(double v)
{
    return u"$"_s + QLocale(QLocale::English, QLocale::UnitedStates).toString(v, 'f', 2);
}

QStringList amountsIn(const QString &line)
{
    // The lookahead refuses a third decimal: "$1.234" gives no match rather than "$1.23".
    static const QRegularExpression amount(u"\\$[\\d,]+\\.\\d\\d(?!\\d)"_s);
    QStringList found;
    for (auto it = amount.globalMatch(line); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

}  // namespace DataModuleFixture
