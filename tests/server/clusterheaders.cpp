/*
 * Stores a fixed set of header rows straight through an engine, then reads them back by two
 * routes: a client data set that pages through an SDCOMConnection, and a direct query on a newly
 * opened engine that shows what is stored without that connection.
 */
#include "clusterheaders.h"

#include "db/sclientdataset.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "schema.h"
#include "sqltext.h"

const QString kHeaderSql = QStringLiteral("select * from nm_prdef order by cod_empl");

void fillHeaders(const SConnectionParams &params)
{
    CreateSchema(params);
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    WriteTransaction tx(*engine);
    // Counts from 1, so the rows run from employee 1001 with contract C-1 to employee 1030 with
    // contract C-30.
    for (int i = 1; i <= kHeaders; ++i)
        engine->execute({QStringLiteral("INSERT INTO nm_prdef (act_usua, act_hora, act_esta, cod_empr, cod_empl, "
                                        "nro_cont, cod_mdej) VALUES ('ADMIN', '2025-01-02 10:00:00', 'A', 1, $1, "
                                        "$2, 'RV')"),
                         {double(1000 + i), QStringLiteral("C-%1").arg(i)}});
}

QString storedReason(const SConnectionParams &params, double employee)
{
    auto engine = Engine::open(params, Engine::Mode::Maintain);
    const SqlAnswer a = engine->query(
        {QStringLiteral("SELECT cod_mdej FROM nm_prdef WHERE cod_empr = 1 AND cod_empl = $1"), {employee}});
    // An empty result can mean no such header or a header whose reason is null or blank.
    return a.rows.isEmpty() ? QString() : a.rows.first().value(0).toString().trimmed();
}

std::unique_ptr<SClientDataSet> headers(SDCOMConnection *conn)
{
    auto ds = std::make_unique<SClientDataSet>(QStringLiteral("QryNmPrdef"));
    ds->SetRemoteServer(conn);
    ds->SetProviderName(QStringLiteral("DtsPNmPrdef"));
    ds->SetSMainTable(QStringLiteral("NM_PRDEF"));
    // At five rows a packet the 30 headers need six packets.
    ds->SetSQL({kHeaderSql});
    // a few rows a packet: the list is still being read when the server goes
    ds->SetPacketRecords(5);
    return ds;
}
