// The history of stored changes: one row per insert, update and delete of a
// header, a novelty or a period, written with the change or not at all.
#include "testsupport.h"

#include "changehistory.h"
#include "core/exceptions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// These three are provider names, the first argument of applyUpdates; the table's name is passed
// separately as the second.
const QString kHeaders = u"DtsPNmPrdef"_s;
const QString kNovelties = u"DtsPNmPrnov"_s;
const QString kPeriods = u"DtsPNmPrpan"_s;
const QString kUser = u"CLERK7"_s;
// Midnight, so the history is expected to write it as 2025-03-31 00:00:00.000.
const QDateTime kEnd(QDate(2025, 3, 31), QTime());

// The order is shared with headerRow, and the tests change values by position: 5 is the contract,
// 6 the reason and 7 the date. A column put in the middle would shift all of these.
const QStringList kHeaderColumns = {u"ACT_USUA"_s, u"ACT_HORA"_s, u"ACT_ESTA"_s, u"COD_EMPR"_s,
                                    u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_MDEJ"_s, u"FEC_DEJA"_s};

// Columns and values are paired by position, so both lists must have the same length and order.
// The original row stays empty, as there is nothing before an insert.
SChange insertOf(const QStringList &columns, const SRow &values)
{
    SChange c;
    c.kind = SChange::Insert;
    c.columns = columns;
    c.values = values;
    return c;
}

SRow headerRow(double empl)
{
    return {u"ADMIN"_s, kEnd, u"A"_s, 1, empl, u"T1"_s, u"RV"_s, kEnd};
}

// The sequence SEC_CONC is fixed at 1, so for one employee only the code tells novelties apart.
// Two with the same code collide on the key, which the refused batch relies on.
SChange novelty(double empl, int code, double total)
{
    return insertOf({u"COD_EMPR"_s, u"RMT_NOVE"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_CONC"_s, u"SEC_CONC"_s,
                     u"VAL_TOTA"_s, u"ACT_USUA"_s},
                    {1, 0, empl, u"T1"_s, code, 1, total, u"ADMIN"_s});
}

// Nothing but the employee varies, so a second period for the same employee would repeat every
// value of the first.
SChange period(double empl)
{
    return insertOf({u"COD_EMPR"_s, u"COD_EMPL"_s, u"NRO_CONT"_s, u"COD_CONC"_s, u"SEC_EMPL"_s, u"PER_DISF"_s,
                     u"FEC_CAU1"_s, u"FEC_CAU2"_s, u"DIA_ACUM"_s},
                    {1, empl, u"T1"_s, 7, 1, 1, QDateTime(QDate(2024, 1, 1), QTime()),
                     QDateTime(QDate(2024, 12, 31), QTime()), 15.0});
}

// The change that turns the row "before" into "after", as a post sends it.
SChange updateOf(const QStringList &columns, const SRow &before, const SRow &after)
{
    SChange c;
    c.kind = SChange::Update;
    c.columns = columns;
    // The original is what the server compares with the stored row: one that no longer matches
    // gets the change refused with ERecordChanged.
    c.original = before;
    c.values = after;
    return c;
}

// Only the original is filled. It names the row to delete and must still match what is stored.
SChange deleteOf(const QStringList &columns, const SRow &before)
{
    SChange c;
    c.kind = SChange::Delete;
    c.columns = columns;
    c.original = before;
    return c;
}

// One NM_PRHIS row in a form easy to compare. The changes map each column's name to an array of
// two, the old value and the new. The time is checked while reading but not kept here.
struct HistoryRow
{
    QString user, operation, table, key;
    QJsonObject changes;
};

}  // namespace

// The tests share one database and never empty it. Each takes unused employee numbers from
// m_nextEmployee, so a search by employee finds the rows of that test alone, whatever ran before.
class TstHistory : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Taken with a postfix increment, so the first test to ask gets 500 and the next 501. A
    // data-driven test takes a new one for every data row.
    double m_nextEmployee = 500;

    std::unique_ptr<IAppServer> connectAs(const QString &user)
    {
        SConnectionParams p = m_db.params();
        if (!CnmTest::isPg())
            p.user = user;  // PostgreSQL's login is the test server's own
        return CreateAppServer(p);
    }

    // The history of the employee's header and details, oldest first.
    QList<HistoryRow> history(double empl)
    {
        // HIS_SECU gives the order of writing, and the tests depend on it when they pick rows by
        // index.
        QList<HistoryRow> out;
        for (const SRow &r : m_db.queryRows(u"SELECT COD_USUA, HIS_OPER, HIS_TABL, HIS_CLAV, HIS_CAMB, HIS_FECH "
                                            "FROM NM_PRHIS WHERE COD_EMPL = :E ORDER BY HIS_SECU"_s,
                                            {{u"E"_s, empl}})) {
            const QJsonDocument doc = QJsonDocument::fromJson(r[4].toString().toUtf8());
            // QVERIFY2 leaves the function with a bare return, which would not compile in one that
            // returns a list. Inside a lambda it only leaves the lambda: the failure is recorded
            // and the loop goes on.
            [&] { QVERIFY2(doc.isObject(), qPrintable(r[4].toString())); }();
            [&] { QVERIFY(r[5].toDateTime().isValid()); }();
            out.append({r[0].toString(), r[1].toString().trimmed(), r[2].toString(), r[3].toString(), doc.object()});
        }
        return out;
    }

    // Counts the rows of all employees, so a history row written under a wrong employee shows up
    // too. Use it as a difference between two moments, not as an absolute number.
    int historyCount() { return m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRHIS"_s).toInt(); }

    // A JSON null on the left stands for no value before, as in an insert, and on the right for
    // none after, as in a delete.
    static QJsonArray pair(const QJsonValue &was, const QJsonValue &now) { return QJsonArray{was, now}; }

private slots:
    void initTestCase() { m_db.createSchema(); }

    // Insert, edit and delete of a header: who, what, which row, and the
    // columns that changed only, each with its old and new value.
    void insertEditDeleteOfAHeader()
    {
        auto server = connectAs(kUser);
        const double empl = m_nextEmployee++;
        const SRow stored = headerRow(empl);
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, stored)});
        SRow edited = stored;
        edited[6] = u"JC"_s;
        edited[7] = QDateTime(QDate(2025, 4, 15), QTime(8, 30));
        edited[5] = u"T1          "_s;  // read back padded: the same value
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {updateOf(kHeaderColumns, stored, edited)});
        // The original sent here still has the padded contract, so the delete also shows that
        // padding does not make the row count as changed.
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {deleteOf(kHeaderColumns, edited)});

        const QList<HistoryRow> rows = history(empl);
        QCOMPARE(rows.size(), 3);
        // Expected for all three operations: the key is written with the trimmed contract even
        // though the update and the delete sent it padded.
        const QString key = u"COD_EMPR=1, COD_EMPL=%1, NRO_CONT=T1"_s.arg(empl);
        QStringList operations;
        for (const HistoryRow &r : rows) {
            operations.append(r.operation);
            QCOMPARE(r.table, u"NM_PRDEF"_s);
            QCOMPARE(r.key, key);
            if (!CnmTest::isPg())
                QCOMPARE(r.user, kUser);
        }
        QCOMPARE(operations, (QStringList{u"I"_s, u"U"_s, u"D"_s}));

        // an insert: every column given a value, from nothing
        QCOMPARE(rows[0].changes.size(), kHeaderColumns.size());
        // Numbers are kept in the changes as text, so the employee is compared with "500" and not
        // with 500.
        QCOMPARE(rows[0].changes.value(u"COD_EMPL"_s).toArray(), pair(QJsonValue::Null, QString::number(empl)));
        QCOMPARE(rows[0].changes.value(u"FEC_DEJA"_s).toArray(), pair(QJsonValue::Null, u"2025-03-31 00:00:00.000"_s));
        // an update: the two columns changed, not the padded contract
        QCOMPARE(rows[1].changes.keys(), (QStringList{u"COD_MDEJ"_s, u"FEC_DEJA"_s}));
        QCOMPARE(rows[1].changes.value(u"COD_MDEJ"_s).toArray(), pair(u"RV"_s, u"JC"_s));
        QCOMPARE(rows[1].changes.value(u"FEC_DEJA"_s).toArray(),
                 pair(u"2025-03-31 00:00:00.000"_s, u"2025-04-15 08:30:00.000"_s));
        // a delete: every value it held, to nothing
        QCOMPARE(rows[2].changes.value(u"COD_MDEJ"_s).toArray(), pair(u"JC"_s, QJsonValue::Null));
        QCOMPARE(rows[2].changes.size(), kHeaderColumns.size());
    }

    // A header's delete takes its novelties and periods with it: each of
    // them is recorded as deleted, with the values it held. Details inserted
    // in one batch (which share one statement) are each recorded too.
    void headerDeleteRecordsItsDetails()
    {
        auto server = connectAs(kUser);
        const double empl = m_nextEmployee++;
        const SRow stored = headerRow(empl);
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, stored)});
        // Three novelties that differ in code and total travel in one call, so each must get its
        // own history row with its own values.
        server->applyUpdates(kNovelties, u"NM_PRNOV"_s,
                             {novelty(empl, 10, 1500.5), novelty(empl, 11, 2000), novelty(empl, 12, 0.1)});
        server->applyUpdates(kPeriods, u"NM_PRPAN"_s, {period(empl)});
        // Only the header's delete is sent. The four detail deletes expected below have to be
        // recorded by the server itself.
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {deleteOf(kHeaderColumns, stored)});

        const QList<HistoryRow> rows = history(empl);
        QStringList seen;
        for (const HistoryRow &r : rows)
            seen.append(r.operation + u' ' + r.table);
        // Ten rows in all: 0 to 4 are the inserts in the order sent, 5 to 9 the deletes with the
        // header first. The checks further down use these positions: 1 is the novelty with code
        // 10, and 9 is the deleted period.
        QCOMPARE(seen,
                 (QStringList{u"I NM_PRDEF"_s, u"I NM_PRNOV"_s, u"I NM_PRNOV"_s, u"I NM_PRNOV"_s, u"I NM_PRPAN"_s,
                              u"D NM_PRDEF"_s, u"D NM_PRNOV"_s, u"D NM_PRNOV"_s, u"D NM_PRNOV"_s, u"D NM_PRPAN"_s}));
        // The totals are sorted as text before comparing, so the test does not depend on the order
        // in which the three novelties were deleted.
        QStringList totals;
        for (const HistoryRow &r : rows)
            if (r.table == u"NM_PRNOV"_s && r.operation == u"D"_s)
                totals.append(r.changes.value(u"VAL_TOTA"_s).toArray().at(0).toString());
        totals.sort();
        QCOMPARE(totals, (QStringList{u"0.1"_s, u"1500.5"_s, u"2000"_s}));
        QCOMPARE(rows[1].key, u"COD_EMPR=1, COD_EMPL=%1, NRO_CONT=T1, COD_CONC=10, SEC_CONC=1"_s.arg(empl));
        QCOMPARE(rows[9].changes.value(u"FEC_CAU2"_s).toArray(), pair(u"2024-12-31 00:00:00.000"_s, QJsonValue::Null));
        QCOMPARE(rows[9].changes.value(u"DIA_ACUM"_s).toArray(), pair(u"15"_s, QJsonValue::Null));
    }

    // A refused change writes nothing, and is reported as it is without
    // the history; the batch's changes before it are not recorded either.
    void refusedChangesWriteNone_data()
    {
        // Each name selects one branch of the test below; a name that matches none of the first
        // three falls into the batch branch.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("duplicate key") << u"key"_s;
        QTest::newRow("changed by another user") << u"changed"_s;
        QTest::newRow("delete of a row changed by another user") << u"gone"_s;
        QTest::newRow("second change of a batch") << u"batch"_s;
    }
    void refusedChangesWriteNone()
    {
        QFETCH(QString, refusal);
        auto server = connectAs(kUser);
        const double empl = m_nextEmployee++;
        const SRow stored = headerRow(empl);
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, stored)});
        // Taken after the header's own insert, so that the refused change alone could move the
        // count.
        const int before = historyCount();

        // Claims the reason was XX while RV is stored, which is how a row looks to a client after
        // someone else has changed it.
        SRow stale = stored;
        stale[6] = u"XX"_s;
        SRow edited = stored;
        edited[6] = u"JC"_s;
        // A valid novelty by itself. In the batch it comes first, and the second one repeats code
        // 20 with total 11, so the key violation arrives after this one was accepted and must undo
        // it as well.
        const SChange fine = novelty(empl, 20, 10);
        // Filled only by the ERecordChanged handler, so the text is checked for the two stale
        // cases and skipped for key violations.
        QString message;
        try {
            if (refusal == u"key"_s)
                server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, stored)});
            else if (refusal == u"changed"_s)
                server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {updateOf(kHeaderColumns, stale, edited)});
            else if (refusal == u"gone"_s)
                server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {deleteOf(kHeaderColumns, stale)});
            else
                server->applyUpdates(kNovelties, u"NM_PRNOV"_s, {fine, novelty(empl, 20, 11)});
            QFAIL("the change was stored");
        } catch (const EKeyViolation &) {
            // Checks that the refusal is of the kind this data row calls for; the right exception
            // for the wrong case would otherwise pass.
            QVERIFY(refusal == u"key"_s || refusal == u"batch"_s);
        } catch (const ERecordChanged &e) {
            message = e.Message();
            QVERIFY(refusal == u"changed"_s || refusal == u"gone"_s);
            // the row as stored now travels with the refusal, as before
            QCOMPARE(e.stored(), ERecordChanged::Found);
            QCOMPARE(e.current().value(6).toString().trimmed(), u"RV"_s);
        }
        if (!message.isEmpty())
            QCOMPARE(message, u"Record not found or changed by another user"_s);
        QCOMPARE(historyCount(), before);
        // Matters for the batch: the first novelty must be gone along with its history. In the
        // other cases no novelty was sent.
        QCOMPARE(m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = :E"_s, {{u"E"_s, empl}}).toInt(), 0);
        // the stored row and its history go on as before
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {updateOf(kHeaderColumns, stored, edited)});
        // Exactly one more: the update is accepted because the stored row still equals the
        // original, and nothing held back from the refused change is written with it.
        QCOMPARE(historyCount(), before + 1);
    }

    // Inside the client's transaction the history is the transaction's:
    // stored at the commit, gone with a rollback or a refusal.
    void historyFollowsTheTransaction()
    {
        auto server = connectAs(kUser);
        // One employee for each ending, so that what remains of each transaction can be counted
        // apart.
        const double kept = m_nextEmployee++, dropped = m_nextEmployee++, refused = m_nextEmployee++;
        server->beginTransaction();
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, headerRow(kept))});
        server->applyUpdates(kNovelties, u"NM_PRNOV"_s, {novelty(kept, 1, 5)});
        server->commitTransaction();
        // The header and its novelty, one row each.
        QCOMPARE(history(kept).size(), 2);

        server->beginTransaction();
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, headerRow(dropped))});
        server->rollbackTransaction();
        QCOMPARE(history(dropped).size(), 0);

        server->beginTransaction();
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, headerRow(refused))});
        // The header of kept already exists from the first transaction, so this insert breaks the
        // key. The valid insert before it belongs to the same transaction and has to vanish with
        // the rollback.
        QVERIFY_THROWS_EXCEPTION(
            EKeyViolation, server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, headerRow(kept))}));
        server->rollbackTransaction();
        QCOMPARE(history(refused).size(), 0);
        // Still the two rows from the first commit: the refused duplicate added none to the
        // employee it named.
        QCOMPARE(history(kept).size(), 2);
    }

    // The module reads the history through its provider, newest first, and
    // cannot change it through any provider.
    void providerReadsOnly()
    {
        auto server = connectAs(kUser);
        const double empl = m_nextEmployee++;
        const SRow stored = headerRow(empl);
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {insertOf(kHeaderColumns, stored)});
        server->applyUpdates(kNovelties, u"NM_PRNOV"_s, {novelty(empl, 3, 7)});
        SRow edited = stored;
        edited[6] = u"JC"_s;
        server->applyUpdates(kHeaders, u"NM_PRDEF"_s, {updateOf(kHeaderColumns, stored, edited)});

        SOpenRequest request;
        request.provider = u"DtsPNmPrhis"_s;
        request.commandText = u"SELECT * FROM NM_PRHIS"_s;  // ignored: the provider runs its own
        // Company, employee and contract limit the result to this test's header and its novelty,
        // which have three changes between them.
        request.params = {
            {u"PSMCODEMPR"_s, ftSmallint, 1}, {u"PFLCODEMPL"_s, ftFloat, empl}, {u"PSTNROCONT"_s, ftString, u"T1"_s}};
        auto cursor = server->open(request);
        QList<SRow> rows;
        // The work is in the condition: it fetches up to 100 rows at a time until the cursor
        // reports no more.
        while (cursor->fetch(100, rows)) {
        }
        QCOMPARE(rows.size(), 3);
        // Positions in the provider's result, where 0 is the sequence HIS_SECU. The rows expected
        // are the header's update, the novelty's insert and the header's insert, the reverse of
        // the order in which they were made.
        const int operation = 3, table = 4;
        QCOMPARE(rows[0][operation].toString().trimmed(), u"U"_s);
        QCOMPARE(rows[1][table].toString(), u"NM_PRNOV"_s);
        QCOMPARE(rows[2][operation].toString().trimmed(), u"I"_s);
        QVERIFY(rows[0][0].toLongLong() > rows[1][0].toLongLong());

        // Names an existing history row by its real sequence, so the refusal cannot come from the
        // row being absent.
        SChange erase = deleteOf({u"HIS_SECU"_s}, {rows[0][0]});
        QVERIFY_THROWS_EXCEPTION(EServerError, server->applyUpdates(u"DtsPNmPrhis"_s, u"NM_PRHIS"_s, {erase}));
        // The same delete through the headers' provider, which accepts changes to its own table:
        // naming the history table there must not get around the refusal.
        QVERIFY_THROWS_EXCEPTION(EServerError, server->applyUpdates(kHeaders, u"NM_PRHIS"_s, {erase}));
        QCOMPARE(history(empl).size(), 3);
    }

    // One stored value, one text, however the client sent it.
    void valueTexts_data()
    {
        // The field type travels as a plain int and is cast back to TFieldType when the column is
        // built.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole amount") << int(ftFloat) << 0 << QVariant(1001.0) << u"1001"_s;
        QTest::newRow("large amount") << int(ftFloat) << 0 << QVariant(12345678.25) << u"12345678.25"_s;
        // The same number may arrive as text with a leading space; the text written has to be the
        // one a double would give.
        QTest::newRow("amount as text") << int(ftFloat) << 0 << QVariant(u" 450001.5"_s) << u"450001.5"_s;
        QTest::newRow("code as double") << int(ftSmallint) << 0 << QVariant(7.0) << u"7"_s;
        QTest::newRow("padded code") << int(ftFixedChar) << 12 << QVariant(u"C-01   "_s) << u"C-01"_s;
        // Milliseconds are padded to three digits, so 7 is written as 007.
        QTest::newRow("date") << int(ftDateTime) << 0 << QVariant(QDateTime(QDate(2025, 2, 3), QTime(4, 5, 6, 7)))
                              << u"2025-02-03 04:05:06.007"_s;
        // This row and the next form a pair: null must give a null string, and an empty text an
        // empty string that is not null.
        QTest::newRow("null") << int(ftString) << 8 << QVariant() << QString();
        QTest::newRow("empty text") << int(ftString) << 8 << QVariant(u""_s) << u""_s;
    }
    void valueTexts()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        const QString written = ChangeHistory::Text(SColumn{u"C"_s, TFieldType(type), size}, value);
        QCOMPARE(written, text);
        // Needed besides the comparison above, because QString treats a null and an empty string
        // as equal.
        QCOMPARE(written.isNull(), text.isNull());
    }

    // Whatever a clerk types, the changes read back as the JSON they were.
    void changesReadBackForAnyText()
    {
        auto server = connectAs(kUser);
        const double empl = m_nextEmployee++;
        // Holds what JSON must escape, namely quotes, a backslash, a line break, a tab and a
        // control character, together with letters outside ASCII. Written raw, the first of these
        // would already break the parsing in history.
        const QString typed = u"dijo \"no\" \\ {x}\n\ttab \u0001 ñ €"_s;
        SChange p = period(empl);
        // The column and its value are appended together, as the two lists are matched by
        // position.
        p.columns.append(u"OBS_ERVA"_s);
        p.values.append(typed);
        server->applyUpdates(kPeriods, u"NM_PRPAN"_s, {p});
        const QList<HistoryRow> rows = history(empl);
        // Only the period was inserted for this employee, without a header, so its row is the
        // single one.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].changes.value(u"OBS_ERVA"_s).toArray(), pair(QJsonValue::Null, typed));
    }
};

CNM_TEST_MAIN_CORE(TstHistory)
#include "tst_history.moc"
