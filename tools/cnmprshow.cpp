// Opens a database through the module's own framework (connection, provider,
// client datasets) and prints what it holds: companies, projection headers
// and the projected novelties of each header.
#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "registerserver.h"
#include "db/dtmgnlibre.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// Returns a closed dataset; the caller opens it. It receives the connection's address, so the
// connection has to outlive each dataset made here.
std::unique_ptr<SClientDataSet> dataSet(SDCOMConnection &conn, const QString &name, const QString &provider,
                                        const QStringList &sql)
{
    auto ds = std::make_unique<SClientDataSet>(name);
    ds->SetRemoteServer(&conn);
    ds->SetProviderName(provider);
    ds->SetSQL(sql);
    return ds;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    // The argument list includes the program name, so 2 means exactly one database path. Exit code
    // 2 stands for wrong usage, 1 for a framework exception, 0 for a complete listing.
    if (args.size() != 2) {
        err << "usage: cnmprshow DATABASE.sqlite\n";
        return 2;
    }
    RegisterAppServer();
    try {
        // Declared ahead of the datasets, so it is destroyed after them, also when an exception
        // unwinds the block.
        SDCOMConnection conn;
        conn.Open(SConnectionParams{u"sqlite"_qs, args[1]});

        auto companies = dataSet(conn, u"QryEmpresas"_qs, u"DtsPTemporal"_qs,
                                 {u"SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY COD_EMPR"_qs});
        companies->Open();
        out << "Companies: " << companies->RecordCount() << '\n';
        for (companies->First(); !companies->Eof(); companies->Next())
            out << "  " << companies->FieldByName(u"COD_EMPR"_qs)->AsString() << "  "
                << companies->FieldByName(u"NOM_EMPR"_qs)->AsString().trimmed() << '\n';

        auto headers = dataSet(conn, u"QryNmPrdef"_qs, u"DtsPNmPrdef"_qs, {u"select * from nm_prdef"_qs});
        // The key comes from the header being printed. The three parameters are declared by hand
        // below, in the same order as the values passed to ReConsultar.
        auto novelties = dataSet(conn, u"QryNmPrnov"_qs, u"DtsPNmPrnov"_qs,
                                 {u"SELECT * FROM NM_PRNOV"_qs, u"WHERE COD_EMPR= :PSMCODEMPR"_qs,
                                  u"AND COD_EMPL= :PFLCODEMPL"_qs, u"AND NRO_CONT= :PSTNROCONT"_qs});
        novelties->Params()->Add(u"PSMCODEMPR"_qs, ftSmallint);
        novelties->Params()->Add(u"PFLCODEMPL"_qs, ftFloat);
        novelties->Params()->Add(u"PSTNROCONT"_qs, ftString);
        headers->Open();
        out << "Headers: " << headers->RecordCount() << '\n';
        for (headers->First(); !headers->Eof(); headers->Next()) {
            SField *empr = headers->FieldByName(u"COD_EMPR"_qs);
            SField *empl = headers->FieldByName(u"COD_EMPL"_qs);
            SField *cont = headers->FieldByName(u"NRO_CONT"_qs);
            // One detail dataset serves all headers: it is queried again with each header's key,
            // so the count must be read before the loop moves on.
            TDtmGnLibre::ReConsultar(novelties.get(), {empr->AsInteger(), empl->AsFloat(), cont->AsString()});
            out << "  company " << empr->AsString() << "  employee " << empl->AsString() << "  contract "
                << cont->AsString().trimmed() << "  reason "
                << headers->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed() << "  novelties "
                << novelties->RecordCount() << '\n';
        }
    } catch (const Exception &e) {
        // Lines already printed stay on the output; this message and the exit code tell a partial
        // listing from a whole one.
        err << e.Message() << '\n';
        return 1;
    }
    return 0;
}
