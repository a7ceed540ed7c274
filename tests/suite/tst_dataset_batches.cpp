// A dataset's work in batches, on each engine: a row's writes with one
// calculation, controls told once at the end, and posts inside a server
// transaction whose list is read back when it ends.
#include "testsupport.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TstDataSetBatches : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    SDCOMConnection m_conn;
    double m_nextEmployee = 2000;

    std::unique_ptr<SClientDataSet> headers(int *calculations = nullptr)
    {
        auto ds = std::make_unique<SClientDataSet>(u"QryNmPrdef"_s);
        ds->SetRemoteServer(&m_conn);
        ds->SetProviderName(u"DtsPNmPrdef"_s);
        ds->SetSMainTable(u"NM_PRDEF"_s);
        ds->SetSQL({u"select * from nm_prdef order by cod_empl"_s});
        ds->AddField(u"QryNmPrdefACT_USUA"_s, {u"ACT_USUA"_s, ftString, 8, true});
        ds->AddField(u"QryNmPrdefACT_HORA"_s, {u"ACT_HORA"_s, ftDateTime, 0, true});
        ds->AddField(u"QryNmPrdefACT_ESTA"_s, {u"ACT_ESTA"_s, ftString, 1, true});
        ds->AddField(u"QryNmPrdefCOD_EMPR"_s, {u"COD_EMPR"_s, ftSmallint, 0, true});
        ds->AddField(u"QryNmPrdefCOD_EMPL"_s, {u"COD_EMPL"_s, ftFloat, 0, true});
        ds->AddField(u"QryNmPrdefNRO_CONT"_s, {u"NRO_CONT"_s, ftFixedChar, 12, true});
        ds->AddField(u"QryNmPrdefCOD_MDEJ"_s, {u"COD_MDEJ"_s, ftFixedChar, 5, true});
        ds->AddField(u"QryNmPrdefFEC_DEJA"_s, {u"FEC_DEJA"_s, ftDateTime, 0, false});
        ds->AddField(u"QryNmPrdefDtfNombre"_s, {u"DtfNombre"_s, ftString, 50, false, QString(), fkCalculated});
        // the name joins contract and reason; a reason "XX" has no name
        ds->OnCalcFields = [calculations](SClientDataSet *d) {
            if (calculations)
                ++*calculations;
            const QString reason = d->FieldByName(u"COD_MDEJ"_s)->AsString().trimmed();
            if (reason == u"XX"_s)
                throw EDatabaseError(u"Motivo No existe"_s);
            d->FieldByName(u"DtfNombre"_s)
                ->SetAsString(d->FieldByName(u"NRO_CONT"_s)->AsString().trimmed() + u'/' + reason);
        };
        return ds;
    }
    // Writes a whole header into the row being inserted.
    void writeHeader(SClientDataSet *ds, double empl, const QString &reason)
    {
        ds->FieldByName(u"ACT_USUA"_s)->SetAsString(u"ADMIN"_s);
        ds->FieldByName(u"ACT_HORA"_s)->SetAsDateTime(QDateTime(QDate(2025, 1, 2), QTime()));
        ds->FieldByName(u"ACT_ESTA"_s)->SetAsString(u"A"_s);
        ds->FieldByName(u"COD_EMPR"_s)->SetAsInteger(1);
        ds->FieldByName(u"COD_EMPL"_s)->SetAsFloat(empl);
        ds->FieldByName(u"NRO_CONT"_s)->SetAsString(u"B1"_s);
        ds->FieldByName(u"COD_MDEJ"_s)->SetAsString(reason);
    }
    int stored() { return m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRDEF"_s).toInt(); }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        m_conn.Open(m_db.params());
    }
    void init() { m_db.clearTable(u"NM_PRDEF"_s); }

    // Seven writes, one calculation after the last; a calculation that
    // fails raises then, and the values written stay for the caller.
    void writeRowCalculatesOnce()
    {
        int calculations = 0;
        auto ds = headers(&calculations);
        ds->Open();
        ds->Append();
        calculations = 0;
        ds->WriteRow([&] { writeHeader(ds.get(), m_nextEmployee++, u"RV"_s); });
        QCOMPARE(calculations, 1);
        QCOMPARE(ds->FieldByName(u"DtfNombre"_s)->AsString(), u"B1/RV"_s);
        ds->Post();

        ds->Append();
        const double empl = m_nextEmployee++;
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->WriteRow([&] { writeHeader(ds.get(), empl, u"XX"_s); }));
        QCOMPARE(ds->State(), dsInsert);
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_s)->AsString().trimmed(), u"XX"_s);
        ds->Cancel();
        QCOMPARE(stored(), 1);
    }

    // Controls hear nothing while disabled, nested or not, and the last
    // enabling tells them to read the dataset afresh, once; with nothing
    // missed they hear nothing at all.
    void controlsToldOnceAtTheEnd()
    {
        auto ds = headers();
        ds->Open();
        QStringList heard;
        const auto note = [&](const char *what) { return [&heard, what] { heard.append(QLatin1String(what)); }; };
        connect(ds.get(), &SClientDataSet::dataSetReset, this, note("reset"));
        connect(ds.get(), &SClientDataSet::rowInserted, this, note("inserted"));
        connect(ds.get(), &SClientDataSet::rowChanged, this, note("changed"));
        connect(ds.get(), &SClientDataSet::currentChanged, this, note("current"));
        connect(ds.get(), &SClientDataSet::stateChanged, this, note("state"));

        ds->DisableControls();
        ds->EnableControls();
        QCOMPARE(heard, QStringList());

        ds->DisableControls();
        ds->DisableControls();
        for (int i = 0; i < 3; ++i) {
            ds->Append();
            writeHeader(ds.get(), m_nextEmployee++, u"RV"_s);
            ds->Post();
        }
        ds->EnableControls();
        QCOMPARE(heard, QStringList());
        ds->EnableControls();
        QCOMPARE(heard, (QStringList{u"reset"_s, u"state"_s, u"current"_s}));
        QCOMPARE(ds->RecordCount(), 3);
    }

    // Posts inside a transaction: the list is read back once, when the
    // transaction ends, and then shows what it stored, all or nothing.
    void listReadBackWhenTheTransactionEnds_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("committed") << true;
        QTest::newRow("rolled back") << false;
    }
    void listReadBackWhenTheTransactionEnds()
    {
        QFETCH(bool, commit);
        auto ds = headers();
        int readBacks = 0;
        int rowsRead = -1;
        ds->AfterApplyUpdates = [&](SClientDataSet *d) {
            ++readBacks;
            d->Close();
            d->Open();
            rowsRead = d->RecordCount();
        };
        ds->Open();
        {
            STransaction t(&m_conn);
            for (int i = 0; i < 3; ++i) {
                ds->Append();
                writeHeader(ds.get(), m_nextEmployee++, u"RV"_s);
                ds->Post();
            }
            QCOMPARE(readBacks, 0);
            if (commit)
                t.Commit();
        }
        QCOMPARE(readBacks, 1);
        QCOMPARE(rowsRead, commit ? 3 : 0);
        QCOMPARE(stored(), commit ? 3 : 0);

        // outside a transaction every post is read back at once
        ds->Append();
        writeHeader(ds.get(), m_nextEmployee++, u"RV"_s);
        ds->Post();
        QCOMPARE(readBacks, 2);
        QCOMPARE(rowsRead, commit ? 4 : 1);
    }
};

CNM_TEST_MAIN_CORE(TstDataSetBatches)
#include "tst_dataset_batches.moc"
