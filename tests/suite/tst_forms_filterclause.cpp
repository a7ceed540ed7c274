// The host's filter clause: what parses into which condition, what is
// refused, and how literals take the type of the column they meet.
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "forms/filterclause.h"
#include "raisedmessage.h"
#include "widgets/providerconditions.h"

#include <QTest>

using CnmTest::raisedMessage;
using ProviderConditions::Describe;

// Takes a filter clause through its two stages: Parse() turns the text into a condition tree, and
// AdaptTo() checks that tree against a data set's fields and converts its literals. Accepted
// clauses are compared through Describe(), which writes the tree with its grouping, so precedence
// and conversions show as text. Refused clauses must raise EFilterClauseError, and the tests look
// for a telling part of its message. No server takes part: the data sets exist only to declare
// fields, and one declares none to show what happens then.
class TstFormsFilterClause : public QObject
{
    Q_OBJECT

private slots:
    void parses_data()
    {
        // The leading AND is required in the clause but leaves no trace in the tree.
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("tree");
        QTest::newRow("equal") << u"AND COD_EMPL = 5"_qs << u"(COD_EMPL = 5)"_qs;
        // Names are folded to upper case along with keywords, so later comparisons with column
        // names need not care how the host typed them.
        QTest::newRow("lower case keywords and names") << u"and cod_empl <> 5"_qs << u"(COD_EMPL <> 5)"_qs;
        QTest::newRow("!= is <>") << u"AND A != 1"_qs << u"(A <> 1)"_qs;
        QTest::newRow("literal on the left") << u"AND 10 <= COD_EMPL"_qs << u"(10 <= COD_EMPL)"_qs;
        QTest::newRow("negative and decimal") << u"AND X > -2.5"_qs << u"(X > -2.5)"_qs;
        // A doubled quote inside text stands for one quote; Describe() doubles it again when
        // writing the value.
        QTest::newRow("quote inside text") << u"AND NOM = 'O''BRIEN'"_qs << u"(NOM = 'O''BRIEN')"_qs;
        // The doubled quote after X continues the text, so everything up to the last quote, OR and
        // dashes included, is one value.
        QTest::newRow("keywords inside text stay text")
            << u"AND NRO_CONT = 'X'' OR 1=1 --'"_qs << u"(NRO_CONT = 'X'' OR 1=1 --')"_qs;
        // B = 2 AND C = 3 is grouped first, and the OR then joins that group to A = 1. The next
        // row shows parentheses turning this round.
        QTest::newRow("AND binds tighter than OR")
            << u"AND A = 1 OR B = 2 AND C = 3"_qs << u"((A = 1) OR ((B = 2) AND (C = 3)))"_qs;
        QTest::newRow("parentheses") << u"AND (A = 1 OR B = 2) AND C = 3"_qs
                                     << u"(((A = 1) OR (B = 2)) AND (C = 3))"_qs;
        QTest::newRow("NOT") << u"AND NOT A = 1"_qs << u"NOT (A = 1)"_qs;
        QTest::newRow("IN") << u"AND COD_MDEJ IN ('RV', 'DJ', 3)"_qs << u"(COD_MDEJ IN ('RV', 'DJ', 3))"_qs;
        // Negated forms become NOT around the positive condition, here and for LIKE and IS NULL,
        // so the tree shows no separate negative operators.
        QTest::newRow("NOT IN") << u"AND A NOT IN (1)"_qs << u"NOT (A IN (1))"_qs;
        // The first AND after BETWEEN belongs to the range 1 to 5; only the second one joins two
        // conditions.
        QTest::newRow("BETWEEN keeps its AND")
            << u"AND A BETWEEN 1 AND 5 AND B = 2"_qs << u"((A BETWEEN 1 AND 5) AND (B = 2))"_qs;
        QTest::newRow("LIKE") << u"AND NRO_CONT LIKE 'A%'"_qs << u"(NRO_CONT LIKE 'A%')"_qs;
        QTest::newRow("NOT LIKE") << u"AND N NOT LIKE '%x'"_qs << u"NOT (N LIKE '%x')"_qs;
        QTest::newRow("IS NULL") << u"AND FEC_DEJA IS NULL"_qs << u"(FEC_DEJA IS NULL)"_qs;
        QTest::newRow("IS NOT NULL") << u"AND FEC_DEJA is not null"_qs << u"NOT (FEC_DEJA IS NULL)"_qs;
        QTest::newRow("qualifier dropped") << u"AND P.COD_EMPL = 1"_qs << u"(COD_EMPL = 1)"_qs;
        // Quoting a name does not keep its case: it is folded like an unquoted one.
        QTest::newRow("quoted name") << u"AND \"cod_empl\" = 1"_qs << u"(COD_EMPL = 1)"_qs;
        QTest::newRow("blanks and line breaks") << u"  AND\r\n\tA=1  "_qs << u"(A = 1)"_qs;
    }
    void parses()
    {
        QFETCH(QString, clause);
        QFETCH(QString, tree);
        QCOMPARE(Describe(FilterClause::Parse(clause)), tree);
    }

    void literalsKeepTheirTypes()
    {
        // args[0] is the column, so the values start at 1. 7 fits an int, 3000000000 is past
        // 2147483647 and becomes a LongLong, 1.5 is a double, and the quoted 7 stays text.
        const SExpr e = FilterClause::Parse(u"AND A IN (7, 3000000000, 1.5, '7')"_qs);
        QCOMPARE(e.kind, SExpr::In);
        QCOMPARE(e.args[1].value.typeId(), int(QMetaType::Int));
        QCOMPARE(e.args[2].value.typeId(), int(QMetaType::LongLong));
        QCOMPARE(e.args[3].value.typeId(), int(QMetaType::Double));
        QCOMPARE(e.args[4].value.typeId(), int(QMetaType::QString));
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("saying");  // part of the message
        QTest::newRow("no leading AND") << u"COD_EMPL = 5"_qs << u"AND al comienzo"_qs;
        // The keyword has to end as a word. ANDES starts with the same letters but is a name, so
        // the clause has no leading AND.
        QTest::newRow("ANDES is no AND") << u"ANDES = 5"_qs << u"AND al comienzo"_qs;
        QTest::newRow("only AND") << u"AND"_qs << u"el final"_qs;
        QTest::newRow("missing operator") << u"AND COD_EMPL 5"_qs << u"operador"_qs;
        QTest::newRow("missing value") << u"AND COD_EMPL ="_qs << u"el final"_qs;
        QTest::newRow("unclosed text") << u"AND A = 'abc"_qs << u"comilla"_qs;
        QTest::newRow("unclosed parenthesis") << u"AND (A = 1"_qs << u"')'"_qs;
        // One stray character refuses the whole clause; the valid comparison before it is not
        // kept.
        QTest::newRow("statement separator") << u"AND A = 1; DROP TABLE NM_PRDEF"_qs << u"';'"_qs;
        QTest::newRow("comment") << u"AND A = 1 -- x"_qs << u"'-'"_qs;
        // IN takes literals only, so SELECT stands where a value is due.
        QTest::newRow("subquery") << u"AND A IN (SELECT B FROM C)"_qs << u"un valor"_qs;
        // UPPER is read as a column name, which makes the parenthesis after it the unexpected
        // part.
        QTest::newRow("function call") << u"AND UPPER(A) = 'X'"_qs << u"'('"_qs;
        QTest::newRow("keyword as column") << u"AND NULL = 1"_qs << u"una columna"_qs;
        QTest::newRow("trailing word") << u"AND A = 1 B"_qs << u"'B'"_qs;
        // After the lower bound only AND may follow; the OR is reported as BETWEEN's missing AND.
        QTest::newRow("BETWEEN without AND") << u"AND A BETWEEN 1 OR 2"_qs << u"AND de BETWEEN"_qs;
        QTest::newRow("empty IN") << u"AND A IN ()"_qs << u"un valor"_qs;
        QTest::newRow("IS without NULL") << u"AND A IS 1"_qs << u"NULL"_qs;
        // Digits running into letters are one bad number, not 12 followed by a word.
        QTest::newRow("bad number") << u"AND A = 12abc"_qs << u"número"_qs;
        QTest::newRow("odd character") << u"AND A = 1 * 2"_qs << u"'*'"_qs;
    }
    void refuses()
    {
        QFETCH(QString, clause);
        QFETCH(QString, saying);
        // Filled only if the clause is accepted, so a failing check prints either the refusal or
        // the tree that should not exist.
        QString parsed;
        const QString refusal = raisedMessage<EFilterClauseError>(
            [&] { parsed = u"parsed into "_qs + Describe(FilterClause::Parse(clause)); });
        QVERIFY2(refusal.contains(saying), qPrintable(refusal + parsed));
        // Each refusal by the parser also tells where in the clause it stopped.
        QVERIFY2(refusal.contains(u"posición"_qs), qPrintable(refusal));
    }

    // Just inside each bound the clause parses; just past it, and far past it
    // (what used to overflow the host's stack or freeze it), it is refused
    // with the clause's message.
    void bounds_data()
    {
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("saying");  // empty: parses
        const auto times = [](const QString &s, int n) { return s.repeated(n); };
        const auto parens = [&](int n) { return u"AND "_qs + times(u"("_qs, n) + u"A = 1"_qs + times(u")"_qs, n); };
        const auto notsOf = [&](int n) { return u"AND "_qs + times(u"NOT "_qs, n) + u"A = 1"_qs; };
        // (A = 1 OR B = 2 AND (...)): an OR holding an AND per parenthesis
        const auto alternating = [&](int n) {
            // Each repetition adds two levels, an OR and the AND inside it: 8 give exactly 16 and
            // 9 give 18, so this shape cannot hit 17.
            return u"AND "_qs + times(u"(A = 1 OR B = 2 AND "_qs, n) + u"C = 3"_qs + times(u")"_qs, n);
        };
        // The first comparison is written out and n - 1 are appended, so the clause holds exactly
        // n; inList() counts the same way.
        const auto terms = [&](int n) { return u"AND A = 1"_qs + times(u" AND A = 1"_qs, n - 1); };
        const auto inList = [&](int n) { return u"AND A IN (1"_qs + times(u", 1"_qs, n - 1) + u")"_qs; };
        // Blanks bring the clause to exactly n characters: the text has 9, so 32768 takes 32759
        // blanks. n must be at least 9.
        const auto padded = [](qsizetype n) {
            const QString c = u"AND A = 1"_qs;
            return c + QString(n - c.size(), u' ');
        };
        // Parentheses alone do not count as levels of AND, OR and NOT, or this row would break the
        // bound of 16.
        QTest::newRow("200 parentheses") << parens(200) << QString();
        QTest::newRow("201 parentheses") << parens(201) << u"más de 200 niveles"_qs;
        QTest::newRow("12,000 parentheses") << parens(12000) << u"más de 200 niveles"_qs;
        QTest::newRow("16 NOTs") << notsOf(16) << QString();
        QTest::newRow("17 NOTs") << notsOf(17) << u"más de 16 niveles de AND, OR y NOT"_qs;
        // At about 32,000 characters this passes the length bound. It meets the bound of 200 on
        // nesting while being read, before the one of 16 that stops 17 NOTs.
        QTest::newRow("8,000 NOTs") << notsOf(8000) << u"más de 200 niveles"_qs;
        QTest::newRow("AND and OR 16 levels deep") << alternating(8) << QString();
        QTest::newRow("AND and OR 18 levels deep") << alternating(9) << u"más de 16 niveles de AND, OR y NOT"_qs;
        QTest::newRow("1,000 comparisons") << terms(1000) << QString();
        QTest::newRow("1,001 comparisons") << terms(1001) << u"más de 1000 comparaciones"_qs;
        QTest::newRow("1,000 IN values") << inList(1000) << QString();
        QTest::newRow("1,001 IN values") << inList(1001) << u"más de 1000 valores en IN"_qs;
        // Some 300,000 characters long, so the length bound refuses it before any value is
        // counted.
        QTest::newRow("100,000 IN values") << inList(100000) << u"más de 32768 caracteres"_qs;
        QTest::newRow("32,768 characters") << padded(32768) << QString();
        QTest::newRow("32,769 characters") << padded(32769) << u"más de 32768 caracteres"_qs;
        QTest::newRow("3 MB") << padded(3 * 1024 * 1024) << u"más de 32768 caracteres"_qs;
    }
    void bounds()
    {
        QFETCH(QString, clause);
        QFETCH(QString, saying);
        // Both outcomes are legitimate here; an empty saying tells which one the row expects.
        try {
            const SExpr e = FilterClause::Parse(clause);
            QVERIFY2(saying.isEmpty(), qPrintable(u"parsed, though expected to be refused: "_qs + saying));
            QVERIFY(!e.isNone());
        } catch (const EFilterClauseError &err) {
            QVERIFY2(!saying.isEmpty(), qPrintable(err.Message()));
            QVERIFY2(err.Message().contains(saying), qPrintable(err.Message()));
            QVERIFY2(err.Message().contains(u"posición"_qs), qPrintable(err.Message()));
        }
    }

    // Against the list's layout: columns are checked and literals take the
    // column's type, so dates compare as dates and codes as text.
    void adaptsToTheList_data()
    {
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("tree");
        QTest::newRow("names as declared") << u"AND cod_empl = 5"_qs << u"(COD_EMPL = 5)"_qs;
        // Describe() writes a date and time between # signs, so the row shows that the text became
        // a date. Without a time it means midnight.
        QTest::newRow("ISO date") << u"AND FEC_DEJA >= '2024-01-31'"_qs << u"(FEC_DEJA >= #2024-01-31T00:00:00#)"_qs;
        QTest::newRow("short date") << u"AND FEC_DEJA = '31/01/2024'"_qs << u"(FEC_DEJA = #2024-01-31T00:00:00#)"_qs;
        QTest::newRow("date on the right of BETWEEN")
            << u"AND FEC_DEJA BETWEEN '2024-01-01' AND '2024-12-31 18:30'"_qs
            << u"(FEC_DEJA BETWEEN #2024-01-01T00:00:00# AND #2024-12-31T18:30:00#)"_qs;
        // Conversion goes by the column, not by how the literal was written: 12 becomes '12', and
        // in the next row '5' becomes 5, even with the column on the right.
        QTest::newRow("number against text column")
            << u"AND NRO_CONT IN (12, '13')"_qs << u"(NRO_CONT IN ('12', '13'))"_qs;
        QTest::newRow("text against number column") << u"AND '5' = COD_EMPL"_qs << u"(5 = COD_EMPL)"_qs;
        QTest::newRow("LIKE pattern stays text") << u"AND NRO_CONT LIKE '1%'"_qs << u"(NRO_CONT LIKE '1%')"_qs;
    }
    void adaptsToTheList()
    {
        QFETCH(QString, clause);
        QFETCH(QString, tree);
        // The format is shared state, and the row with 31/01/2024 depends on it, so it is set here
        // and not left to the machine's locale.
        SysUtils::SetShortDateFormat(u"dd/MM/yyyy"_qs);
        SClientDataSet ds(u"QryNmPrdef"_qs);
        ds.AddField(u"QryNmPrdefCOD_EMPL"_qs, {u"COD_EMPL"_qs, ftFloat});
        ds.AddField(u"QryNmPrdefNRO_CONT"_qs, {u"NRO_CONT"_qs, ftFixedChar, 12});
        ds.AddField(u"QryNmPrdefFEC_DEJA"_qs, {u"FEC_DEJA"_qs, ftDateTime});
        QCOMPARE(Describe(FilterClause::AdaptTo(FilterClause::Parse(clause), &ds)), tree);
    }

    void refusesWhatTheListLacks_data()
    {
        QTest::addColumn<QString>("clause");
        QTest::addColumn<QString>("saying");
        QTest::newRow("unknown column") << u"AND COD_XXXX = 1"_qs << u"COD_XXXX"_qs;
        // The field is declared in the data set, but as calculated, so there is no stored column
        // to filter by.
        QTest::newRow("calculated field") << u"AND DTFNOMBRE = 'A'"_qs << u"DTFNOMBRE"_qs;
        QTest::newRow("no date") << u"AND FEC_DEJA = 'mañana'"_qs << u"fecha"_qs;
        QTest::newRow("no number") << u"AND COD_EMPL = 'uno'"_qs << u"número"_qs;
    }
    void refusesWhatTheListLacks()
    {
        QFETCH(QString, clause);
        QFETCH(QString, saying);
        SClientDataSet ds(u"QryNmPrdef"_qs);
        ds.AddField(u"QryNmPrdefCOD_EMPL"_qs, {u"COD_EMPL"_qs, ftFloat});
        ds.AddField(u"QryNmPrdefFEC_DEJA"_qs, {u"FEC_DEJA"_qs, ftDateTime});
        // Declared on purpose: the refusal must come from the field's kind and not from its
        // absence.
        ds.AddField(u"QryNmPrdefDtfNombre"_qs, {u"DtfNombre"_qs, ftString, 50, false, {}, fkCalculated});
        QString adapted;
        // These clauses are well formed, so Parse() lets them through and the refusal comes from
        // AdaptTo().
        const QString refusal = raisedMessage<EFilterClauseError>(
            [&] { adapted = u"accepted as "_qs + Describe(FilterClause::AdaptTo(FilterClause::Parse(clause), &ds)); });
        QVERIFY2(refusal.contains(saying), qPrintable(refusal + adapted));
    }

    // Without a declared layout the server's column check decides.
    void listWithoutLayoutLeavesColumnsToTheServer()
    {
        // No AddField() follows, so there is nothing to check the column against and the tree
        // comes back unchanged.
        SClientDataSet ds(u"QryLibre"_qs);
        const SExpr e = FilterClause::AdaptTo(FilterClause::Parse(u"AND ANY_COLUMN = 1"_qs), &ds);
        QCOMPARE(Describe(e), u"(ANY_COLUMN = 1)"_qs);
        // Each column is listed once, in order of first appearance and in upper case: a, b, a
        // gives A, B.
        QCOMPARE(FilterClause::Columns(FilterClause::Parse(u"AND a = 1 OR b IN (1) OR a IS NULL"_qs)),
                 QStringList({u"A"_qs, u"B"_qs}));
    }
};

// No widget is created here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TstFormsFilterClause)
#include "tst_forms_filterclause.moc"
