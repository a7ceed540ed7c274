// Client datasets against the real application server, on each engine: the
// states, events, packets and write rules the module's rules rely on.
#include "testsupport.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"
#include "db/dtmgnlibre.h"

#include <QMetaProperty>
#include <QTest>

using CnmTest::raisedMessage;

namespace {

// Taking each column of the table matters: headers() declares no field for CAS_CONT or ADJ_GUID,
// so they come back without one, and extraColumnsSurviveAnEdit checks what becomes of such columns
// when the row is written.
const QString kHeaderSql = QStringLiteral("select * from nm_prdef");

// Records the events a dataset fires, in order.
struct EventLog
{
    // Handlers append here and take() empties it. A test may append too, as eventOrder does from
    // its own OnNewRecord.
    QStringList events;
    // Replaces the handlers the dataset had for these events, so a test that wants its own must
    // set it after this call. The handlers hold a pointer to this log, which must therefore stay
    // in place for as long as the dataset can fire.
    void attach(SClientDataSet *ds)
    {
        // Builds one handler per event name. The handler keeps just the pointer to the name, which
        // is enough because the names passed below are string literals and live as long as the
        // program.
        auto note = [this](const char *name) {
            return [this, name](SClientDataSet *) { events.append(QLatin1String(name)); };
        };
        ds->AfterOpen = note("AfterOpen");
        ds->BeforeScroll = note("BeforeScroll");
        ds->AfterScroll = note("AfterScroll");
        ds->BeforeInsert = note("BeforeInsert");
        ds->AfterInsert = note("AfterInsert");
        ds->OnNewRecord = note("OnNewRecord");
        ds->BeforeEdit = note("BeforeEdit");
        ds->AfterEdit = note("AfterEdit");
        ds->BeforePost = note("BeforePost");
        ds->AfterPost = note("AfterPost");
        ds->BeforeCancel = note("BeforeCancel");
        ds->AfterCancel = note("AfterCancel");
        ds->BeforeDelete = note("BeforeDelete");
        ds->AfterDelete = note("AfterDelete");
        ds->AfterApplyUpdates = note("AfterApplyUpdates");
    }
    // Returns the names since the last call, joined by blanks, and empties the log, so each
    // comparison covers just the steps in between. Some tests call it for the emptying alone, to
    // drop events they do not check.
    QString take()
    {
        const QString r = events.join(u' ');
        events.clear();
        return r;
    }
};

}  // namespace

// The tests share one database and one open connection, and each builds its own dataset with
// headers() or by hand. What a test checks is read either through the dataset or straight from the
// table with m_db, which shows whether a write really reached the server. Because the rows are
// loaded anew before each test, a test may change or delete them without tidying up.
class TstDataSet : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Declared after m_db, so it is destroyed before the database it was opened on.
    SDCOMConnection m_conn;

    // A header dataset laid out as the module declares it.
    std::unique_ptr<SClientDataSet> headers(const QString &name = u"QryNmPrdef"_qs)
    {
        // The fields' names start with the dataset's own name, so a second dataset made with
        // another name, such as Other, gets field names of its own.
        auto ds = std::make_unique<SClientDataSet>(name);
        ds->SetRemoteServer(&m_conn);
        ds->SetProviderName(u"DtsPNmPrdef"_qs);
        ds->SetSMainTable(u"NM_PRDEF"_qs);
        ds->SetSQL({kHeaderSql});
        const QString p = name;
        // The values are column, type, size, whether a value is required, label and, for the
        // calculated field, its kind. The label is what a refused post shows:
        // requiredFieldsRefuseThePost expects 'Identificación', not COD_EMPL.
        ds->AddField(p + u"ACT_USUA"_qs, {u"ACT_USUA"_qs, ftString, 8, true, u"Usuario"_qs});
        ds->AddField(p + u"ACT_HORA"_qs, {u"ACT_HORA"_qs, ftDateTime, 0, true, u"Fecha"_qs});
        ds->AddField(p + u"ACT_ESTA"_qs, {u"ACT_ESTA"_qs, ftString, 1, true, u"Operación"_qs});
        ds->AddField(p + u"COD_EMPR"_qs, {u"COD_EMPR"_qs, ftSmallint, 0, true, u"Código Empresa"_qs});
        ds->AddField(p + u"COD_EMPL"_qs, {u"COD_EMPL"_qs, ftFloat, 0, true, u"Identificación"_qs});
        ds->AddField(p + u"NRO_CONT"_qs, {u"NRO_CONT"_qs, ftFixedChar, 12, true, u"Número Contrato"_qs});
        // No column of the query feeds this field. It stays null until a test's OnCalcFields
        // writes it.
        ds->AddField(p + u"DtfNombre"_qs, {u"DtfNombre"_qs, ftString, 50, false, u"Nombre"_qs, fkCalculated});
        ds->AddField(p + u"COD_MDEJ"_qs, {u"COD_MDEJ"_qs, ftFixedChar, 5, true, u"Código Dejación"_qs});
        // The one stored column declared here as not required. insertHeader leaves it null, which
        // gives the tests an empty date to read.
        ds->AddField(p + u"FEC_DEJA"_qs, {u"FEC_DEJA"_qs, ftDateTime, 0, false, u"Fecha Dejación"_qs});
        return ds;
    }

    // Writes a row by plain SQL, past any dataset, so an open dataset does not learn of it. The
    // last argument is pasted unquoted as the values of cas_cont and adj_guid; a text in it must
    // bring its own quotes, as in 42, 'a1b2...'.
    void insertHeader(double empl, const QString &cont, const QString &mdej = u"RV"_qs, int empr = 1,
                      const QString &extra = u"NULL, NULL"_qs)
    {
        // The first arg call fills %1 and the second takes the markers left, %2 to %5, in order.
        // The number is written with 'f' and no decimals because the default format keeps six
        // digits: 1020304050 would become 1.0203e+09.
        m_db.exec(u"INSERT INTO nm_prdef (act_usua, act_hora, act_esta, cod_empr, cod_empl, nro_cont, "
                  "cod_mdej, fec_deja, cas_cont, adj_guid) VALUES ('ADMIN', '2025-01-02 10:00:00', 'A', "
                  "%1, %2, '%3', '%4', NULL, %5)"_qs.arg(empr)
                      .arg(QString::number(empl, 'f', 0), cont, mdej, extra));
    }

    // Row i gets COD_EMPL 1000 + i and contract C-i, so a row's number can be told from its
    // values: row 4 holds 1004 and C-4. The table is emptied first, so a test can call this again
    // for another count without keeping the rows from init().
    void fillHeaders(int n)
    {
        m_db.clearTable(u"NM_PRDEF"_qs);
        for (int i = 1; i <= n; ++i)
            insertHeader(1000 + i, u"C-%1"_qs.arg(i));
    }

private slots:
    // Qt Test runs this once, before the first test. The schema and the open connection then serve
    // the whole run.
    void initTestCase()
    {
        m_db.createSchema();
        m_conn.Open(m_db.params());
    }

    // Qt Test calls this before each test function and each data row, so all of them start with
    // COD_EMPL 1001, 1002 and 1003, whatever the one before wrote.
    void init() { fillHeaders(3); }

    void closedDatasetRefusesWork()
    {
        // Never opened. Calling RecordCount() raises, with the dataset's name in front of the
        // message, whereas the property of the same name reads 0 on a closed dataset, as
        // stateReadsAsProperties shows.
        auto ds = headers();
        QCOMPARE(raisedMessage<EDatabaseError>([&] { ds->RecordCount(); }),
                 u"QryNmPrdef: Cannot perform this operation on a closed dataset"_qs);
        QCOMPARE(ds->State(), dsInactive);
    }

    void typedReadsAndEmptyValues()
    {
        m_db.clearTable(u"NM_PRDEF"_qs);
        insertHeader(1020304050, u"C-1"_qs);
        auto ds = headers();
        ds->Open();
        QCOMPARE(ds->State(), dsBrowse);
        // The lower-case name finds the same field as the upper-case one below. The number prints
        // whole, without exponent or decimals.
        QCOMPARE(ds->FieldByName(u"cod_empl"_qs)->AsString(), u"1020304050"_qs);
        QCOMPARE(ds->FieldByName(u"COD_EMPL"_qs)->AsInteger(), 1020304050);
        QCOMPARE(ds->FieldByName(u"COD_EMPR"_qs)->AsInteger(), 1);
        // char(12) comes back blank-padded to its size.
        QCOMPARE(ds->FieldByName(u"NRO_CONT"_qs)->AsString(), u"C-1         "_qs);
        QCOMPARE(ds->FieldByName(u"ACT_HORA"_qs)->AsDateTime(), QDateTime(QDate(2025, 1, 2), QTime(10, 0)));

        // A null reads as the empty value of the type asked for: an empty text, the zero date or
        // 0.0. IsNull is what tells it from a stored zero.
        SField *fec = ds->FieldByName(u"FEC_DEJA"_qs);
        QVERIFY(fec->IsNull());
        QCOMPARE(fec->AsString(), QString());
        QCOMPARE(fec->AsDateTime(), SysUtils::ZeroDateTime());
        QCOMPARE(fec->AsFloat(), 0.0);

        ds->Edit();
        // A cleared number reads as 0, while the cleared text further down raises when read as an
        // integer. What null gives depends on the field's type, not just on the accessor.
        ds->FieldByName(u"COD_EMPL"_qs)->Clear();
        QCOMPARE(ds->FieldByName(u"COD_EMPL"_qs)->AsFloat(), 0.0);
        QCOMPARE(ds->FieldByName(u"COD_EMPL"_qs)->AsInteger(), 0);
        ds->FieldByName(u"COD_MDEJ"_qs)->Clear();
        // An empty text does not read as a number.
        QVERIFY_THROWS_EXCEPTION(EConvertError, ds->FieldByName(u"COD_MDEJ"_qs)->AsInteger());
        // Drops both clears at once, so the number is back at its stored value.
        ds->Cancel();
        QCOMPARE(ds->FieldByName(u"COD_EMPL"_qs)->AsFloat(), 1020304050.0);
        // Two ways to look up a name: FieldByName raises when there is no such field, FindField
        // returns null, which the caller must test for.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->FieldByName(u"NOPE"_qs));
        QVERIFY(!ds->FindField(u"NOPE"_qs));
    }

    void rowsArriveInPackets()
    {
        fillHeaders(230);
        auto ds = headers();
        ds->SetPacketRecords(50);
        // The connection is shared by all tests and has counted their requests too; without the
        // reset the counts below would include them.
        m_conn.ResetRequestCount();
        ds->Open();
        QCOMPARE(m_conn.RequestCount(), 1);
        QCOMPARE(ds->FetchedCount(), 50);
        QVERIFY(!ds->AllFetched());
        int seen = 0;
        // Counting the rows is not enough: one row delivered twice and another lost would still
        // make 230. The set holds 230 values only if they all differ.
        QSet<double> ids;
        while (!ds->Eof()) {
            ids.insert(ds->FieldByName(u"COD_EMPL"_qs)->AsFloat());
            ++seen;
            ds->Next();
        }
        QCOMPARE(seen, 230);
        QCOMPARE(ids.size(), 230);
        // 230 rows in packets of 50 come as 50, 50, 50, 50 and 30. No sixth request is made to
        // learn that the rows have ended.
        QCOMPARE(m_conn.RequestCount(), 5);  // the open and four more packets

        // Reopening starts the reading over: 50 rows are held again, not the 230 read before.
        ds->Close();
        ds->Open();
        QCOMPARE(ds->FetchedCount(), 50);
        QCOMPARE(ds->RecordCount(), 230);  // a count reads to the end
        ds->First();
        ds->Last();
        QCOMPARE(ds->RecNo(), 230);
        QVERIFY(ds->Eof());
    }

    // Bof and Eof tell more than the row number. Arriving on the last row with Next does not set
    // Eof; one more Next does, and the row stays the same. Last, by contrast, sets Eof at once, as
    // rowsArriveInPackets shows. A loop that runs until Eof therefore still handles the last row.
    void navigation()
    {
        auto ds = headers();
        ds->Open();
        QVERIFY(ds->Bof());
        QVERIFY(!ds->Eof());
        ds->Next();
        ds->Next();
        QCOMPARE(ds->RecNo(), 3);
        QVERIFY(!ds->Eof());
        ds->Next();  // on the last row: Eof, no move
        QVERIFY(ds->Eof());
        QCOMPARE(ds->RecNo(), 3);
        ds->First();
        QVERIFY(ds->Bof());
        ds->Prior();
        QVERIFY(ds->Bof());
        QCOMPARE(ds->RecNo(), 1);
        QCOMPARE(ds->RecordCount(), 3);
        QVERIFY(!ds->IsEmpty());

        // The rows go by SQL, behind the open dataset, so it has to be closed and opened again to
        // see the empty table.
        m_db.clearTable(u"NM_PRDEF"_qs);
        ds->Close();
        ds->Open();
        QVERIFY(ds->IsEmpty());
        QVERIFY(ds->Bof() && ds->Eof());
        // Row numbers start at 1, and 0 stands for no row.
        QCOMPARE(ds->RecNo(), 0);
    }

    // What a tool that knows the dataset only as a QObject reads by name:
    // read-only properties that follow the list through its states.
    void stateReadsAsProperties()
    {
        // Gives the values as one text, or a message naming the first property that is missing,
        // unreadable or writable. Either way the comparison that fails shows what was wrong.
        const auto read = [](const QObject *o) {
            QStringList r;
            for (const char *name : {"Active", "State", "RecordCount", "RecNo", "Bof", "Eof", "IsEmpty"}) {
                // For an unknown name the index is -1 and the property that comes back is invalid,
                // which the test below catches.
                const QMetaProperty p = o->metaObject()->property(o->metaObject()->indexOfProperty(name));
                if (!p.isValid() || !p.isReadable() || p.isWritable())
                    return u"%1 is no read-only property"_qs.arg(QLatin1String(name));
                r.append(QLatin1String(name) + u'=' + o->property(name).toString());
            }
            return r.join(u' ');
        };
        auto ds = headers();
        // A closed dataset answers here with harmless values instead of raising, so a tool can
        // read it at any time. State 0 is closed; the steps below show 1 browsing, 2 editing and 3
        // inserting.
        QCOMPARE(read(ds.get()), u"Active=false State=0 RecordCount=0 RecNo=0 Bof=true Eof=true IsEmpty=true"_qs);
        ds->Open();
        // The state is offered as a plain int, so a reader needs no knowledge of the enum.
        QCOMPARE(ds->property("State").typeId(), int(QMetaType::Int));
        QCOMPARE(read(ds.get()), u"Active=true State=1 RecordCount=3 RecNo=1 Bof=true Eof=false IsEmpty=false"_qs);
        ds->Next();
        QCOMPARE(read(ds.get()), u"Active=true State=1 RecordCount=3 RecNo=2 Bof=false Eof=false IsEmpty=false"_qs);
        ds->Last();
        QCOMPARE(read(ds.get()), u"Active=true State=1 RecordCount=3 RecNo=3 Bof=false Eof=true IsEmpty=false"_qs);
        ds->Edit();
        QCOMPARE(read(ds.get()), u"Active=true State=2 RecordCount=3 RecNo=3 Bof=false Eof=true IsEmpty=false"_qs);
        ds->Cancel();
        ds->First();
        // The new row counts at once: it takes row 1 and makes the total 4. Bof is false although
        // the new row is the first; cancelling brings back 3 rows and Bof.
        ds->Insert();
        QCOMPARE(read(ds.get()), u"Active=true State=3 RecordCount=4 RecNo=1 Bof=false Eof=false IsEmpty=false"_qs);
        ds->Cancel();
        QCOMPARE(read(ds.get()), u"Active=true State=1 RecordCount=3 RecNo=1 Bof=true Eof=false IsEmpty=false"_qs);

        m_db.clearTable(u"NM_PRDEF"_qs);
        ds->Close();
        ds->Open();
        QCOMPARE(read(ds.get()), u"Active=true State=1 RecordCount=0 RecNo=0 Bof=true Eof=true IsEmpty=true"_qs);
    }

    void eventOrder()
    {
        auto ds = headers();
        EventLog log;
        log.attach(ds.get());
        // Takes the place of the handler attach() set, so it must log its own name to keep the
        // order complete. The write to COD_EMPR is there for the Modified check after Append.
        ds->OnNewRecord = [&](SClientDataSet *d) {
            log.events.append(u"OnNewRecord"_qs);
            d->FieldByName(u"COD_EMPR"_qs)->SetAsInteger(1);
        };

        ds->Open();
        QCOMPARE(log.take(), u"AfterOpen AfterScroll"_qs);
        ds->Next();
        QCOMPARE(log.take(), u"BeforeScroll AfterScroll"_qs);
        ds->Last();
        ds->Next();  // already at the end
        // Drops the events of Last and of the first Next, so what follows is the log of a single
        // Next at the end. That Next announces a move with BeforeScroll, but no AfterScroll comes
        // because the row does not change.
        log.take();
        ds->Next();
        QCOMPARE(log.take(), u"BeforeScroll"_qs);

        ds->Append();
        QCOMPARE(log.take(), u"BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll"_qs);
        QCOMPARE(ds->State(), dsInsert);
        QVERIFY(!ds->Modified());  // what OnNewRecord wrote does not count as typed
        ds->Cancel();
        QCOMPARE(log.take(), u"BeforeCancel BeforeScroll AfterCancel AfterScroll"_qs);
        QCOMPARE(ds->RecordCount(), 3);

        ds->First();
        log.take();
        ds->Edit();
        QCOMPARE(log.take(), u"BeforeEdit AfterEdit"_qs);
        ds->Edit();  // already editing: nothing
        QCOMPARE(log.take(), QString());
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"XX"_qs);
        ds->Post();
        QCOMPARE(log.take(), u"BeforePost AfterPost AfterApplyUpdates"_qs);

        // A delete goes to the server at once, without a separate call: AfterApplyUpdates ends the
        // list of events, as it does for the post above.
        ds->Delete();
        QCOMPARE(log.take(), u"BeforeDelete BeforeScroll AfterDelete AfterScroll AfterApplyUpdates"_qs);
        QCOMPARE(ds->RecordCount(), 2);

        // Leaving an edited row posts it; leaving an untouched new row drops it.
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"YY"_qs);
        // The post completes, AfterApplyUpdates included, before the scroll begins. Handlers of
        // BeforeScroll thus find the edited row already saved.
        ds->Next();
        QCOMPARE(log.take(),
                 u"BeforeEdit AfterEdit BeforePost AfterPost AfterApplyUpdates BeforeScroll AfterScroll"_qs);
        ds->Append();
        log.take();
        // Two scrolls are logged: the first belongs to cancelling the new row, the second to First
        // itself. The value OnNewRecord wrote does not count as a change; if it did, the row would
        // be posted instead of dropped.
        ds->First();
        QCOMPARE(log.take(), u"BeforeCancel BeforeScroll AfterCancel AfterScroll BeforeScroll AfterScroll"_qs);
        // Nobody called Post for this value: leaving the row with Next was enough to store it.
        QCOMPARE(m_db.queryValue(u"SELECT count(*) FROM nm_prdef WHERE cod_mdej = 'YY'"_qs).toInt(), 1);

        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Post());  // browsing: not a no-op
    }

    void leavingAnUntouchedNewRow()
    {
        fillHeaders(5);
        auto ds = headers();
        ds->Open();
        ds->Next();
        ds->Insert();   // at row 2, pushing the rows below down by one
        // MoveTo counts from 0. With the new row in place the list is 1001, new, 1002, 1003, 1004,
        // 1005, so index 4 is 1004. Dropping the new row moves 1004 up to index 3; applying the
        // old index after that would wrongly land on 1005.
        ds->MoveTo(4);  // the grid's index, counted with the new row in place
        QCOMPARE(ds->State(), dsBrowse);
        QCOMPARE(ds->RecordCount(), 5);
        QCOMPARE(ds->FieldByName(u"COD_EMPL"_qs)->AsFloat(), 1004.0);

        // Index 1 is row 2. It is neither the first nor the last row, so the check after Cancel
        // can tell a true return from a jump to either end.
        ds->MoveTo(1);
        ds->Append();
        ds->Cancel();  // back on the row that was current, not the last one
        QCOMPARE(ds->RecNo(), 2);
    }

    void allRowsAtOnce()
    {
        fillHeaders(230);
        auto ds = headers();
        // With -1 all rows come with the open itself, in one request, where rowsArriveInPackets
        // needs five for the same 230.
        ds->SetPacketRecords(-1);
        m_conn.ResetRequestCount();
        ds->Open();
        QCOMPARE(ds->FetchedCount(), 230);
        QVERIFY(ds->AllFetched());
        QCOMPARE(m_conn.RequestCount(), 1);
    }

    void firstRowWhoseNamesFailStillOpensTheList()
    {
        auto ds = headers();
        QStringList events;
        ds->AfterOpen = [&](SClientDataSet *) { events << u"AfterOpen"_qs; };
        ds->AfterScroll = [&](SClientDataSet *) { events << u"AfterScroll"_qs; };
        // Fails for the first row alone, so the error comes up during Open while the other rows
        // can be worked out.
        ds->OnCalcFields = [](SClientDataSet *d) {
            if (d->FieldByName(u"COD_EMPL"_qs)->AsFloat() == 1001)
                throw EDatabaseError(u"Concepto No existe"_qs);
        };
        // The error reaches the caller, but only after the dataset is open and both events have
        // fired. A caller that catches it has a working list.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Open());
        QCOMPARE(ds->State(), dsBrowse);
        QCOMPARE(events.join(u' '), u"AfterOpen AfterScroll"_qs);
        // Moving onto it again finishes the move before the error goes on.
        ds->Next();
        events.clear();
        // The failure of this row was raised by Open already, so neither this read nor the Prior
        // below may raise again; an exception here would end the test.
        ds->RowValue(0, ds->FieldByName(u"DtfNombre"_qs));  // already worked out: reported once
        ds->Prior();
        QCOMPARE(events.join(u' '), u"AfterScroll"_qs);
        QCOMPARE(ds->RecNo(), 1);
    }

    void errorInNewRecordAbandonsTheRow()
    {
        auto ds = headers();
        ds->Open();
        // Moves off the first row, so that the check for row 2 below proves a return to the row
        // that was current.
        ds->Next();
        ds->OnNewRecord = [](SClientDataSet *) {
            throw EDatabaseError(u"Debe Grabar Primero el Registro Cabecera."_qs);
        };
        QCOMPARE(raisedMessage<EDatabaseError>([&] { ds->Append(); }), u"Debe Grabar Primero el Registro Cabecera."_qs);
        QCOMPARE(ds->State(), dsBrowse);
        QCOMPARE(ds->RecNo(), 2);
        QCOMPARE(ds->RecordCount(), 3);
    }

    void validationRefusesTheValue()
    {
        auto ds = headers();
        ds->Open();
        SField *empl = ds->FieldByName(u"COD_EMPL"_qs);
        double seenInside = 0;
        // The handler runs with the new value already in the field, which is why it can judge it
        // with AsFloat. Raising puts the old value back: 13 is seen inside, 1001 is read after,
        // and the row stays in editing for another try.
        empl->OnValidate = [&](SField *f) {
            seenInside = f->AsFloat();
            if (f->AsFloat() == 13)
                throw EDatabaseError(u"Esta Identificación, No Tiene Contratos Activos "_qs);
        };
        ds->Edit();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, empl->SetAsFloat(13));
        QCOMPARE(seenInside, 13.0);
        QCOMPARE(empl->AsFloat(), 1001.0);
        QCOMPARE(ds->State(), dsEdit);
        empl->SetAsFloat(14);
        QCOMPARE(empl->AsFloat(), 14.0);
        QVERIFY(ds->Modified());
    }

    void calculatedFields()
    {
        fillHeaders(40);
        auto ds = headers();
        ds->SetPacketRecords(10);
        // One entry per run of OnCalcFields. Its size shows whether a read worked the names out or
        // used those it had.
        QStringList calculated;
        ds->OnCalcFields = [&](SClientDataSet *d) {
            SField *name = d->FieldByName(u"DtfNombre"_qs);
            QVERIFY(name->IsNull());  // cleared before every calculation
            calculated.append(d->FieldByName(u"NRO_CONT"_qs)->AsString().trimmed());
            if (d->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed() == u"ZZ"_qs)
                throw EDatabaseError(u"Concepto No existe"_qs);
            name->SetAsString(u"N"_qs + d->FieldByName(u"NRO_CONT"_qs)->AsString().trimmed());
        };
        ds->Open();
        // Only the row being read is calculated, not every row of the packet.
        QCOMPARE(calculated, QStringList{u"C-1"_qs});
        QCOMPARE(ds->FieldByName(u"DtfNombre"_qs)->AsString(), u"NC-1"_qs);
        ds->Next();
        QCOMPARE(calculated.size(), 2);
        // Index 30 is row 31, three packets beyond the ten rows held at first, so the read has to
        // fetch. The current row stays where it was: the edit below works on row 2, as NC-2 after
        // Cancel confirms.
        QCOMPARE(ds->RowValue(30, ds->FieldByName(u"DtfNombre"_qs)).toString(), u"NC-31"_qs);
        QCOMPARE(calculated.size(), 3);
        ds->RowValue(30, ds->FieldByName(u"DtfNombre"_qs));
        QCOMPARE(calculated.size(), 3);  // kept once worked out

        // After a field of the edited row changes, the names follow.
        ds->Edit();
        ds->FieldByName(u"NRO_CONT"_qs)->SetAsString(u"Q-9"_qs);
        QCOMPARE(ds->FieldByName(u"DtfNombre"_qs)->AsString(), u"NQ-9"_qs);
        // A value whose names cannot be worked out is refused like a failed validation.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"ZZ"_qs));
        // Both the code and the name worked out before it are restored: the refused write leaves
        // NQ-9, from the accepted change of contract, untouched.
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed(), u"RV"_qs);
        QCOMPARE(ds->FieldByName(u"DtfNombre"_qs)->AsString(), u"NQ-9"_qs);
        ds->Cancel();
        QCOMPARE(ds->FieldByName(u"DtfNombre"_qs)->AsString(), u"NC-2"_qs);
        // Calculated fields are not for writing outside the calculation.
        ds->Edit();
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->FieldByName(u"DtfNombre"_qs)->SetAsString(u"x"_qs));
        ds->Cancel();
    }

    // A stored row whose names fail can be put into editing, stamped by
    // AfterEdit and corrected; only a write that breaks the names is refused.
    void rowWhoseNamesFailAlreadyCanBeCorrected()
    {
        m_db.clearTable(u"NM_PRDEF"_qs);
        insertHeader(1001, u"C-1"_qs, u"ZZ"_qs);
        auto ds = headers();
        ds->OnCalcFields = [](SClientDataSet *d) {
            if (d->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed() == u"ZZ"_qs)
                throw EDatabaseError(u"Concepto No existe"_qs);
            d->FieldByName(u"DtfNombre"_qs)->SetAsString(u"N"_qs + d->FieldByName(u"COD_MDEJ"_qs)->AsString());
        };
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Open());
        // Writes a field while the names of the row still fail. This must be let through, since
        // the row failed before the write and Edit would otherwise be impossible.
        ds->AfterEdit = [](SClientDataSet *d) { d->FieldByName(u"ACT_ESTA"_qs)->SetAsString(u"M"_qs); };
        ds->Edit();
        QCOMPARE(ds->State(), dsEdit);
        QCOMPARE(ds->FieldByName(u"ACT_ESTA"_qs)->AsString(), u"M"_qs);
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"RV"_qs);
        QCOMPARE(ds->FieldByName(u"DtfNombre"_qs)->AsString().trimmed(), u"NRV"_qs);
        // Once corrected, breaking the names again is refused.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"ZZ"_qs));
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed(), u"RV"_qs);
        // The post goes through with both the stamp and the corrected code, which the two queries
        // read from the table.
        ds->Post();
        QCOMPARE(m_db.queryValue(u"SELECT act_esta FROM nm_prdef"_qs).toString().trimmed(), u"M"_qs);
        QCOMPARE(m_db.queryValue(u"SELECT cod_mdej FROM nm_prdef"_qs).toString().trimmed(), u"RV"_qs);
    }

    // A row that fails on one code still refuses a write that breaks it on
    // another: a missing third party does not let an unknown concept in.
    void writeThatBreaksTheNamesAnotherWayIsRefused()
    {
        m_db.clearTable(u"NM_PRDEF"_qs);
        insertHeader(13, u"C-1"_qs, u"RV"_qs);
        auto ds = headers();
        // The concept is tested first. When both codes are wrong the error is therefore the
        // concept's, which differs from the one the stored row already has.
        ds->OnCalcFields = [](SClientDataSet *d) {
            if (d->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed() == u"ZZ"_qs)
                throw EDatabaseError(u"Concepto No existe"_qs);
            if (d->FieldByName(u"COD_EMPL"_qs)->AsFloat() == 13)
                throw EDatabaseError(u"Tercero No existe"_qs);
        };
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds->Open());
        ds->Edit();
        // The row already fails with 'Tercero No existe'; writing ZZ makes it fail with 'Concepto
        // No existe'. A new reason is the write's own fault, so the write is refused and RV stays.
        QCOMPARE(raisedMessage<EDatabaseError>([&] { ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"ZZ"_qs); }),
                 u"Concepto No existe"_qs);
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed(), u"RV"_qs);
        ds->FieldByName(u"COD_EMPL"_qs)->SetAsFloat(14);
        ds->Post();
        QCOMPARE(m_db.queryValue(u"SELECT cod_empl FROM nm_prdef"_qs).toDouble(), 14.0);
    }

    void requiredFieldsRefuseThePost()
    {
        auto ds = headers();
        ds->Open();
        SField *focused = nullptr;
        // The dataset does not move the focus itself: it signals which field needs it, and the
        // test keeps that field.
        connect(ds.get(), &SClientDataSet::focusFieldRequested, this, [&](SField *f) { focused = f; });
        ds->Append();
        ds->FieldByName(u"ACT_USUA"_qs)->SetAsString(u"ADMIN"_qs);
        ds->FieldByName(u"ACT_HORA"_qs)->SetAsDateTime(QDateTime::currentDateTime());
        ds->FieldByName(u"ACT_ESTA"_qs)->SetAsString(u"A"_qs);
        ds->FieldByName(u"COD_EMPR"_qs)->SetAsInteger(1);
        // COD_EMPL, NRO_CONT and COD_MDEJ are all still empty. The post names just the first of
        // them in the order of declaration.
        QCOMPARE(raisedMessage<EDatabaseError>([&] { ds->Post(); }), u"Field 'Identificación' must have a value"_qs);
        QCOMPARE(focused, ds->FieldByName(u"COD_EMPL"_qs));
        QCOMPARE(ds->State(), dsInsert);
        QCOMPARE(ds->FieldByName(u"ACT_USUA"_qs)->AsString(), u"ADMIN"_qs);
        // The row is still being inserted with what was typed, so filling in the three missing
        // values is enough for a second Post.
        ds->FieldByName(u"COD_EMPL"_qs)->SetAsFloat(77);
        ds->FieldByName(u"NRO_CONT"_qs)->SetAsString(u"N-77"_qs);
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"RV"_qs);
        ds->Post();
        QCOMPARE(ds->State(), dsBrowse);
        QCOMPARE(m_db.queryValue(u"SELECT act_usua FROM nm_prdef WHERE cod_empl = 77"_qs).toString(), u"ADMIN"_qs);
    }

    void duplicateKeyKeepsTheRowForCorrection()
    {
        auto ds = headers();
        ds->Open();
        EventLog log;
        log.attach(ds.get());
        ds->Append();
        ds->FieldByName(u"ACT_USUA"_qs)->SetAsString(u"ADMIN"_qs);
        ds->FieldByName(u"ACT_HORA"_qs)->SetAsDateTime(QDateTime::currentDateTime());
        ds->FieldByName(u"ACT_ESTA"_qs)->SetAsString(u"A"_qs);
        ds->FieldByName(u"COD_EMPR"_qs)->SetAsInteger(1);
        ds->FieldByName(u"COD_EMPL"_qs)->SetAsFloat(1001);
        ds->FieldByName(u"NRO_CONT"_qs)->SetAsString(u"C-1"_qs);  // padded on the server: the same key
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"NEW"_qs);
        // Drops the events of Append, so the log below holds those of the post alone.
        log.take();
        const QString refusal = raisedMessage<EDatabaseError>([&] { ds->Post(); });
        QVERIFY2(refusal.contains(u"key violation"_qs, Qt::CaseInsensitive), qPrintable(refusal));
        QCOMPARE(log.take(), u"BeforePost"_qs);  // neither AfterPost nor AfterApplyUpdates
        QCOMPARE(ds->State(), dsInsert);
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString(), u"NEW"_qs);
        // Changing the contract is enough to make the key unique. The second Post adds the row to
        // the three from init(), giving 4.
        ds->FieldByName(u"NRO_CONT"_qs)->SetAsString(u"C-99"_qs);
        ds->Post();
        QCOMPARE(m_db.queryValue(u"SELECT count(*) FROM nm_prdef"_qs).toInt(), 4);
    }

    void extraColumnsSurviveAnEdit()
    {
        m_db.clearTable(u"NM_PRDEF"_qs);
        insertHeader(5, u"X-1"_qs, u"RV"_qs, 1, u"42, 'a1b2c3d4-0000-1111-2222-333344445555'"_qs);
        auto ds = headers();
        ds->Open();
        // Columns of the answer without a declared field are listed here. The edit below changes
        // another column, and the post must leave these two as they were stored.
        QCOMPARE(ds->ExtraColumns(), (QStringList{u"CAS_CONT"_qs, u"ADJ_GUID"_qs}));
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"MU"_qs);
        ds->Post();
        QCOMPARE(m_db.queryValue(u"SELECT cas_cont FROM nm_prdef"_qs).toInt(), 42);
        QCOMPARE(m_db.queryValue(u"SELECT adj_guid FROM nm_prdef"_qs).toString(),
                 u"a1b2c3d4-0000-1111-2222-333344445555"_qs);
        QCOMPARE(m_db.queryValue(u"SELECT cod_mdej FROM nm_prdef"_qs).toString().trimmed(), u"MU"_qs);
    }

    void unchangedRowWithEmptyColumnsUpdates()
    {
        // FEC_DEJA, CAS_CONT and ADJ_GUID are null and ACT_HORA carries
        // milliseconds: none of it may make the row look changed.
        m_db.clearTable(u"NM_PRDEF"_qs);
        auto ds = headers();
        ds->Open();
        ds->Append();
        ds->FieldByName(u"ACT_USUA"_qs)->SetAsString(u"ADMIN"_qs);
        ds->FieldByName(u"ACT_HORA"_qs)->SetAsDateTime(QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9, 123)));
        ds->FieldByName(u"ACT_ESTA"_qs)->SetAsString(u"A"_qs);
        ds->FieldByName(u"COD_EMPR"_qs)->SetAsInteger(1);
        // The quarter is exact in binary, so a difference after the round trip could not be blamed
        // on rounding of the value typed.
        ds->FieldByName(u"COD_EMPL"_qs)->SetAsFloat(1020304050.25);
        ds->FieldByName(u"NRO_CONT"_qs)->SetAsString(u"P-1"_qs);
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"RV"_qs);
        ds->Post();
        // Reopening makes the dataset hold the row as the server returns it, not as it was typed.
        // That is the copy the posts below start from.
        ds->Close();
        ds->Open();
        QCOMPARE(ds->FieldByName(u"ACT_HORA"_qs)->AsDateTime(), QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9, 123)));
        // The second round edits the row as the first post left it, without reading it again. It
        // fails if the dataset's copy and the stored row have drifted apart.
        for (int round = 0; round < 2; ++round) {
            ds->Edit();
            ds->FieldByName(u"ACT_ESTA"_qs)->SetAsString(round ? u"A"_qs : u"M"_qs);
            ds->Post();
        }
        ds->Delete();
        QCOMPARE(m_db.queryValue(u"SELECT count(*) FROM nm_prdef"_qs).toInt(), 0);
    }

    void rowChangedByAnotherConnectionIsRefused()
    {
        auto ds = headers();
        ds->Open();
        SDCOMConnection other;
        other.Open(m_db.params());
        auto theirs = headers(u"Other"_qs);
        // Moves this dataset from the shared connection, which headers() gives it, to a second
        // one, so its post comes from another user's side.
        theirs->SetRemoteServer(&other);
        theirs->Open();
        theirs->Edit();
        theirs->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"THEIR"_qs);
        theirs->Post();

        // This dataset read the row before the other post and still holds RV. Its own post must be
        // refused rather than write over THEIR.
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"MINE"_qs);
        const QString refusal = raisedMessage<EDatabaseError>([&] { ds->Post(); });
        QVERIFY2(refusal.contains(u"changed by another user"_qs), qPrintable(refusal));
        QCOMPARE(ds->State(), dsEdit);
        QCOMPARE(m_db.queryValue(u"SELECT cod_mdej FROM nm_prdef WHERE cod_empl = 1001"_qs).toString().trimmed(),
                 u"THEIR"_qs);
        // cancelling shows the row as stored now: deleting it goes through
        ds->Cancel();
        QCOMPARE(ds->FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed(), u"THEIR"_qs);
        ds->Delete();
        QCOMPARE(m_db.queryValue(u"SELECT count(*) FROM nm_prdef"_qs).toInt(), 2);
        QCOMPARE(ds->RecordCount(), 2);
    }

    void refreshAfterApplyUpdatesMayReopen()
    {
        auto ds = headers();
        ds->Open();
        // Leaves the first row, so that row 1 after the post can only come from the reopening.
        ds->Last();
        int reopened = 0;
        // Runs inside Post and closes the dataset under it. The rows held before are gone when the
        // handler returns, so nothing after it may count on them. Opening again does not apply
        // updates, which keeps the count at 1.
        ds->AfterApplyUpdates = [&](SClientDataSet *d) {
            ++reopened;
            d->Close();
            d->Open();
        };
        ds->Edit();
        ds->FieldByName(u"COD_MDEJ"_qs)->SetAsString(u"RE"_qs);
        ds->Post();
        QCOMPARE(reopened, 1);
        QCOMPARE(ds->State(), dsBrowse);
        QCOMPARE(ds->RecNo(), 1);  // re-read: on the first row again
        QCOMPARE(ds->RecordCount(), 3);
    }

    void locate_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("recNo");  // 0: not found
        QTest::newRow("number") << u"COD_EMPL"_qs << QVariantList{1002} << 0 << 2;
        // As a text, 100 would be the start of 1001 and match row 1. Partial matching is for text
        // fields, so a number has to be equal.
        QTest::newRow("number is never a prefix")
            << u"COD_EMPL"_qs << QVariantList{u"100"_qs} << int(loPartialKey) << 0;
        QTest::newRow("text exact, padded") << u"NRO_CONT"_qs << QVariantList{u"C-3"_qs} << 0 << 3;
        QTest::newRow("text case") << u"NRO_CONT"_qs << QVariantList{u"c-3"_qs} << 0 << 0;
        QTest::newRow("text case-insensitive")
            << u"NRO_CONT"_qs << QVariantList{u"c-3"_qs} << int(loCaseInsensitive) << 3;
        // All three contracts start with C-, and the answer is row 1 although the search begins
        // with row 2 current: it looks from the first row, not from the current one. The field's
        // name is matched without regard to case as well.
        QTest::newRow("partial") << u"nro_cont"_qs << QVariantList{u"c-"_qs} << int(loCaseInsensitive | loPartialKey)
                                 << 1;
        QTest::newRow("two fields") << u"COD_EMPR;NRO_CONT"_qs << QVariantList{1, u"C-2"_qs} << 0 << 2;
        QTest::newRow("not there") << u"COD_EMPL"_qs << QVariantList{5} << 0 << 0;
        // A value that cannot be turned into the field's type is simply not found; no error is
        // raised.
        QTest::newRow("does not convert") << u"COD_EMPL"_qs << QVariantList{u"abc"_qs} << 0 << 0;
    }
    void locate()
    {
        QFETCH(QString, fields);
        QFETCH(QVariantList, values);
        QFETCH(int, options);
        QFETCH(int, recNo);
        auto ds = headers();
        // One row per packet means that row 3 is not yet held when the search starts.
        ds->SetPacketRecords(1);  // a locate reads on as far as it needs
        ds->Open();
        ds->Next();
        QStringList events;
        ds->BeforeScroll = [&](SClientDataSet *) { events << u"BeforeScroll"_qs; };
        ds->AfterScroll = [&](SClientDataSet *) { events << u"AfterScroll"_qs; };
        const bool found = ds->Locate(fields, values, TLocateOptions(options));
        QCOMPARE(found, recNo != 0);
        // A failed search leaves the dataset on row 2, where Next put it. As with a Next at the
        // end, BeforeScroll has fired by then and AfterScroll does not follow.
        QCOMPARE(ds->RecNo(), found ? recNo : 2);
        QCOMPARE(events.join(u' '), found ? u"BeforeScroll AfterScroll"_qs : u"BeforeScroll"_qs);
    }

    void parametersAndReConsultar()
    {
        m_db.clearTable(u"NM_PRDEF"_qs);
        insertHeader(10, u"A-1"_qs, u"RV"_qs, 1);
        insertHeader(11, u"A-2"_qs, u"RV"_qs, 2);
        insertHeader(12, u"A-3"_qs, u"RV"_qs, 2);
        SClientDataSet ds(u"QryList"_qs);
        ds.SetRemoteServer(&m_conn);
        ds.SetProviderName(u"DtsPNmPrdef"_qs);
        ds.SetSQL({u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF"_qs, u"WHERE COD_EMPR= :PSMCOD_EMPR"_qs,
                   u"AND COD_EMPL >= :P_MIN"_qs});
        // Each line of the SQL ends with a carriage return and line feed, the last one included.
        QCOMPARE(
            ds.CommandText(),
            u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF\r\nWHERE COD_EMPR= :PSMCOD_EMPR\r\nAND COD_EMPL >= :P_MIN\r\n"_qs);
        ds.Params()->Add(u"PSMCOD_EMPR"_qs, ftSmallint);
        SParam *min = ds.Params()->Add(u"P_MIN"_qs);
        QCOMPARE(ds.ParamByName(u"psmcod_empr"_qs)->Name(), u"PSMCOD_EMPR"_qs);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.ParamByName(u"P_NONE"_qs));

        // Gives the values to the parameters in the order they were added and opens the query with
        // them. Company 2 has COD_EMPL 11 and 12, and the minimum of 12 leaves the single row A-3.
        TDtmGnLibre::ReConsultar(&ds, {2, 12.0});
        QCOMPARE(min->DataType(), ftFloat);                       // untyped: takes the type of the value
        QCOMPARE(ds.Params()->Items(0)->DataType(), ftSmallint);  // declared: kept
        QCOMPARE(ds.RecordCount(), 1);
        QCOMPARE(ds.FieldByName(u"NRO_CONT"_qs)->AsString().trimmed(), u"A-3"_qs);
        // No declared fields: the answer's columns became fields, typed.
        QCOMPARE(ds.FieldByName(u"COD_EMPL"_qs)->DataType(), ftFloat);
        QCOMPARE(ds.FieldByName(u"NRO_CONT"_qs)->Size(), 12);

        // The call below passes one value for two parameters: the first gets 2 and P_MIN keeps the
        // 0 set here, so both rows of company 2 come back. More values than parameters is an
        // error.
        ds.ParamByName(u"P_MIN"_qs)->SetValue(0);
        TDtmGnLibre::ReConsultar(&ds, {2});
        QCOMPARE(ds.RecordCount(), 2);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, TDtmGnLibre::ReConsultar(&ds, {1, 2, 3}));
    }

    // Each open binds the fields to the columns of its own answer: columns
    // in another order, a field added or removed while closed, a field
    // whose column is gone, and made fields that follow the answer.
    void fieldsFollowTheColumnsOfEachOpen()
    {
        m_db.clearTable(u"NM_PRDEF"_qs);
        insertHeader(10, u"A-1"_qs, u"RV"_qs);
        SClientDataSet ds(u"QryCols"_qs);
        ds.SetRemoteServer(&m_conn);
        ds.SetProviderName(u"DtsPNmPrdef"_qs);
        SField *empl = ds.AddField(u"QryColsCOD_EMPL"_qs, {u"COD_EMPL"_qs, ftFloat});
        SField *cont = ds.AddField(u"QryColsNRO_CONT"_qs, {u"NRO_CONT"_qs, ftFixedChar, 12});
        // Gives the same dataset another query between a close and an open, so the fields stay and
        // just the answer's columns change.
        const auto reopen = [&](const QString &sql) {
            ds.Close();
            ds.SetSQL({sql});
            ds.Open();
        };

        reopen(u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF"_qs);
        QCOMPARE(empl->AsFloat(), 10.0);
        QCOMPARE(cont->AsString().trimmed(), u"A-1"_qs);
        reopen(u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF"_qs);
        QCOMPARE(empl->AsFloat(), 10.0);
        // The columns swap places while the fields keep theirs. Binding by position, or reusing
        // the binding of the open before, would read the contract into COD_EMPL.
        reopen(u"SELECT NRO_CONT, COD_EMPL FROM NM_PRDEF"_qs);
        QCOMPARE(empl->AsFloat(), 10.0);
        QCOMPARE(cont->AsString().trimmed(), u"A-1"_qs);
        // Same count, another column under a field's name position.
        reopen(u"SELECT COD_MDEJ, COD_EMPL, NRO_CONT FROM NM_PRDEF"_qs);
        QCOMPARE(cont->AsString().trimmed(), u"A-1"_qs);

        ds.Close();
        // A number that differs once the set of fields has changed. Adding a field changes it, and
        // so does an open that makes other fields, as checked with QryMade below.
        const quint64 before = ds.FieldsVersion();
        SField *mdej = ds.AddField(u"QryColsCOD_MDEJ"_qs, {u"COD_MDEJ"_qs, ftFixedChar, 5});
        QVERIFY(ds.FieldsVersion() != before);
        reopen(u"SELECT COD_MDEJ, COD_EMPL, NRO_CONT FROM NM_PRDEF"_qs);
        QCOMPARE(mdej->AsString().trimmed(), u"RV"_qs);
        QCOMPARE(empl->AsFloat(), 10.0);

        // A field whose column the answer lacks refuses every open, not only the first.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(raisedMessage<EDatabaseError>([&] { reopen(u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF"_qs); }),
                     u"QryCols: Field 'COD_MDEJ' not found"_qs);
        }
        ds.Close();
        // Deleting the field also takes it out of the dataset, which has two fields afterwards and
        // opens again without COD_MDEJ in the answer.
        delete mdej;
        reopen(u"SELECT NRO_CONT, COD_EMPL FROM NM_PRDEF"_qs);
        QCOMPARE(ds.Fields().size(), 2);
        QCOMPARE(empl->AsFloat(), 10.0);
        QCOMPARE(cont->AsString().trimmed(), u"A-1"_qs);

        // No fields are declared here, so each open makes them from its answer. After the second
        // query COD_EMPL is gone and COD_MDEJ is there, which is why the fields are looked up by
        // name again rather than kept in pointers.
        SClientDataSet made(u"QryMade"_qs);
        made.SetRemoteServer(&m_conn);
        made.SetProviderName(u"DtsPNmPrdef"_qs);
        made.SetSQL({u"SELECT COD_EMPL, NRO_CONT FROM NM_PRDEF"_qs});
        made.Open();
        const quint64 first = made.FieldsVersion();
        QCOMPARE(made.FieldByName(u"COD_EMPL"_qs)->AsFloat(), 10.0);
        made.Close();
        made.SetSQL({u"SELECT NRO_CONT, COD_MDEJ FROM NM_PRDEF"_qs});
        made.Open();
        QVERIFY(made.FieldsVersion() != first);
        QVERIFY(!made.FindField(u"COD_EMPL"_qs));
        QCOMPARE(made.FieldByName(u"COD_MDEJ"_qs)->AsString().trimmed(), u"RV"_qs);
        QCOMPARE(made.FieldByName(u"NRO_CONT"_qs)->AsString().trimmed(), u"A-1"_qs);
    }
};

CNM_TEST_MAIN_CORE(TstDataSet)
#include "tst_dataset.moc"
