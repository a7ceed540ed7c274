/*
 * Exercises the application server against a real database: typed answers, parameters, conditions,
 * snapshots, pending lists, updates and the refusals that guard them. One database filled with
 * demo data and one server connection are made at the start and shared. A typical test opens a
 * cursor through that server, drains it with fetchAll, sends changes with applyUpdates, and then
 * checks what is stored through the database helper, which goes past the server. Tests keep apart
 * by using company numbers of their own, but some rows are left for later functions, so the order
 * of the functions counts. A few cases run on one of the two engines only.
 */
#include "testsupport.h"

#include "core/exceptions.h"
#include "engine.h"
#include "servermethods.h"
#include "sqltext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <cmath>
#include <cstring>
#include <limits>

// Lets a condition tree be a column of a test table, which stores its values as QVariant. The
// macro has to stand outside any namespace and before the first use of the type in addColumn or
// QFETCH.
Q_DECLARE_METATYPE(SExpr)

using namespace Qt::StringLiterals;
using CnmTest::raisedMessage;

namespace {

// Carries no WHERE clause: tests narrow the list by passing a condition tree beside the text, and
// the server joins the two.
const QString kHeaders = QStringLiteral("select * from nm_prdef\r\n");
// The three parameters are the ones detailParams supplies, and the period query below uses the
// same names.
const QString kNovelties = QStringLiteral("SELECT * FROM NM_PRNOV\r\nWHERE COD_EMPR= :PSMCODEMPR\r\n"
                                          "AND COD_EMPL= :PFLCODEMPL\r\nAND NRO_CONT= :PSTNROCONT\r\n");
const QString kPeriods = QStringLiteral("SELECT * FROM NM_PRPAN\r\nWHERE COD_EMPR= :PSMCODEMPR\r\n"
                                        "AND COD_EMPL= :PFLCODEMPL\r\nAND NRO_CONT= :PSTNROCONT\r\n");

SExpr col(const char *name)
{
    return SExpr::column(QString::fromLatin1(name));
}
SExpr val(const QVariant &v)
{
    return SExpr::literal(v);
}
// The value may be a number, a text or a date-time. It stays a literal node in the tree and is not
// pasted into SQL text here.
SExpr eq(const char *name, const QVariant &v)
{
    return SExpr::compare(QStringLiteral("="), col(name), val(v));
}
// Wraps the condition in the given number of Not nodes. An odd number turns its meaning round: 23
// of them over "reason is TC" select the headers of company 50 whose reason is something else,
// employees 1, 3 and 5.
SExpr nots(int levels, SExpr e)
{
    for (int i = 0; i < levels; ++i)
        e = SExpr{SExpr::Not, {}, {}, {std::move(e)}};
    return e;
}

// (COD_EMPL > 0 OR (COD_EMPL > 0 AND (...))), true for every row
SExpr alternating(int levels)
{
    const SExpr positive = SExpr::compare(QStringLiteral(">"), SExpr::column(QStringLiteral("COD_EMPL")),
                                          SExpr::literal(0));
    // Each step puts the same true comparison beside the tree built so far, with And on even steps
    // and Or on odd ones. Since each part is true, the result stays true at any depth and only the
    // nesting is under test.
    SExpr e = positive;
    for (int i = 0; i < levels; ++i)
        e = SExpr{i % 2 ? SExpr::Or : SExpr::And, {}, {}, {positive, std::move(e)}};
    return e;
}

SExpr compares(int levels)
{
    // Each step makes the tree so far the left operand of a new comparison, as in ((COD_EMPL = 1)
    // = 1). The depth grows through operands and not through And, Or or Not, so a limit that
    // counted only those would miss it.
    SExpr e = SExpr::column(QStringLiteral("COD_EMPL"));
    for (int i = 0; i < levels; ++i)
        e = SExpr::compare(QStringLiteral("="), std::move(e), SExpr::literal(1));
    return e;
}

// For the kinds that have no helper of their own here. The column comes first in the arguments and
// the values follow, so In with a column alone means a list of no values.
SExpr node(SExpr::Kind kind, QList<SExpr> args, const QString &text = {})
{
    return {kind, text, {}, std::move(args)};
}

// The values for the master's key, typed as the detail queries need them. The order is of no
// importance, as the server matches parameters by name.
QList<SParamValue> detailParams(int company, double employee, const QString &contract)
{
    return {{QStringLiteral("PSMCODEMPR"), ftSmallint, company},
            {QStringLiteral("PFLCODEMPL"), ftFloat, employee},
            {QStringLiteral("PSTNROCONT"), ftString, contract}};
}

// fetch appends to the list and tells whether more rows follow, so the loop needs no body. A small
// packet size makes the answer cross packet borders, which some tests want.
QList<SRow> fetchAll(ISCursor &cursor, int packet = 100)
{
    QList<SRow> rows;
    while (cursor.fetch(packet, rows)) {
    }
    return rows;
}

// The comparison is sensitive to case, so names are given in the case the answer uses. Callers
// index with the result directly, so the column must be in the answer: -1 is no valid index.
int indexOf(const ISCursor &cursor, const char *name)
{
    const QList<SColumn> &cols = cursor.columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].name == QLatin1String(name))
            return i;
    return -1;
}

QStringList namesOf(const QList<SColumn> &cols)
{
    QStringList names;
    for (const SColumn &c : cols)
        names.append(c.name);
    return names;
}

// Starts with the old and the new values alike; the caller then overwrites the values it wants
// changed. The original must stay as it was read, because the server finds the row by it and
// refuses the change when the stored row differs.
SChange changeFrom(const ISCursor &cursor, SChange::Kind kind, const SRow &original)
{
    SChange ch;
    ch.kind = kind;
    ch.columns = namesOf(cursor.columns());
    ch.original = original;
    ch.values = original;
    return ch;
}

// An insert has no original row. The values are matched to the columns by position, so both lists
// must have the same order and length.
SChange insertOf(const QStringList &columns, const SRow &values)
{
    SChange ch;
    ch.kind = SChange::Insert;
    ch.columns = columns;
    ch.values = values;
    return ch;
}

// The order here is the order in which newHeader lists its values. The header's two other columns,
// CAS_CONT and ADJ_GUID, are left out and so read back as null.
const QStringList kHeaderColumns = {QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA"),
                                    QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"),
                                    QStringLiteral("COD_MDEJ"), QStringLiteral("FEC_DEJA")};

// The arguments end with the leaving date and then the reason, while the columns hold them the
// other way round. Without a date FEC_DEJA is stored as null. The time stamp has 456 milliseconds
// on purpose, so that a change which finds its row by the original has to match them too.
SChange newHeader(int company, double employee, const QString &contract, const QVariant &leaving = {},
                  const QString &reason = QStringLiteral("RV"))
{
    return insertOf(kHeaderColumns, {QStringLiteral("TEST"), QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 456)),
                                     QStringLiteral("A"), company, employee, contract, reason, leaving});
}

// A provider of each way the server reads: a keyed read answers at once, a
// list streams its rows.
void bothReadPaths()
{
    QTest::addColumn<QString>("provider");
    QTest::newRow("keyed read") << "DtsPBiEmple";
    QTest::newRow("list") << "DtsPTemporal";
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and this class relies on it. Company 50
// holds six known headers that many functions count, so they must come out of each function
// unchanged. Company 61 is filled by charKeysIgnoreTrailingBlanks and read by
// parametersMatchByName; the 2500 headers of company 65 pass from listStreamsEveryRowOnce to
// writesWhileListIsPendingAreSeen.
class TestServer : public QObject
{
    Q_OBJECT

private:
    // Declared before the server, so that it is destroyed after it should cleanupTestCase not run.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<IAppServer> m_server;

    // Sends the request through the shared server. The condition travels as a tree of its own
    // beside the text, and an empty one asks for all rows.
    std::unique_ptr<ISCursor> open(const QString &provider, const QString &text, const QList<SParamValue> &params = {},
                                   const SExpr &where = {})
    {
        return m_server->open({provider, text, params, where});
    }
    // Asks the database helper and not the server under test, so it shows what has really been
    // stored. Inside a snapshot the two can differ, and the snapshot tests make use of that.
    int count(const QString &sql, const QVariantMap &params = {}) { return m_db->queryValue(sql, params).toInt(); }
    // The company's headers as a keyed look-up's provider counts them (read
    // whole at once, where a list is streamed).
    int headersLookedUp(int company)
    {
        // Unlike count, this goes through the server under test and so sees what an open snapshot
        // lets it see.
        auto c = open(QStringLiteral("DtsPNmMdeja"),
                      QStringLiteral("SELECT COUNT(*) AS N FROM NM_PRDEF WHERE COD_EMPR = %1").arg(company));
        return fetchAll(*c).first().first().toInt();
    }
    // A header stored by another session, past the server under test.
    void storeHeaderElsewhere(int company, int employee)
    {
        // The contract is the same for each row, so the company and employee together have to be
        // new on each call.
        m_db->exec(QStringLiteral("INSERT INTO NM_PRDEF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, "
                                  "COD_MDEJ) VALUES ('T', :H, 'A', :C, :E, 'S-1', 'RV')"),
                   {{QStringLiteral("H"), QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
                    {QStringLiteral("C"), company},
                    {QStringLiteral("E"), employee}});
    }
    // Headers and their details for the company the test owns.
    void headersOf(int company, int n)
    {
        // For the six headers of company 50, odd employees get reason RV and even ones TC, and
        // employees 3 and 6 have no leaving date. The others left on the day after their number:
        // employee 2 on 3 January, employee 5 on 6 January. The condition tests count on these
        // numbers.
        QList<SChange> changes;
        for (int i = 1; i <= n; ++i)
            changes.append(newHeader(company, i, QStringLiteral("W-%1").arg(i),
                                     i % 3 == 0 ? QVariant() : QVariant(QDate(2024, 1, i % 28 + 1).startOfDay()),
                                     i % 2 ? QStringLiteral("RV") : QStringLiteral("TC")));
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), changes);
    }

private slots:
    void initTestCase()
    {
        // The tables must exist before the server connects, because opening a session on a
        // database without the payroll tables is refused, as connectionErrors shows.
        m_db = std::make_unique<TestDatabase>();
        m_db->createSchema();
        m_db->fillDemo(DemoOptions::ofSize(30));
        m_server = m_db->connect();
        headersOf(50, 6);
    }

    void cleanupTestCase()
    {
        // The server's connection closes before the database under it goes away.
        m_server.reset();
        m_db.reset();
    }

    void answersAreTyped()
    {
        // FEC_REAL, CAN_NOVE and the other optional columns are not named in the insert, so they
        // hold null. The times differ in kind, midnight in one column and 789 milliseconds in the
        // other, to show that neither is rounded or shifted.
        m_db->exec(QStringLiteral("INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, "
                                  "FEC_PAGO, TIP_NOVE, VAL_TOTA, SAL_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) VALUES "
                                  "(60, 0, 1234.5, 'T-1', 110, 1, :PAGO, 'V', 1500.25, 0, 'ADMIN', :HORA, 'A')"),
                   {{QStringLiteral("PAGO"), QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
                    {QStringLiteral("HORA"), QDateTime(QDate(2024, 3, 1), QTime(8, 9, 10, 789))}});
        auto c = open(QStringLiteral("DtsPNmPrnov"), kNovelties, detailParams(60, 1234.5, QStringLiteral("T-1")));
        const QStringList expected = QStringLiteral("COD_EMPR RMT_NOVE COD_EMPL NRO_CONT COD_CONC SEC_CONC FEC_PAGO "
                                                    "FEC_REAL TIP_NOVE CAN_NOVE VAL_CUOT NUM_CUOT VAL_TOTA SAL_NOVE "
                                                    "COD_TERC ABR_APLI SEC_APLI EST_NOVE ACT_USUA ACT_HORA ACT_ESTA")
                                         .split(QLatin1Char(' '));
        // The whole list of names is compared in order, since a client that addresses fields by
        // position depends on the order as much as on the names.
        QCOMPARE(namesOf(c->columns()), expected);
        const auto typeOf = [&](const char *n) { return c->columns()[indexOf(*c, n)]; };
        QCOMPARE(typeOf("COD_EMPR").type, ftSmallint);
        QCOMPARE(typeOf("RMT_NOVE").type, ftInteger);
        QCOMPARE(typeOf("COD_EMPL").type, ftFloat);
        QCOMPARE(typeOf("NRO_CONT").type, ftFixedChar);
        QCOMPARE(typeOf("NRO_CONT").size, 12);
        QCOMPARE(typeOf("ACT_USUA").type, ftFixedChar);
        QCOMPARE(typeOf("ACT_USUA").size, 8);
        QCOMPARE(typeOf("FEC_REAL").type, ftDateTime);

        const QList<SRow> rows = fetchAll(*c);
        QCOMPARE(rows.size(), 1);
        const SRow &r = rows.first();
        // The type of the value is checked as well as the number: a QVariant converts freely, so a
        // text "60" would pass toInt unnoticed.
        QCOMPARE(r[indexOf(*c, "COD_EMPR")].typeId(), QMetaType::Int);
        QCOMPARE(r[indexOf(*c, "COD_EMPR")].toInt(), 60);
        QCOMPARE(r[indexOf(*c, "COD_EMPL")].typeId(), QMetaType::Double);
        QCOMPARE(r[indexOf(*c, "COD_EMPL")].toDouble(), 1234.5);
        QCOMPARE(r[indexOf(*c, "VAL_TOTA")].toDouble(), 1500.25);
        // A fixed-length text comes back padded to its declared size: "T-1" with nine blanks makes
        // 12, and "ADMIN" with three makes 8.
        QCOMPARE(r[indexOf(*c, "NRO_CONT")], QVariant(QStringLiteral("T-1         ")));
        QCOMPARE(r[indexOf(*c, "ACT_USUA")], QVariant(QStringLiteral("ADMIN   ")));
        QCOMPARE(r[indexOf(*c, "ACT_HORA")], QVariant(QDateTime(QDate(2024, 3, 1), QTime(8, 9, 10, 789))));
        QCOMPARE(r[indexOf(*c, "FEC_PAGO")], QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0))));
        // A null must arrive as an invalid QVariant, and not as a zero or an empty text, or the
        // client could not tell a missing value from a real one.
        for (const char *n : {"FEC_REAL", "CAN_NOVE", "NUM_CUOT", "COD_TERC", "ABR_APLI", "SEC_APLI"})
            QVERIFY2(!r[indexOf(*c, n)].isValid(), n);

        // the header list carries its two extra columns last
        auto list = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, eq("COD_EMPR", 50));
        // The first eight columns are the ones in kHeaderColumns, so the two extra ones begin at
        // index 8.
        QCOMPARE(namesOf(list->columns()).mid(8),
                 (QStringList{QStringLiteral("CAS_CONT"), QStringLiteral("ADJ_GUID")}));
        // The same column name is a varying text in this table and a fixed one in the novelties.
        // The type has to come from the table that was read, not from the name.
        QCOMPARE(list->columns()[0].type, ftString);
        QCOMPARE(list->columns()[0].size, 8);

        // an expression has no declared type: its values give it
        auto expr = open(QStringLiteral("DtsPTemporal"),
                         QStringLiteral("SELECT COUNT(*) AS N FROM NM_PRDEF WHERE COD_EMPR = 50"));
        QCOMPARE(expr->columns().first().name, QStringLiteral("N"));
        QCOMPARE(expr->columns().first().type, ftInteger);
        QCOMPARE(fetchAll(*expr).first().first(), QVariant(6));
    }

    // Values made once are handed out again: whatever shares a slot, every
    // text still reads as the local date-time it spells.
    void dateTimesReadAsSpelled()
    {
        // The dates start again after 1500 steps but with other times. Step 0 is 2020-01-01
        // 00:00:00.000 and step 1500 is the same day at 12:00:02.500, so a value kept by its date
        // alone would be handed out wrongly.
        QList<QDateTime> expected;
        for (int i = 0; i < 3000; ++i)
            expected.append(QDateTime(QDate(2020, 1, 1).addDays(i % 1500), QTime(i % 24, i % 60, i % 7, i % 1000)));
        // The second round asks for texts that were all parsed before, so values that were kept
        // are read as well as values newly made.
        for (int round = 0; round < 2; ++round)
            for (const QDateTime &want : expected) {
                const QByteArray text = want.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
                const QDateTime got = SqlText::parseDateTime(text);
                QCOMPARE(got, want);
                // Equality of two QDateTime values compares the moment in time, so the clock time
                // and the time specification are compared separately.
                QCOMPARE(got.time(), want.time());
                QCOMPARE(got.timeSpec(), Qt::LocalTime);
            }
        // February 2024 has 29 days. A text with the right shape but no such day must give an
        // invalid value, not run on into March.
        QVERIFY(!SqlText::parseDateTime("2024-02-30").isValid());
    }

    // Numbers read exactly as a full conversion reads them, the plain
    // decimals read directly and every other spelling alike.
    void numbersReadAsWritten()
    {
        // The edges are here on purpose. Fifteen nines can be held exactly by a double, whereas
        // sixteen nines lie past 2^53, about 9.007e15, where whole numbers no longer all have a
        // value of their own. The empty text, "-" and "1.2.3" are no numbers, and must give the
        // same result as the full conversion does.
        QList<QByteArray> texts = {"0",
                                   "-0",
                                   "1",
                                   "-1",
                                   "0.1",
                                   "0.3",
                                   "182000",
                                   "182000.5",
                                   "-2.675",
                                   "1.",
                                   ".5",
                                   "999999999999999",
                                   "9999999999999999",
                                   "0.000000000000001",
                                   "0.0000000000000001",
                                   "123456789.123456",
                                   "1e+20",
                                   "-1.5e-07",
                                   "00012.50",
                                   "",
                                   "-",
                                   "1.2.3",
                                   "+4"};
        // A fixed start makes the random texts the same on each run, so a failure can be repeated.
        // The unsigned arithmetic wraps at 64 bits by definition.
        quint64 seed = 12345;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // Up to eleven digits are divided by a power of ten from 1 to 10^8, which puts the
            // decimal point in many places.
            const double v = double(qint64(seed >> 20) % 100000000000) / std::pow(10.0, int(seed % 9));
            // The top four bits of the seed choose 1 to 16 significant digits. With few digits
            // this format turns to exponents, so that spelling is covered; the line after it
            // writes plain decimals with 0 to 6 places.
            texts.append(QByteArray::number(v, 'g', 1 + int(seed >> 60)));
            texts.append(QByteArray::number(v, 'f', int(seed % 7)));
        }
        for (const QByteArray &t : texts) {
            const double want = QByteArrayView(t).toDouble();
            const double got = SqlText::parseDouble(t);
            // The bytes are compared, not the values, because 0 and -0 are equal as numbers but
            // differ in their sign bit.
            QVERIFY2(std::memcmp(&want, &got, sizeof want) == 0, t.constData());
        }
    }

    // Opening a session writes the file's user version back to itself: the
    // value and the data stay as they were, and writes go on as before.
    void openingKeepsTheFileAsItWas()
    {
        if (m_db->params().protocol != QLatin1String("sqlite"))
            QSKIP("the SQLite file only");
        // Any number other than the default 0 will do: a session that set the version to a value
        // of its own would then show.
        m_db->exec(QStringLiteral("PRAGMA user_version = 41"));
        const int headers = count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF"));
        // Two sessions in turn, the second opening a file that a session has already written its
        // version back to.
        for (int session = 0; session < 2; ++session) {
            auto server = m_db->connect();
            auto list = server->open({QStringLiteral("DtsPNmPrdef"), kHeaders, {}, {}});
            QCOMPARE(fetchAll(*list).size(), headers);
        }
        QCOMPARE(m_db->queryValue(QStringLiteral("PRAGMA user_version")).toInt(), 41);
        // Puts the default back for the tests after this one, and the insert that follows shows
        // that a new session can still write.
        m_db->exec(QStringLiteral("PRAGMA user_version = 0"));
        auto server = m_db->connect();
        server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                             {newHeader(51, 1, QStringLiteral("V-1"))});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 51")), 1);
        m_db->exec(QStringLiteral("DELETE FROM NM_PRDEF WHERE COD_EMPR = 51"));
    }

    // Between its begin and end a snapshot's reads see one state, whatever
    // others store meanwhile; a change sent through the server is stored at
    // once and ends it.
    void snapshotReadsOneState()
    {
        // Reads go through the server holding the snapshot, while the rows are stored through the
        // other session, which commits at once.
        const auto headers = [&] { return headersLookedUp(52); };
        const auto storeElsewhere = [&](int employee) { storeHeaderElsewhere(52, employee); };

        m_server->beginSnapshot();
        QCOMPARE(headers(), 0);
        storeElsewhere(1);
        // Begins are counted. The inner end leaves the outer snapshot standing, so the count is
        // still 0 after it, and the row stored meanwhile shows only after the second end.
        m_server->beginSnapshot();  // nested: the outer end counts
        QCOMPARE(headers(), 0);
        m_server->endSnapshot();
        QCOMPARE(headers(), 0);
        m_server->endSnapshot();
        QCOMPARE(headers(), 1);

        m_server->beginSnapshot();
        QCOMPARE(headers(), 1);
        storeElsewhere(2);
        // The snapshot would hide employee 2, stored elsewhere, from the server's reads. Once this
        // change has gone through, both the database helper and the server see three headers: two
        // stored elsewhere and the one sent here.
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                               {newHeader(52, 3, QStringLiteral("S-1"))});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 52")), 3);
        QCOMPARE(headers(), 3);
        // The change has already ended the snapshot, so this end has none to close and must pass
        // quietly, as does the one after it. A caller can thus pair its calls without knowing
        // whether a change came between them.
        m_server->endSnapshot();
        m_server->endSnapshot();  // an end too many changes nothing
        QCOMPARE(headers(), 3);
        m_db->exec(QStringLiteral("DELETE FROM NM_PRDEF WHERE COD_EMPR = 52"));
    }

    // The lists a snapshot opens, before and after others store, read the
    // state its keyed reads see, as a workbook's sheets or a report's pages
    // must; the lists left pending at its end read on in that state, while
    // every read after it, look-ups and lists, reads afresh.
    void snapshotHoldsItsLists()
    {
        // more than a list's first packet, so that a list stays pending
        constexpr int kStored = 100;
        // Opens a new list on each call, and leaves it to the caller when the rows are read. That
        // lets the test separate the moment of opening from the moment of reading.
        const auto headers = [&] {
            return open(
                QStringLiteral("DtsPNmPrdef"), kHeaders, {},
                SExpr::compare(QStringLiteral("="), SExpr::column(QStringLiteral("COD_EMPR")), SExpr::literal(53)));
        };
        const auto lookup = [&] { return headersLookedUp(53); };
        const auto storeElsewhere = [&](int employee) { storeHeaderElsewhere(53, employee); };
        for (int employee = 1; employee <= kStored; ++employee)
            storeElsewhere(employee);
        m_server->beginSnapshot();
        // Opened but not read until after the snapshot has ended, so most of its rows must still
        // come from the old state at that time.
        auto before = headers();
        storeElsewhere(kStored + 1);
        // Opened after row 101 was stored elsewhere, yet it must show the 100 rows of the
        // snapshot. The state belongs to the snapshot, not to the moment a list is opened.
        auto after = headers();
        QCOMPARE(fetchAll(*after).size(), kStored);
        QCOMPARE(lookup(), kStored);
        auto pending = headers();
        storeElsewhere(kStored + 2);
        QCOMPARE(lookup(), kStored);
        // Two lists are still unread here. Ending the snapshot must neither close them nor move
        // them on to the newer rows.
        m_server->endSnapshot();
        // Now the look-up and a new list see all 102 rows, while the two older lists go on giving
        // 100.
        QCOMPARE(lookup(), kStored + 2);
        QCOMPARE(fetchAll(*headers()).size(), kStored + 2);
        QCOMPARE(fetchAll(*before).size(), kStored);
        QCOMPARE(fetchAll(*pending).size(), kStored);

        // a change sent through the server ends it: the lists opened later show it
        m_server->beginSnapshot();
        storeElsewhere(kStored + 3);
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                               {newHeader(53, kStored + 4, QStringLiteral("S-1"))});
        // 100 rows from the loop, three stored elsewhere and one sent through the server make 104.
        QCOMPARE(fetchAll(*headers()).size(), kStored + 4);
        m_server->endSnapshot();
        m_db->exec(QStringLiteral("DELETE FROM NM_PRDEF WHERE COD_EMPR = 53"));
    }

    void companyQueryIsTheServersOwn()
    {
        // the client sends no text; a text it sent would change nothing
        for (const QString &text : {QString(), QStringLiteral("DELETE FROM GN_EMPRE")}) {
            // Only the company number is taken from the request. The second round sends a DELETE
            // as its text, and the count after the loop shows that all four companies are still
            // there.
            auto c = open(QStringLiteral("DtsPGnEmpre"), text, {{QStringLiteral("P_COD_EMPR"), ftSmallint, 7}});
            QCOMPARE(namesOf(c->columns()),
                     QStringLiteral("NOM_EMPR NIT_EMPR BMP_REPO PAI_EMPR").split(QLatin1Char(' ')));
            QCOMPARE(c->columns()[0].type, ftFixedChar);
            QCOMPARE(c->columns()[0].size, 80);
            QCOMPARE(c->columns()[1].type, ftFloat);
            QCOMPARE(c->columns()[2].type, ftBlob);
            QCOMPARE(c->columns()[3].type, ftSmallint);
            const QList<SRow> rows = fetchAll(*c);
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0][0].toString().size(), 80);
            QVERIFY(rows[0][0].toString().startsWith(QLatin1String("SERVICIOS PORTUARIOS")));
            // The picture must arrive as bytes and not as text, since a conversion to text could
            // change them. "BM" is how a Windows bitmap file begins.
            QCOMPARE(rows[0][2].typeId(), QMetaType::QByteArray);
            QVERIFY(rows[0][2].toByteArray().startsWith("BM"));
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE")), 4);
    }

    void charKeysIgnoreTrailingBlanks_data()
    {
        QTest::addColumn<QString>("contract");
        QTest::newRow("as stored") << QStringLiteral("C-1");
        QTest::newRow("padded to its size") << QStringLiteral("C-1         ");
        QTest::newRow("some blanks") << QStringLiteral("C-1  ");
    }
    void charKeysIgnoreTrailingBlanks()
    {
        QFETCH(QString, contract);
        // The function runs once for each data row, and the header and its two details are stored
        // on the first run only. They are left in place, because parametersMatchByName reads them
        // next.
        if (count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 61")) == 0) {
            m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                                   {newHeader(61, 77, QStringLiteral("C-1"))});
            for (int sec = 1; sec <= 2; ++sec)
                m_db->exec(
                    QStringLiteral("INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, "
                                   "SEC_CONC, FEC_PAGO, TIP_NOVE, VAL_TOTA, SAL_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) "
                                   "VALUES (61, 0, 77, 'C-1', 1, :SEC, :D, 'V', 1, 1, 'ADMIN', :D, 'A')"),
                    {{QStringLiteral("SEC"), sec}, {QStringLiteral("D"), QDate(2024, 1, 1).startOfDay()}});
        }
        // the header as read back is padded; its details are found with it
        auto headers = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {},
                            SExpr::both(eq("COD_EMPR", 61), eq("NRO_CONT", contract)));
        // One header must be found for each spelling of the contract, and it reads back padded to
        // 12 characters however it was asked for.
        const QList<SRow> found = fetchAll(*headers);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0][indexOf(*headers, "NRO_CONT")].toString(), QStringLiteral("C-1         "));

        // A detail list is opened with the master's key as it was read, blanks included, so a
        // padded value must find rows whose contract was sent as plain "C-1".
        auto details = open(QStringLiteral("DtsPNmPrnov"), kNovelties, detailParams(61, 77, contract));
        QCOMPARE(fetchAll(*details).size(), 2);

        // and the same key, differently padded, is the same key
        const QString refusal = raisedMessage([&] {
            // An insert with the same contract in another padding has to collide with the stored
            // header; otherwise two headers that look alike could exist side by side.
            m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                                   {newHeader(61, 77, contract)});
        });
        QVERIFY2(refusal.contains(QLatin1String("Key violation")), qPrintable(refusal));
    }

    void parametersMatchByName_data()
    {
        QTest::addColumn<QList<SParamValue>>("params");
        QTest::addColumn<int>("rows");
        // The two rows expected here are the novelties of company 61 stored by the function
        // before.
        QTest::newRow("as written") << detailParams(61, 77, QStringLiteral("C-1")) << 2;
        QTest::newRow("any letter case") << QList<SParamValue>{{QStringLiteral("pstnrocont"), ftString,
                                                                QStringLiteral("C-1")},
                                                               {QStringLiteral("PflCodEmpl"), ftFloat, 77.0},
                                                               {QStringLiteral("psmcodempr"), ftSmallint, 61}}
                                         << 2;
        // With no type given, the value has to do on its own. The additional parameter, which the
        // text never mentions, must be passed over without shifting the others.
        QTest::newRow("untyped values, one unused")
            << QList<SParamValue>{{QStringLiteral("PSMCODEMPR"), ftUnknown, 61},
                                  {QStringLiteral("UNUSED"), ftUnknown, 5},
                                  {QStringLiteral("PFLCODEMPL"), ftUnknown, 77},
                                  {QStringLiteral("PSTNROCONT"), ftUnknown, QStringLiteral("C-1")}}
            << 2;
        // Shows that the contract really takes part in the condition: with the other values
        // unchanged, no row is found.
        QTest::newRow("another contract") << detailParams(61, 77, QStringLiteral("C-2")) << 0;
    }
    void parametersMatchByName()
    {
        QFETCH(QList<SParamValue>, params);
        QFETCH(int, rows);
        QCOMPARE(fetchAll(*open(QStringLiteral("DtsPNmPrnov"), kNovelties, params)).size(), rows);
    }

    void missingParameterIsNamed()
    {
        QList<SParamValue> params = detailParams(61, 77, QStringLiteral("C-1"));
        // Takes away the contract, the last of the three. The message has to name it, so that
        // whoever wrote the request can see which value was left out.
        params.removeLast();
        const QString message = raisedMessage([&] { open(QStringLiteral("DtsPNmPrnov"), kNovelties, params); });
        QVERIFY2(message.contains(QLatin1String("PSTNROCONT")), qPrintable(message));
    }

    // Values go by name, whatever their order and letter case.
    void parametersBindByNameInAnyOrder()
    {
        // Each order must give 1 for A and 2 for B. In the last one an unused value 9 stands
        // between them, so binding by position would put 2 in A and 9 in B.
        const QString text = QStringLiteral("SELECT CAST(:PA AS INTEGER) AS A, CAST(:PB AS INTEGER) AS B");
        const QList<QList<SParamValue>> orders = {
            {{QStringLiteral("PA"), ftInteger, 1}, {QStringLiteral("PB"), ftInteger, 2}},
            {{QStringLiteral("PB"), ftInteger, 2}, {QStringLiteral("PA"), ftInteger, 1}},
            {{QStringLiteral("pb"), ftInteger, 2},
             {QStringLiteral("x"), ftInteger, 9},
             {QStringLiteral("pa"), ftInteger, 1}},
        };
        for (const QList<SParamValue> &params : orders) {
            const QList<SRow> rows = fetchAll(*open(QStringLiteral("DtsPNmMdeja"), text, params));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().value(0).toInt(), 1);
            QCOMPARE(rows.first().value(1).toInt(), 2);
        }
    }

    void blankTextIsRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral(" \n\t ");
    }

    void blankTextIsRefused()
    {
        QFETCH(QString, text);
        // The same text is sent twice so that the refusal does not depend on the text being seen
        // for the first time.
        for (int twice = 0; twice < 2; ++twice)
            QCOMPARE(raisedMessage([&] { open(QStringLiteral("DtsPNmMdeja"), text); }),
                     QStringLiteral("Provider 'DtsPNmMdeja' was sent no command text"));
    }

    void colonsInLiteralsAreNotParameters()
    {
        // Colons stand in a quoted text, in a quoted name and in both kinds of comment, and none
        // of them starts a parameter. The line comment ends at the line break, so the WHERE after
        // it counts. :P and :p are one parameter, and the single value sent fills both places.
        const QString text = QStringLiteral("SELECT ':NOPE' AS T, COD_EMPR AS \"A:B\" FROM GN_EMPRE -- :ALSO\r\n"
                                            "WHERE COD_EMPR = :P OR COD_EMPR = :p /* :NOR */");
        auto c = open(QStringLiteral("DtsPTemporal"), text, {{QStringLiteral("P"), ftInteger, 12}});
        const QList<SRow> rows = fetchAll(*c);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), QStringLiteral(":NOPE"));
        QCOMPARE(rows[0][1].toInt(), 12);
        // In PostgreSQL a double colon is a type cast. It has to be left alone after a column, and
        // a parameter directly before one must still be recognised.
        if (CnmTest::isPg()) {
            auto cast = open(
                QStringLiteral("DtsPTemporal"),
                QStringLiteral("SELECT COD_EMPR::integer AS C FROM GN_EMPRE WHERE COD_EMPR = :P::smallint"),
                {{QStringLiteral("P"), ftInteger, 7}});
            QCOMPARE(fetchAll(*cast).size(), 1);
        }
    }

    void whereConditions_data()
    {
        QTest::addColumn<SExpr>("where");
        QTest::addColumn<int>("rows");
        // headers 1..6 of company 50: W-1..W-6, FEC_DEJA empty for 3 and 6,
        // reason RV for odd employees, TC for even ones
        QTest::newRow("compare") << eq("COD_MDEJ", QStringLiteral("TC")) << 3;
        // Column names are matched in any letter case, whichever case the answer itself uses.
        QTest::newRow("column in another case") << eq("cod_empl", 4) << 1;
        // The whole number 2 is given as a floating one on purpose; employees 1, 2 and 5 are
        // found.
        QTest::newRow("in") << node(SExpr::In, {col("COD_EMPL"), val(1), val(2.0), val(5)}) << 3;
        // A list of no values matches no row. Standard SQL has no spelling for an empty IN list,
        // so this case cannot simply be written out like the others.
        QTest::newRow("in nothing") << node(SExpr::In, {col("COD_EMPL")}) << 0;
        // Both ends belong to the range, so employees 2, 3 and 4 are found.
        QTest::newRow("between") << node(SExpr::Between, {col("COD_EMPL"), val(2), val(4)}) << 3;
        QTest::newRow("greater") << SExpr::compare(QStringLiteral(">"), col("COD_EMPL"), val(4)) << 2;
        QTest::newRow("like prefix") << node(SExpr::Like, {col("NRO_CONT"), val(QStringLiteral("W-%"))}) << 6;
        QTest::newRow("like whole padded value")
            << node(SExpr::Like, {col("NRO_CONT"), val(QStringLiteral("W-1"))}) << 1;
        QTest::newRow("is null") << node(SExpr::IsNull, {col("FEC_DEJA")}) << 2;
        QTest::newRow("not null") << node(SExpr::Not, {node(SExpr::IsNull, {col("FEC_DEJA")})}) << 4;
        QTest::newRow("or") << node(SExpr::Or, {eq("COD_EMPL", 1), eq("COD_EMPL", 6)}) << 2;
        // Only employee 2 left on 3 January, and the value has to match as a date-time at
        // midnight.
        QTest::newRow("date-time") << eq("FEC_DEJA", QDate(2024, 1, 3).startOfDay()) << 1;
        // The quotes stay inside the value, so this looks for a contract with that odd name and
        // finds none. Were they read as SQL, all six headers would come back.
        QTest::newRow("quotes are data") << eq("NRO_CONT", QStringLiteral("x' OR '1'='1")) << 0;
        QTest::newRow("keywords are data") << eq("COD_MDEJ", QStringLiteral("RV; DELETE FROM NM_PRDEF")) << 0;
        // the company's AND is one of the levels
        QTest::newRow("deepest the server renders") << nots(23, eq("COD_MDEJ", QStringLiteral("TC"))) << 3;
        // The condition is true for each header, so all six must come back. With the company's AND
        // there are 24 levels round the innermost comparison.
        QTest::newRow("alternating AND and OR as deep") << alternating(23) << 6;
    }
    void whereConditions()
    {
        QFETCH(SExpr, where);
        QFETCH(int, rows);
        // The company is joined to the condition so that only the six known headers can be
        // counted, whatever else the table holds by now.
        auto c = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, SExpr::both(eq("COD_EMPR", 50), where));
        QCOMPARE(fetchAll(*c).size(), rows);
        // keyed providers take conditions too
        auto k = open(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM NM_PRDEF WHERE COD_EMPR = :E"),
                      {{QStringLiteral("E"), ftSmallint, 50}}, where);
        QCOMPARE(fetchAll(*k).size(), rows);
        // Some conditions carry SQL that would delete or select more. The six headers must still
        // be there after each of them.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 50")), 6);
    }

    void whereRefusals_data()
    {
        QTest::addColumn<SExpr>("where");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown column") << eq("NOPE", 1) << QStringLiteral("Column 'NOPE' not found");
        // A column name is looked up among the columns of the answer before it is used, so SQL
        // placed in a name fails as a name that is not found.
        QTest::newRow("column with SQL") << eq("COD_EMPR = 50 OR 1", 1)
                                         << QStringLiteral("Column 'COD_EMPR = 50 OR 1' not found");
        QTest::newRow("column of the table outside the answer")
            << eq("NOM_EMPL", 1) << QStringLiteral("Column 'NOM_EMPL' not found");
        QTest::newRow("operator with SQL")
            << SExpr::compare(QStringLiteral("= 1; DELETE FROM NM_PRDEF; --"), col("COD_EMPR"), val(1))
            << QStringLiteral("not allowed");
        // refused before the stack or the engine's own expression depth gives out
        QTest::newRow("nested past the limit") << nots(25, eq("COD_EMPR", 50)) << QStringLiteral("nested more than 25");
        // 25 levels round the innermost comparison are refused, where whereConditions shows that
        // 24 pass.
        QTest::newRow("alternating past the limit") << alternating(25) << QStringLiteral("nested more than 25");
        QTest::newRow("nested far past the limit")
            << nots(5000, eq("COD_EMPR", 50)) << QStringLiteral("nested more than 25");
        // The depth here runs through the operands of comparisons, which have to count towards the
        // limit just as And, Or and Not do.
        QTest::newRow("comparisons inside comparisons") << compares(5000) << QStringLiteral("nested more than 25");
    }
    void whereRefusals()
    {
        QFETCH(SExpr, where);
        QFETCH(QString, message);
        // Nothing is fetched: the refusal must come from opening the list, before any row is asked
        // for.
        const QString got = raisedMessage([&] { open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, where); });
        QVERIFY2(got.contains(message), qPrintable(got));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 50")), 6);
    }

    void unchangedRowIsUpdatedAndDeleted()
    {
        // nulls in optional columns and a date-time with milliseconds must
        // still find the row they came from
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                               {newHeader(62, 5, QStringLiteral("U-1"))});
        auto c = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, eq("COD_EMPR", 62));
        // The row as read serves as the original of the change below. Its nulls need care, because
        // in SQL a comparison with null by "=" is never true and would find no row.
        const SRow read = fetchAll(*c).value(0);
        QVERIFY(!read[indexOf(*c, "FEC_DEJA")].isValid());
        QVERIFY(!read[indexOf(*c, "CAS_CONT")].isValid());

        SChange update = changeFrom(*c, SChange::Update, read);
        update.values[indexOf(*c, "COD_MDEJ")] = QStringLiteral("TC");
        update.values[indexOf(*c, "FEC_DEJA")] = QDateTime(QDate(2024, 6, 30), QTime(0, 0));
        update.values[indexOf(*c, "ACT_ESTA")] = QStringLiteral("M");
        // The table name is sent in lower case here and in upper case elsewhere; both must be
        // taken for the provider's table.
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("nm_prdef"), {update});
        QCOMPARE(
            m_db->queryValue(QStringLiteral("SELECT COD_MDEJ FROM NM_PRDEF WHERE COD_EMPR = 62")).toString().trimmed(),
            QStringLiteral("TC"));

        // Read again, because the row has changed since the first read. A delete that carried the
        // old values as its original would be refused as a row changed meanwhile.
        auto again = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, eq("COD_EMPR", 62));
        const SRow updated = fetchAll(*again).value(0);
        QCOMPARE(updated[indexOf(*c, "FEC_DEJA")], QVariant(QDateTime(QDate(2024, 6, 30), QTime(0, 0))));
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                               {changeFrom(*again, SChange::Delete, updated)});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 62")), 0);
    }

    void periodWithDateTimeKeyIsUpdated()
    {
        // The row is made of values that are easily altered on the way to the client and back: 0.1
        // has no exact binary form, and the times go down to single milliseconds. If one of them
        // came back slightly different, the update would not find its row.
        m_db->exec(QStringLiteral("INSERT INTO NM_PRPAN (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, "
                                  "COD_CONC, DIA_ACUM, SEC_EMPL, PER_DISF, FEC_CAU1, FEC_CAU2) VALUES "
                                  "('ADMIN', :H, 'A', 63, 9.75, 'P-1', 200, 0.1, 1, 1, :F1, :F2)"),
                   {{QStringLiteral("H"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6))},
                    {QStringLiteral("F1"), QDateTime(QDate(2019, 1, 1), QTime(0, 0))},
                    {QStringLiteral("F2"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999))}});
        auto c = open(QStringLiteral("DtsPNmPrpan"), kPeriods, detailParams(63, 9.75, QStringLiteral("P-1")));
        const SRow read = fetchAll(*c).value(0);
        // The row has 20 columns though the insert names 12, so eight of its values were never set
        // and have to be matched as well.
        QCOMPARE(read.size(), 20);
        SChange update = changeFrom(*c, SChange::Update, read);
        update.values[indexOf(*c, "OBS_ERVA")] = QStringLiteral("REVISADO");
        m_server->applyUpdates(QStringLiteral("DtsPNmPrpan"), QStringLiteral("NM_PRPAN"), {update});
        QCOMPARE(m_db->queryValue(QStringLiteral("SELECT OBS_ERVA FROM NM_PRPAN WHERE COD_EMPR = 63")),
                 QVariant(QStringLiteral("REVISADO")));
    }

    void rowChangedMeanwhileIsRefused_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("update") << int(SChange::Update);
        QTest::newRow("delete") << int(SChange::Delete);
    }
    void rowChangedMeanwhileIsRefused()
    {
        QFETCH(int, kind);
        // Both data rows use company 64, so what the run before left is removed first.
        m_db->exec(QStringLiteral("DELETE FROM NM_PRDEF WHERE COD_EMPR = 64"));
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                               {newHeader(64, 1, QStringLiteral("R-1"))});
        auto c = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, eq("COD_EMPR", 64));
        const SRow read = fetchAll(*c).value(0);

        // Plays the other user: it changes the row after it was read and before the change based
        // on that reading is sent.
        m_db->exec(QStringLiteral("UPDATE NM_PRDEF SET COD_MDEJ = 'MA' WHERE COD_EMPR = 64"));

        SChange change = changeFrom(*c, SChange::Kind(kind), read);
        change.values[indexOf(*c, "COD_MDEJ")] = QStringLiteral("PEN");
        // an insert before it in the batch goes back with it
        const QList<SChange> batch = {newHeader(64, 2, QStringLiteral("R-2")), change};
        // The error has a type of its own, so that a client can tell a row changed by somebody
        // else from other failures without reading the text.
        const QString refusal = raisedMessage<ERecordChanged>(
            [&] { m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), batch); });
        QVERIFY2(refusal.contains(QLatin1String("Record not found or changed by another user")), qPrintable(refusal));
        // The other user's value must survive. Neither the refused update's "PEN" nor the insert
        // before it in the batch may remain, which is why one header is counted and not two.
        QCOMPARE(
            m_db->queryValue(QStringLiteral("SELECT COD_MDEJ FROM NM_PRDEF WHERE COD_EMPR = 64")).toString().trimmed(),
            QStringLiteral("MA"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 64")), 1);
    }

    void duplicateKeyIsKeyViolation()
    {
        // The first header is acceptable by itself and the second repeats the key of employee 1. A
        // batch is stored whole or not at all, so the count of six shows that the first was taken
        // back.
        const QList<SChange> batch = {newHeader(50, 100, QStringLiteral("D-1")),
                                      newHeader(50, 1, QStringLiteral("W-1"))};
        const QString refusal = raisedMessage<EKeyViolation>(
            [&] { m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), batch); });
        QVERIFY2(refusal.toUpper().contains(QLatin1String("KEY VIOLATION")), qPrintable(refusal));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 50")), 6);
    }

    void changesGoOnlyWhereTheProviderWrites_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        // Each row breaks one rule: the provider writes a single table, or none, or does not
        // exist, or the column is not one it may write. The fragment makes sure that the refusal
        // is for that reason and not for another.
        QTest::addColumn<QString>("message");
        QTest::newRow("another table") << "DtsPNmPrdef"
                                       << "NM_PRNOV"
                                       << "COD_EMPR"
                                       << "writes table NM_PRDEF";
        QTest::newRow("table with SQL") << "DtsPNmPrdef"
                                        << "NM_PRDEF; DROP TABLE NM_PRDEF"
                                        << "COD_EMPR"
                                        << "not 'NM_PRDEF;";
        QTest::newRow("lookup provider") << "DtsPBiEmple"
                                         << "BI_EMPLE"
                                         << "COD_EMPR"
                                         << "takes no changes";
        QTest::newRow("value lists") << "DtsPTemporal"
                                     << "NM_PRDEF"
                                     << "COD_EMPR"
                                     << "takes no changes";
        QTest::newRow("unknown provider") << "DtsPNada"
                                          << "NM_PRDEF"
                                          << "COD_EMPR"
                                          << "Unknown provider 'DtsPNada'";
        QTest::newRow("unknown column") << "DtsPNmPrdef"
                                        << "NM_PRDEF"
                                        << "NOM_EMPL"
                                        << "Column 'NOM_EMPL' is not";
        QTest::newRow("column with SQL") << "DtsPNmPrdef"
                                         << "NM_PRDEF"
                                         << "COD_EMPR) VALUES (1); --"
                                         << "is not a column";
    }
    void changesGoOnlyWhereTheProviderWrites()
    {
        QFETCH(QString, provider);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, message);
        // The change inserts 99 into the column named, so a change wrongly let through for
        // COD_EMPR would show as a header of company 99.
        const QString got = raisedMessage(
            [&] { m_server->applyUpdates(provider, table, {insertOf({column}, {QVariant(99)})}); });
        QVERIFY2(got.contains(message), qPrintable(got));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 99")), 0);
    }

    void readsCannotWrite_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("text");
        QTest::newRow("value list delete") << "DtsPTemporal"
                                           << "DELETE FROM nm_prdef";
        QTest::newRow("value list insert") << "DtsPTemporal"
                                           << "INSERT INTO GN_USUAR (COD_USUA) VALUES ('EVIL')";
        QTest::newRow("value list update") << "DtsPTemporal"
                                           << "UPDATE GN_EMPRE SET NIT_EMPR = 0";
        // Begins as an ordinary SELECT and puts the writing after a semicolon. The text as a whole
        // has to be refused, not just its second half.
        QTest::newRow("second statement") << "DtsPTemporal"
                                          << "SELECT 1 AS X; DELETE FROM nm_prdef";
        // A SELECT in form, but on PostgreSQL it would switch off the session's read-only default
        // and so open the way for later writes. The refusal cannot rest on the first word of the
        // text.
        QTest::newRow("leaving read-only") << "DtsPTemporal"
                                           << "SELECT set_config('default_transaction_read_only', 'off', false) AS X";
        QTest::newRow("keyed read leaving read-only")
            << "DtsPBiEmple"
            << "SELECT set_config('default_transaction_read_only', 'off', false) AS X";
        // PostgreSQL allows a DELETE inside a WITH clause, so a query that returns a plain count
        // can still remove rows.
        QTest::newRow("writing inside a query")
            << "DtsPBiEmple"
            << "WITH d AS (DELETE FROM BI_EMPLE RETURNING 1) SELECT COUNT(*) AS N FROM d";
        QTest::newRow("schema change") << "DtsPTemporal"
                                       << "DROP TABLE NM_PRDEF";
        QTest::newRow("keyed lookup delete") << "DtsPBiEmple"
                                             << "DELETE FROM BI_EMPLE";
        QTest::newRow("header list delete") << "DtsPNmPrdef"
                                            << "delete from nm_prdef";
        QTest::newRow("detail delete") << "DtsPNmPrnov"
                                       << "DELETE FROM NM_PRNOV\r\nWHERE COD_EMPR= :PSMCODEMPR";
    }
    void readsCannotWrite()
    {
        QFETCH(QString, provider);
        QFETCH(QString, text);
        // Counts the rows of the tables the statements aim at, read past the server. For the
        // companies it is the number with a zero NIT_EMPR, which the UPDATE would raise.
        const auto counts = [&] {
            return QList<int>{count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF")),
                              count(QStringLiteral("SELECT COUNT(*) FROM NM_PRNOV")),
                              count(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE")),
                              count(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")),
                              count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE NIT_EMPR = 0"))};
        };
        const QList<int> before = counts();
        const QString got = raisedMessage([&] {
            // The rows are fetched as well, since a list that streams may report its error only
            // when rows are asked for. The parameter is there for the detail statement, and the
            // other texts have no use for it.
            fetchAll(*open(provider, text, {{QStringLiteral("PSMCODEMPR"), ftSmallint, 1}}));
        });
        QVERIFY2(!got.isEmpty(), "the statement was run");
        QCOMPARE(counts(), before);
        // and the reads after it are still reads
        const QString next = raisedMessage([&] {
            // A second writing query, through another provider, shows that the refused statement
            // has not left the connection in a state where writing is possible.
            fetchAll(*open(QStringLiteral("DtsPNmConce"),
                           QStringLiteral("WITH d AS (DELETE FROM GN_USUAR RETURNING 1) SELECT COUNT(*) AS N FROM d")));
        });
        QVERIFY(!next.isEmpty());
        QCOMPARE(counts(), before);
    }

    void listStreamsEveryRowOnce()
    {
        // With packets of 128 rows, 2500 rows make 20 packets: 19 full ones with 2432 rows and a
        // last one with 68.
        const int total = 2500;
        QList<SChange> batch;
        for (int i = 0; i < total; ++i)
            batch.append(newHeader(65, 1000 + i, QStringLiteral("L-%1").arg(i)));
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"), batch);

        auto c = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, eq("COD_EMPR", 65));
        const int employee = indexOf(*c, "COD_EMPL");
        QSet<double> seen;
        int packets = 0;
        bool more = true;
        while (more) {
            // A new list for each packet, because fetch appends and the size of the packet alone
            // is wanted.
            QList<SRow> packet;
            more = c->fetch(128, packet);
            ++packets;
            QVERIFY(packet.size() <= 128);
            // While more rows are announced a packet must be full. The last may be full or
            // shorter, and comes with the answer that nothing follows, so no empty packet is
            // needed to find the end.
            QVERIFY(more ? packet.size() == 128 : packet.size() <= 128);
            for (const SRow &r : packet)
                seen.insert(r[employee].toDouble());
        }
        // The employee number is unique within the company, so a set of 2500 numbers means that no
        // row was left out. Together with the count of packets it also rules out repeated rows.
        QCOMPARE(seen.size(), total);
        QCOMPARE(packets, (total + 127) / 128);
        QList<SRow> after;
        // Asking on after the end is allowed; it gives false again and adds no rows.
        QVERIFY(!c->fetch(10, after));
        QVERIFY(after.isEmpty());
    }

    void writesWhileListIsPendingAreSeen()
    {
        // The 2500 headers come from listStreamsEveryRowOnce. Ten of them are read here, and the
        // list stays open while other reads, a failure and a write go by on the same server.
        auto list = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, eq("COD_EMPR", 65));
        QList<SRow> first;
        QVERIFY(list->fetch(10, first));
        auto second = open(QStringLiteral("DtsPTemporal"),
                           QStringLiteral("SELECT COD_EMPL FROM NM_PRDEF WHERE COD_EMPR = 50"));
        QList<SRow> secondRows;
        // A second list is left pending beside the first, with two of its six rows read, so more
        // than one has to be kept going at a time.
        QVERIFY(second->fetch(2, secondRows));

        // a failing read meanwhile leaves both lists readable
        QVERIFY(!raisedMessage([&] {
                     open(QStringLiteral("DtsPBiEmple"), QStringLiteral("SELECT NOPE FROM BI_EMPLE"));
                 }).isEmpty());

        // Writes on the connection whose two lists are unfinished. The commit must not cut them
        // short, and the look-up after it must already see the new header.
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                               {newHeader(66, 1, QStringLiteral("V-1"))});
        auto keyed = open(QStringLiteral("DtsPNmMdeja"),
                          QStringLiteral("SELECT COD_EMPL FROM NM_PRDEF WHERE COD_EMPR = :PSMCOD_EMPR"),
                          {{QStringLiteral("PSMCOD_EMPR"), ftSmallint, 66}});
        QCOMPARE(fetchAll(*keyed).size(), 1);

        // a list opened now sees the write, though the older ones are pending
        auto fresh = open(QStringLiteral("DtsPNmPrdef"), kHeaders, {}, eq("COD_EMPR", 66));
        QCOMPARE(fetchAll(*fresh).size(), 1);
        // The ten rows read at the start and those read now must add up to the full 2500; the
        // second list in the same way gives its two and then four.
        QCOMPARE(first.size() + fetchAll(*list).size(), 2500);
        QCOMPARE(secondRows.size() + fetchAll(*second).size(), 6);
    }

    // The parsed text, the prepared statement and the shape of its answer
    // are kept per connection and exact text: a text differing in one name
    // or one blank is another statement.
    void textsAreKeptExactly_data() { bothReadPaths(); }
    void textsAreKeptExactly()
    {
        QFETCH(QString, provider);
        // Both values are sent with each text, though some texts use only one. 7 and 12 are
        // companies that exist, so a mix-up of A and B gives a wrong row and not just an empty
        // answer.
        const QList<SParamValue> params = {{QStringLiteral("A"), ftInteger, 7}, {QStringLiteral("B"), ftInteger, 12}};
        const auto first = [&](const QString &text) {
            const QList<SRow> rows = fetchAll(*open(provider, text, params));
            return rows.isEmpty() ? SRow() : rows.first();
        };
        const QString byA = QStringLiteral("SELECT COD_EMPR AS C FROM GN_EMPRE WHERE COD_EMPR = :A");
        const QString byB = QStringLiteral("SELECT COD_EMPR AS C FROM GN_EMPRE WHERE COD_EMPR = :B");
        // These two differ by one blank inside a quoted text. Keeping statements under a text with
        // its blanks evened out would give one the answer of the other.
        const QString oneBlank = QStringLiteral("SELECT 'x y' AS T, :A AS X");
        const QString twoBlanks = QStringLiteral("SELECT 'x  y' AS T, :A AS X");
        // The same names in another order: the places the values go to belong to each text and
        // cannot be carried over.
        const QString aThenB = QStringLiteral("SELECT :A AS X, :B AS Y");
        const QString bThenA = QStringLiteral("SELECT :B AS X, :A AS Y");
        // The first round meets each text for the first time, the second finds it kept, and the
        // answers must be the same.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(first(byA), (SRow{7}));
            QCOMPARE(first(byB), (SRow{12}));
            QCOMPARE(first(oneBlank), (SRow{QStringLiteral("x y"), 7}));
            QCOMPARE(first(twoBlanks), (SRow{QStringLiteral("x  y"), 7}));
            QCOMPARE(first(aThenB), (SRow{7, 12}));
            QCOMPARE(first(bThenA), (SRow{12, 7}));
        }
    }

    // Each row's texts are its own whatever the row above holds: the same
    // text, one a blank longer or shorter, a prefix, or letters past ASCII.
    void textsReadAsStoredDownAList_data() { bothReadPaths(); }
    void textsReadAsStoredDownAList()
    {
        QFETCH(QString, provider);
        // Neighbouring rows are chosen to be nearly alike: the same text twice, then a blank
        // added, a letter less, letters past ASCII, and an empty text twice. A row that took over
        // the text of the one above when it should not would show here.
        const QStringList users = {u"ADMIN"_s, u"ADMIN"_s, u"ADMIN "_s, u"ADMI"_s, u"ÑANDÚ"_s,
                                   u"ÑANDÚ"_s, u"A"_s,     u"AB"_s,     u""_s,     u""_s};
        const QStringList contracts = {u"C-1"_s, u"C-1"_s, u"C-1 "_s, u"C-12"_s, u"C-1"_s,
                                       u"Ñ-1"_s, u"Ñ-1"_s, u"C"_s,    u"C"_s,    u"C-1"_s};
        // Company 53 also serves the test of snapshot lists, so its rows are cleared before and
        // after.
        m_db->exec(u"DELETE FROM NM_PRDEF WHERE COD_EMPR = 53"_s);
        for (int i = 0; i < users.size(); ++i)
            m_db->exec(u"INSERT INTO NM_PRDEF (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_EMPL, NRO_CONT, COD_MDEJ) "
                       "VALUES (:U, :H, 'A', 53, :E, :C, 'RV')"_s,
                       {{u"U"_s, users[i]},
                        {u"H"_s, QDateTime(QDate(2024, 1, 1), QTime(0, 0))},
                        {u"E"_s, i + 1},
                        {u"C"_s, contracts[i]}});
        // Packets of three rows put a border between equal or similar neighbours, so the
        // comparison with the row above is tried across packets too.
        const QList<SRow> rows = fetchAll(
            *open(provider, u"SELECT ACT_USUA, NRO_CONT FROM NM_PRDEF WHERE COD_EMPR = 53 ORDER BY COD_EMPL"_s), 3);
        QCOMPARE(rows.size(), users.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i][0].toString(), users[i]);
            // The user is a varying text and returns as stored, trailing blank included. The
            // contract is a fixed one, so "C-1" and "C-1 " both read as "C-1" padded to 12.
            QCOMPARE(rows[i][1].toString(), contracts[i].trimmed().leftJustified(12, u' '));
        }
        m_db->exec(u"DELETE FROM NM_PRDEF WHERE COD_EMPR = 53"_s);
    }

    // A text over raw data that is then overwritten is another statement,
    // though it lies in the same place.
    void rawTextIsReadAfresh_data()
    {
        bothReadPaths();
        QTest::newRow("engine") << QString();
    }
    void rawTextIsReadAfresh()
    {
        QFETCH(QString, provider);
        // Used for the data row without a provider, which asks the engine directly and leaves out
        // the server above it.
        auto engine = Engine::open(m_db->params(), Engine::Mode::Serve);
        // The copy gives the text writable memory of its own, since a literal's data must not be
        // written to. After that the buffer must not be resized or shared, or the raw text made
        // from it would point at old memory.
        QString buffer = QStringLiteral("SELECT 1 AS X");
        buffer.detach();
        const QString raw = QString::fromRawData(buffer.constData(), buffer.size());
        for (const char *digit : {"1", "2", "3", "4"}) {
            // Index 7 is the digit after "SELECT ". The raw text is changed with it, at the same
            // address and the same length, so statements kept by address, or compared with a text
            // that shares this memory, would give the digit before.
            buffer[7] = QLatin1Char(*digit);
            const QList<SRow> rows = provider.isEmpty() ? engine->read({raw, {}}).rows : fetchAll(*open(provider, raw));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().first().toInt(), QByteArray(digit).toInt());
        }
    }

    // An expression takes its type from each answer's values, not from an
    // earlier answer of the same text.
    void expressionTypesComeFromEachAnswer_data() { bothReadPaths(); }
    void expressionTypesComeFromEachAnswer()
    {
        QFETCH(QString, provider);
        // The text stays the same throughout and only the value varies, so a type remembered with
        // the text would be wrong from the second call on.
        const QString text = QStringLiteral("SELECT :V AS X FROM GN_EMPRE WHERE COD_EMPR = 7");
        const auto check = [&](const SParamValue &v, TFieldType type, const QVariant &value) {
            auto c = open(provider, text, {v});
            const QList<SRow> rows = fetchAll(*c);
            // Asked after the rows have been read, as the type of an expression is drawn from the
            // values in the answer.
            QCOMPARE(c->columns().first().type, type);
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().first(), value);
        };
        check({QStringLiteral("V"), ftInteger, 5}, ftInteger, QVariant(5));
        check({QStringLiteral("V"), ftString, QStringLiteral("abc")}, ftString, QVariant(QStringLiteral("abc")));
        check({QStringLiteral("V"), ftString, QVariant()}, ftString, QVariant());
        // Back to a number after two texts, to show that the type changes in both directions.
        check({QStringLiteral("V"), ftInteger, 6}, ftInteger, QVariant(6));
    }

    void sameTextOnTwoConnections()
    {
        std::unique_ptr<IAppServer> other = m_db->connect();
        const QString text = QStringLiteral("SELECT COUNT(*) AS N FROM NM_PRDEF WHERE COD_EMPR = :E");
        // Runs one and the same text on whichever server it is given, so that each connection
        // comes to hold a statement of its own for it.
        const auto countOn = [&](IAppServer &server, int company) {
            return fetchAll(*server.open(
                                {QStringLiteral("DtsPNmMdeja"), text, {{QStringLiteral("E"), ftSmallint, company}}}))
                .first()
                .first()
                .toInt();
        };
        QCOMPARE(countOn(*m_server, 50), 6);
        QCOMPARE(countOn(*other, 50), 6);
        // Both connections run the statement while company 67 is still empty. The counts after the
        // writes then show that what is kept is the statement and not its answer.
        QCOMPARE(countOn(*other, 67), 0);
        QCOMPARE(countOn(*m_server, 67), 0);
        // what one connection writes, the other's kept statement reads
        other->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                            {newHeader(67, 1, QStringLiteral("K-1"))});
        QCOMPARE(countOn(*m_server, 67), 1);
        m_server->applyUpdates(QStringLiteral("DtsPNmPrdef"), QStringLiteral("NM_PRDEF"),
                               {newHeader(67, 2, QStringLiteral("K-2"))});
        QCOMPARE(countOn(*other, 67), 2);
        QCOMPARE(countOn(*m_server, 67), 2);
    }

    // A kept statement that fails while lists are pending leaves them
    // readable, and the reads after it run.
    void failingKeptReadLeavesListsPending()
    {
        // A parameter inside abs makes the same kept statement succeed or fail by its value alone:
        // -5 gives 5, while the least 64-bit integer has no positive counterpart, as 2^63 is one
        // more than the largest.
        const QString text = QStringLiteral("SELECT abs(:D) AS A FROM GN_EMPRE WHERE COD_EMPR = 7");
        const auto absOf = [&](qlonglong d) {
            return fetchAll(*open(QStringLiteral("DtsPBiEmple"), text, {{QStringLiteral("D"), ftInteger, d}}))
                .first()
                .first()
                .toLongLong();
        };
        QCOMPARE(absOf(-5), 5);
        // longer than any read-ahead, so the list stays pending
        auto list = open(QStringLiteral("DtsPTemporal"),
                         QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                        "SELECT i AS I FROM n"));
        QList<SRow> rows;
        QVERIFY(list->fetch(2, rows));
        // The kept statement runs again here while the list is pending, and once more after the
        // failure further down.
        QCOMPARE(absOf(-6), 6);
        // the absolute value of the least integer overflows
        QVERIFY(!raisedMessage([&] { absOf(std::numeric_limits<qlonglong>::min()); }).isEmpty());
        QCOMPARE(absOf(-7), 7);
        const QString readOnly = QStringLiteral(
            "SELECT set_config('default_transaction_read_only', 'off', false) AS X");
        // Sent twice, because the first time the statement is new and the second time something
        // may be kept for it. Being refused once must not let it through later.
        for (int round = 0; round < 2; ++round)
            QVERIFY(!raisedMessage([&] { fetchAll(*open(QStringLiteral("DtsPBiEmple"), readOnly)); }).isEmpty());
        const int users = count(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR"));
        QVERIFY(!raisedMessage([&] {
                     fetchAll(*open(
                         QStringLiteral("DtsPBiEmple"),
                         QStringLiteral("WITH d AS (DELETE FROM GN_USUAR RETURNING 1) SELECT COUNT(*) AS N FROM d")));
                 }).isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")), users);
        // The rows are added to the two read at the start, so the full 500 in order, ending with
        // 500, show that neither the failures nor the refusals disturbed the list.
        while (list->fetch(100, rows)) {
        }
        QCOMPARE(rows.size(), 500);
        QCOMPARE(rows.last().first().toInt(), 500);
        QCOMPARE(absOf(-8), 8);
    }

    void connectionErrors_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("message");
        // The folder has to outlive this function, as the test function opens the files by name
        // later. It is deleted with the test object.
        QTemporaryDir *dir = new QTemporaryDir;  // lives as long as the test
        QObject::connect(this, &QObject::destroyed, [dir] { delete dir; });
        const QString missing = dir->filePath(QStringLiteral("missing.db"));
        const QString junk = dir->filePath(QStringLiteral("junk.db"));
        const QString empty = dir->filePath(QStringLiteral("empty.db"));
        {
            // 4096 bytes of one letter: a file that exists and can be read but has no SQLite
            // header, so it fails differently from a missing one.
            QFile f(junk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        {
            // A proper SQLite file, made through the engine, whose only table is not one of the
            // payroll's. Opening it works, so it has to be refused for what it lacks.
            SConnectionParams p;
            p.protocol = QStringLiteral("sqlite");
            p.alias = empty;
            auto e = Engine::open(p, Engine::Mode::Maintain);
            e->executeScript(QStringLiteral("CREATE TABLE OTHER (X INTEGER)"));
        }
        QTest::newRow("unknown protocol") << "oracle"
                                          << "x"
                                          << ""
                                          << "Unknown connection protocol 'oracle'";
        if (!CnmTest::isPg()) {
            QTest::newRow("missing file")
                << "sqlite" << missing << "" << QStringLiteral("Database file '%1' not found").arg(missing);
            QTest::newRow("not a database")
                << "sqlite" << junk << "" << QStringLiteral("Database file '%1' is not").arg(junk);
            QTest::newRow("another database") << "sqlite" << empty << "" << QStringLiteral("holds no payroll tables");
        } else {
            const SConnectionParams p = m_db->params();
            QTest::newRow("unknown database")
                << "postgresql"
                << "cnmt_no_such_db" << p.server << "Cannot connect to database 'cnmt_no_such_db'";
            QTest::newRow("unreachable socket folder")
                << "postgresql" << p.alias << dir->filePath(QStringLiteral("nosocket"))
                << dir->filePath(QStringLiteral("nosocket"));
        }
    }
    void connectionErrors()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, alias);
        QFETCH(QString, server);
        QFETCH(QString, message);
        // Starts from parameters that work and replaces only what the data row names. A password
        // is set even where the engine has no use for one, so that each message can be searched
        // for it.
        SConnectionParams p = m_db->params();
        p.protocol = protocol;
        p.alias = alias;
        p.server = server;
        p.password = QStringLiteral("Pw-s3cr3t-77");
        const QString got = raisedMessage([&] { CreateAppServer(p); });
        QVERIFY2(got.contains(message), qPrintable(got));
        QVERIFY(!got.contains(p.password));
        // SQLite by default creates a file that does not exist. A mistyped name must not leave an
        // empty database behind.
        if (protocol == QLatin1String("sqlite") && alias.endsWith(QLatin1String("missing.db")))
            QVERIFY(!QFile::exists(alias));
    }

    // A name SQLite would read as a URI names a file like any other: the file
    // made is the one the alias spells, and "mode=ro" does not reach SQLite.
    void sqliteAliasIsAlwaysAPath()
    {
        if (CnmTest::isPg())
            QSKIP("SQLite file names only");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The alias is a relative name, so the test moves into a temporary folder to see where the
        // file lands. The guard is declared after the folder and so runs before it, which means
        // the folder is no longer the current one when it is removed.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        SConnectionParams p;
        p.protocol = QStringLiteral("sqlite");
        // Read as a URI this would name "made.db", opened for reading only, and creating the table
        // would fail. Taken as a path, it is simply a file with an odd name.
        p.alias = QStringLiteral("file:made.db?mode=ro");
        QVERIFY_THROWS_NO_EXCEPTION([&] {
            auto e = Engine::open(p, Engine::Mode::Maintain);
            e->executeScript(QStringLiteral("CREATE TABLE OTHER (X INTEGER)"));
        }());
        // Both are checked: the file with the full spelling holds data, and none exists under the
        // shorter name.
        QVERIFY(QFileInfo(dir.filePath(p.alias)).size() > 0);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("made.db"))));
    }

    void programPathsInTheOrderAsked()
    {
        // A path with quotes, a comma and a blank in it, which would break a quoted list if it
        // were put in without care.
        m_db->exec(QStringLiteral("INSERT INTO GN_PROGR (COD_PROG, TIP_USUA, PAT_PROG) VALUES ('ZRaro', 'NO', :P)"),
                   {{QStringLiteral("P"), QStringLiteral("D:\\Mis \"Apps\", viejas\\z.exe")}});
        // The programs go in as one quoted list inside an array of one element. The user's type
        // and name follow, and the last place is empty for the answer.
        QVariantList args = {QVariant(QVariantList{QStringLiteral("\"ZBiEmple\",\"ZNoHay\",\"ZNmMdeja\",\"ZRaro\"")}),
                             QStringLiteral("clerk1 Pw-s3cr3t 1NO"), QStringLiteral("NO"), QStringLiteral("clerk1"),
                             QVariant()};
        m_server->call(QStringLiteral("BuscarPathProgramaArreglo"), args);
        // The arguments serve for output as well: the user's name comes back in upper case.
        QCOMPARE(args[3].toString(), QStringLiteral("CLERK1"));
        QCOMPARE(args[2].toString(), QStringLiteral("NO"));
        const QVariantList answer = args[4].toList();
        QCOMPARE(answer.size(), 1);
        // The second argument contained a password, and the answer must not give it back.
        QVERIFY(!answer[0].toString().contains(QLatin1String("Pw-s3cr3t")));
        // The answer keeps the order and number of the names asked for. The unknown ZNoHay gets an
        // empty entry, so the paths after it still stand at the places of their programs, and the
        // awkward path comes back unharmed.
        QCOMPARE(ServerMethods::splitQuoted(answer[0].toString()),
                 (QStringList{QStringLiteral("\\\\servidor\\nomina\\ZBiEmple.exe"), QString(),
                              QStringLiteral("\\\\servidor\\nomina\\ZNmMdeja.exe"),
                              QStringLiteral("D:\\Mis \"Apps\", viejas\\z.exe")}));

        // the administrator's type gives its own paths, blanks kept inside quotes
        QVariantList admin = {QVariant(QVariantList{QStringLiteral("\"ZNmContr\",\"ZNmMdeja\",\"ZBiEmple\"")}),
                              QStringLiteral("ADMIN x 1AD"), QStringLiteral("AD"), QStringLiteral("ADMIN"), QVariant()};
        m_server->call(QStringLiteral("BuscarPathProgramaArreglo"), admin);
        // The same programs have other paths for this type of user. The text is compared whole
        // here, to fix the quotes and commas that a client splits on, with the blanks inside the
        // quotes kept.
        QCOMPARE(
            admin[4].toList().value(0).toString(),
            QStringLiteral("\"C:\\Program Files\\Nomina\\ZNmContr.exe\",\"C:\\Program Files\\Nomina\\ZNmMdeja.exe\","
                           "\"C:\\Program Files\\Nomina\\ZBiEmple.exe\""));
    }

    void userData_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("answer");
        QTest::newRow("admin") << "ADMIN" << QString::fromLatin1("ADMIN 1 AD").split(QLatin1Char(' '));
        // Blanks around the name are dropped and lower case is accepted; the answer gives the name
        // as it is registered.
        QTest::newRow("any case, blanks") << " clerk2 " << QString::fromLatin1("CLERK2 7 NO").split(QLatin1Char(' '));
    }
    void userData()
    {
        QFETCH(QString, asked);
        QFETCH(QStringList, answer);
        QVariantList args = {asked};
        m_server->call(QStringLiteral("DatosUsuario"), args);
        // The caller sends the name only. The call adds three values after it, so the list grows
        // from one to four.
        QCOMPARE(args.size(), 4);
        QCOMPARE((QStringList{args[1].toString(), args[2].toString(), args[3].toString()}), answer);
    }

    void unknownUserAndMethodAreRefused()
    {
        QVariantList args = {QStringLiteral("NOBODY")};
        // These three texts are compared whole, since each has to name exactly what was asked for
        // and not found.
        QCOMPARE(raisedMessage([&] { m_server->call(QStringLiteral("DatosUsuario"), args); }),
                 QStringLiteral("User 'NOBODY' is not registered"));
        QCOMPARE(raisedMessage([&] { m_server->call(QStringLiteral("BorrarTodo"), args); }),
                 QStringLiteral("Unknown server method 'BorrarTodo'"));
        QCOMPARE(raisedMessage([&] { open(QStringLiteral("DtsPNada"), kHeaders); }),
                 QStringLiteral("Unknown provider 'DtsPNada'"));
    }

    void demoDataIsDeterministic()
    {
        // Turns the main columns of three tables into one text and hashes it. Each query has an
        // ORDER BY, since without one the same data could be read in another order and look
        // different.
        const auto fingerprint = [](TestDatabase &db) {
            QStringList parts;
            for (const char *sql :
                 {"SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL FROM BI_EMPLE ORDER BY COD_EMPR, COD_EMPL",
                  "SELECT COD_EMPR, COD_EMPL, NRO_CONT, COD_MDEJ, FEC_DEJA, ADJ_GUID FROM NM_PRDEF "
                  "ORDER BY COD_EMPR, COD_EMPL, NRO_CONT",
                  "SELECT COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, VAL_TOTA, COD_TERC FROM NM_NOVED "
                  "ORDER BY COD_EMPR, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC"})
                for (const SRow &r : db.queryRows(QString::fromLatin1(sql)))
                    for (const QVariant &v : r)
                        parts.append(v.toString());
            return qHash(parts.join(QLatin1Char('|')));
        };
        DemoOptions options = DemoOptions::ofSize(12);
        // The number of headers is set apart from the size of 12, so the counts at the end, 9
        // headers and 12 employees, show that each setting is followed by itself.
        options.headers = 9;
        TestDatabase a, b, c;
        for (TestDatabase *db : {&a, &b, &c})
            db->createSchema();
        const DemoCounts ca = a.fillDemo(options);
        const DemoCounts cb = b.fillDemo(options);
        // Only the seed changes, so a different fingerprint for the third database shows that the
        // seed really steers the data.
        options.seed += 1;
        c.fillDemo(options);
        QCOMPARE(ca.headers, cb.headers);
        QCOMPARE(ca.novelties, cb.novelties);
        QCOMPARE(ca.employees, cb.employees);
        QCOMPARE(fingerprint(a), fingerprint(b));
        QVERIFY(fingerprint(a) != fingerprint(c));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 1")) > 0, true);
        QCOMPARE(a.queryValue(QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 1")).toInt(), 9);
        QCOMPARE(a.queryValue(QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE COD_EMPR = 1")).toInt(), 12);
    }

    void demoDataHoldsWhatTheWindowNeeds()
    {
        QCOMPARE(m_db->queryRows(QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE ORDER BY COD_EMPR")),
                 (QList<SRow>{{1}, {2}, {7}, {12}}));
        QCOMPARE(
            m_db->queryRows(QStringLiteral("SELECT COD_USUA FROM GN_USUAR WHERE COD_USUA <> 'EVIL' ORDER BY COD_USUA")),
            (QList<SRow>{{QStringLiteral("ADMIN")}, {QStringLiteral("CLERK1")}, {QStringLiteral("CLERK2")}}));
        // Each query counts one kind of special case and must find at least one. Without them,
        // tests that use the demo data would pass without ever meeting blanks to trim, missing
        // values or employees whose contracts have all ended.
        const QStringList checks = {
            // surrounding blanks to trim
            QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE WHERE NOM_EMPL LIKE ' %' OR APE_EMPL LIKE '% '"),
            QStringLiteral("SELECT COUNT(*) FROM GN_TERCE WHERE NOM_TERC LIKE ' %' OR APE_TERC LIKE '% '"),
            // employees with two active contracts, and with only ended ones
            QStringLiteral("SELECT COUNT(*) FROM (SELECT COD_EMPL FROM NM_CONTR WHERE IND_ACTI <> 'I' "
                           "GROUP BY COD_EMPR, COD_EMPL HAVING COUNT(*) > 1) t"),
            QStringLiteral("SELECT COUNT(*) FROM BI_EMPLE e WHERE NOT EXISTS (SELECT 1 FROM NM_CONTR c WHERE "
                           "c.COD_EMPR = e.COD_EMPR AND c.COD_EMPL = e.COD_EMPL AND c.IND_ACTI <> 'I')"),
            QStringLiteral("SELECT COUNT(*) FROM NM_NOVED WHERE COD_TERC IS NULL"),
            QStringLiteral("SELECT COUNT(*) FROM NM_NOVED WHERE FEC_REAL IS NULL"),
            QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE CAS_CONT IS NOT NULL"),
            QStringLiteral("SELECT COUNT(*) FROM NM_PRDEF WHERE ADJ_GUID IS NOT NULL"),
            QStringLiteral("SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPR = 1"),
            QStringLiteral("SELECT COUNT(*) FROM NM_PRPAN WHERE COD_EMPR = 1"),
            QStringLiteral("SELECT COUNT(*) FROM GN_PROGR WHERE PAT_PROG LIKE '% %'"),
        };
        for (const QString &sql : checks)
            QVERIFY2(count(sql) > 0, qPrintable(sql));
    }
};

CNM_TEST_MAIN_CORE(TestServer)
#include "tst_server.moc"
