// Display formats and the expressions of template texts.
#include "memorydataset.h"
#include "reportexpression.h"
#include "reportformat.h"
#include "testsupport.h"

#include "core/exceptions.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using CnmTest::raisedMessage;

namespace {

// Checks how values become display text and how the bracketed expressions in template texts are
// parsed, evaluated and refused. Most tests are tables of input and expected text, each read by
// the function named like its _data partner. Formats are tested directly through ReportFormat;
// expressions go through ReportText::parse() and then evaluate(), which takes its fields,
// variables, page number and counts from a scope. The scope here answers with fixed values and
// notes the variables asked for. It is created anew in each test, so no row or variable carries
// over.
class Scope : public IReportScope
{
public:
    MemoryDataset employee{u"Emp"_s, {u"NAME"_s, u"SURNAME"_s, u"SALARY"_s, u"BORN"_s, u"CODE"_s}};
    QVariantMap variables;
    QStringList asked;

    // Leaves the value itself null and passes on the dataset and field name, so the text has to be
    // read through the dataset. The result points into this scope, which must therefore outlive
    // it. An unknown dataset raises an exception.
    ReportValue field(const QString &dataset, const QString &field) override
    {
        if (dataset != employee.name())
            throw Exception(u"no dataset "_s + dataset);
        return {QVariant(), &employee, field};
    }
    // The name is noted before the lookup, so unknown names are recorded too. Keys are matched
    // with their case, and a missing one gives an empty value.
    QVariant variable(const QString &name) override
    {
        asked << name;
        return variables.value(name);
    }
    // Constants in place of the page counter and the clock, so the expected texts can be written
    // out.
    QVariant systemValue(ReportSystemValue which) override
    {
        switch (which) {
        case ReportSystemValue::PageNumber:
            return 7;
        case ReportSystemValue::PrintDate:
            return QDate(2024, 3, 25);
        case ReportSystemValue::PrintTime:
            return QTime(14, 5, 9);
        }
        return {};
    }
    // 12 differs from the page number 7, so a text that mixed the two up would show it.
    int bandCount(const QString &band) override { return band == u"MasterData1" ? 12 : 0; }
};

// The default format: 1234.5 prints as $1,234.50, with the symbol in front and no blank.
CurrencyFormat dollars()
{
    return CurrencyFormat{};
}

// Swaps both separators and puts a blank after the symbol, so 1234.5 prints as $ 1.234,50.
CurrencyFormat pesos()
{
    CurrencyFormat c;
    c.symbol = u"$"_s;
    c.decimalSeparator = u","_s;
    c.thousandSeparator = u"."_s;
    c.spaceBetween = true;
    return c;
}

// Built on pesos() and so keeps its separators and the blank, which now stands before the trailing
// symbol: 1.234,50 €. A change to pesos() changes these results as well.
CurrencyFormat euros()
{
    CurrencyFormat c = pesos();
    c.symbol = u"€"_s;
    c.symbolBefore = false;
    return c;
}

}  // namespace

class TstText : public QObject
{
    Q_OBJECT

private slots:
    void dateTimeFormat_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // Month, day, hour, minute and second are all single digits, so missing or extra zeros
        // show. Month 3 and minute 7 differ, so a wrong reading of mm shows too.
        const QDateTime t(QDate(2024, 3, 5), QTime(9, 7, 3));
        // Day 25 cannot be a month: the order shows.
        QTest::newRow("month first") << QDateTime(QDate(2024, 3, 25), QTime(0, 0)) << u"mm/dd/yyyy"_s
                                     << u"03/25/2024"_s;
        QTest::newRow("no zeros") << t << u"m/d/yy"_s << u"3/5/24"_s;
        QTest::newRow("day first") << t << u"dd/mm/yyyy"_s << u"05/03/2024"_s;
        QTest::newRow("time") << t << u"hh:nn:ss"_s << u"09:07:03"_s;
        // mm normally means the month, but right after an hour it means minutes: 07 and not 03. In
        // the next row the mm after the year is still the month.
        QTest::newRow("m after h is minutes") << t << u"h:mm"_s << u"9:07"_s;
        QTest::newRow("both") << t << u"yyyy-mm-dd hh:nn"_s << u"2024-03-05 09:07"_s;
        QTest::newRow("quoted text") << t << u"'Corte' dd"_s << u"Corte 05"_s;
    }
    void dateTimeFormat()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(ReportFormat::formatDateTime(value, pattern), text);
    }

    void numberFormat_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<CurrencyFormat>("currency");
        QTest::addColumn<QString>("text");
        QTest::newRow("money") << 1234.5 << u"%2.2m"_s << dollars() << u"$1,234.50"_s;
        QTest::newRow("money zero") << 0.0 << u"%2.2m"_s << dollars() << u"$0.00"_s;
        QTest::newRow("money millions") << 1234567.891 << u"%2.2m"_s << dollars() << u"$1,234,567.89"_s;
        // The minus goes before the symbol, and the third decimal is rounded: 1234.567 becomes
        // 1,234.57.
        QTest::newRow("money negative") << -1234.567 << u"%2.2m"_s << dollars() << u"-$1,234.57"_s;
        // The sign is decided after rounding: -0.001 becomes 0.00 at two decimals, and a minus
        // there would be misleading.
        QTest::newRow("no minus for a rounded zero") << -0.001 << u"%2.2m"_s << dollars() << u"$0.00"_s;
        QTest::newRow("money of the locale") << 1234.5 << u"%2.2m"_s << pesos() << u"$ 1.234,50"_s;
        QTest::newRow("symbol after") << 1234.5 << u"%2.2m"_s << euros() << u"1.234,50 €"_s;
        // The f format ignores the currency's separators: even with pesos the decimal mark is a
        // point and thousands are not grouped.
        QTest::newRow("fixed") << 1234.5 << u"%2.2f"_s << pesos() << u"1234.50"_s;
        QTest::newRow("thousands") << 1234.5 << u"%2.2n"_s << dollars() << u"1,234.50"_s;
        // A fraction is rounded, not cut off, so 12.6 gives 13. The -2.5 further down gives -3:
        // halves go away from zero.
        QTest::newRow("integer") << 12.6 << u"%d"_s << dollars() << u"13"_s;
        QTest::newRow("width") << 42.0 << u"%5d"_s << dollars() << u"   42"_s;
        QTest::newRow("text around") << 3.0 << u"Total: %2.2m."_s << dollars() << u"Total: $3.00."_s;
        // 1e19 is more than a signed 64-bit integer can hold, about 9.22e18, so %d has to print it
        // in full without passing through one.
        QTest::newRow("integer past 64 bits") << 1e19 << u"%d"_s << dollars() << u"10000000000000000000"_s;
        QTest::newRow("negative past 64 bits") << -1e19 << u"%d"_s << dollars() << u"-10000000000000000000"_s;
        QTest::newRow("negative rounds away from zero") << -2.5 << u"%d"_s << dollars() << u"-3"_s;
        QTest::newRow("integer of NaN") << std::nan("") << u"%d"_s << dollars() << u"NAN"_s;
        QTest::newRow("integer of infinity") << -HUGE_VAL << u"%d"_s << dollars() << u"-INF"_s;
        // 255 is the largest width and precision accepted: 254 blanks before the digit here, and
        // 255 zeros after the point in the next row.
        QTest::newRow("widest") << 1.0 << u"%255d"_s << dollars() << QString(254, u' ') + u'1';
        QTest::newRow("most digits") << 1.0 << u"%.255f"_s << dollars() << u"1."_s + QString(255, u'0');
    }

    // Width and precision are bounded: past the bound is the format's error,
    // not an overflow or a padding of gigabytes.
    void numberFormatBounds_data()
    {
        // 256 is the first value refused. The longer ones would not fit a 32-bit integer, so the
        // limit must hold while the digits are being read.
        QTest::addColumn<QString>("pattern");
        QTest::newRow("width 256") << u"%256d"_s;
        QTest::newRow("width of 2 GB") << u"%999999999d"_s;
        QTest::newRow("width past 32 bits") << u"%99999999999d"_s;
        QTest::newRow("precision 256") << u"%.256f"_s;
        QTest::newRow("precision past 32 bits") << u"%2.99999999999m"_s;
        // %1 and %2 are also the markers of QString::arg(), yet the message must quote the pattern
        // unchanged.
        QTest::newRow("placeholder text in the pattern") << u"%1 %2 %256d"_s;
    }
    void numberFormatBounds()
    {
        QFETCH(QString, pattern);
        try {
            const QString text = ReportFormat::formatNumber(1, pattern, dollars());
            QFAIL(qPrintable(u"formatted, %1 characters"_s.arg(text.size())));
        } catch (const Exception &e) {
            // The message must quote the whole pattern, so that a bad format can be found in its
            // template.
            QVERIFY2(e.Message().contains(u"Invalid number format \""_s + pattern + u'"'), qPrintable(e.Message()));
        }
    }
    void numberFormat()
    {
        QFETCH(double, value);
        QFETCH(QString, pattern);
        QFETCH(CurrencyFormat, currency);
        QFETCH(QString, text);
        QCOMPARE(ReportFormat::formatNumber(value, pattern, currency), text);
    }

    // applied tells whether the format suited the value. A value of the wrong type is not an
    // error: it prints as plain text and applied is false.
    void formatOfValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applied");
        const int dt = int(DisplayFormat::Kind::DateTime), num = int(DisplayFormat::Kind::Number);
        // A null value prints as nothing and still counts as formatted.
        QTest::newRow("null date") << QVariant() << dt << u"mm/dd/yyyy"_s << QString() << true;
        QTest::newRow("date") << QVariant(QDate(2024, 12, 31)) << dt << u"mm/dd/yyyy"_s << u"12/31/2024"_s << true;
        QTest::newRow("integer money") << QVariant(5) << num << u"%2.2m"_s << u"$5.00"_s << true;
        QTest::newRow("text is not a number") << QVariant(u"abc"_s) << num << u"%2.2m"_s << u"abc"_s << false;
        QTest::newRow("number is not a date") << QVariant(2.5) << dt << u"mm/dd/yyyy"_s << u"2.5"_s << false;
    }
    void formatOfValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, kind);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, applied);
        // Starts as the opposite of what is expected, so the comparison fails if format() never
        // sets it.
        bool wasApplied = !applied;
        const DisplayFormat format{DisplayFormat::Kind(kind), pattern};
        QCOMPARE(ReportFormat::format(value, format, dollars(), &wasApplied), text);
        QCOMPARE(wasApplied, applied);
    }

    void currencyFromLocale()
    {
        const CurrencyFormat c = CurrencyFormat::fromLocale(QLocale(QLocale::Spanish, QLocale::Colombia));
        // Blanks and no-break blanks are taken out first, because the space between symbol and
        // amount depends on the locale data in use.
        QCOMPARE(ReportFormat::formatNumber(1234567.5, u"%2.2m"_s, c).remove(u'\u00a0').remove(u' '),
                 u"$1.234.567,50"_s);
        // The C locale names no currency: the default symbol stands in.
        QCOMPARE(CurrencyFormat::fromLocale(QLocale::c()).symbol, u"$"_s);
    }

    void expressions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::newRow("literal only") << u"Nómina - Maestro"_s << u"Nómina - Maestro"_s;
        // A field prints as stored, with its trailing blanks; only Trim, in the next row, takes
        // them off.
        QTest::newRow("field") << u"Nombre: [Emp.\"NAME\"]"_s << u"Nombre: ANA MARIA  "_s;
        QTest::newRow("names trimmed, one blank")
            << u"[Trim(Emp.\"SURNAME\") + ' ' + Trim(Emp.\"NAME\")]"_s << u"LOPEZ ANA MARIA"_s;
        QTest::newRow("field display text") << u"[Emp.\"SALARY\"]"_s << u"1500000.5"_s;
        // The same + adds or joins depending on its operands: 42 + 1 is 43, while 42 + 'x' is the
        // text 42x.
        QTest::newRow("numbers add") << u"[Emp.\"CODE\" + 1]"_s << u"43"_s;
        QTest::newRow("text joins number") << u"[Emp.\"CODE\" + 'x']"_s << u"42x"_s;
        QTest::newRow("system values") << u"Página: [Page#] [COUNT(MasterData1)]"_s << u"Página: 7 12"_s;
        QTest::newRow("variable") << u"Zibral: [gStNomProg]"_s << u"Zibral: ZNmPrdef"_s;
        // The variable is defined as gStNomProg. Written in lower case it is another name, which
        // gives an empty text and no error.
        QTest::newRow("unknown variable prints nothing") << u"<[gstnomprog]>"_s << u"<>"_s;
        // A bracket inside quotes belongs to the string and does not end the expression.
        QTest::newRow("brackets in quotes") << u"[']' + Emp.\"CODE\"]"_s << u"]42"_s;
        QTest::newRow("two expressions") << u"[Emp.\"CODE\"]-[Emp.\"CODE\"]"_s << u"42-42"_s;
    }
    void expressions()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        Scope scope;
        // Values follow the order of the scope's columns: NAME, SURNAME, SALARY, BORN, CODE. The
        // padded names and the number 42 are what the table's results are built on.
        scope.employee.addRow({u"ANA MARIA  "_s, u"  LOPEZ "_s, 1500000.5, QDate(1990, 1, 2), 42});
        scope.variables.insert(u"gStNomProg"_s, u"ZNmPrdef"_s);
        QCOMPARE(ReportText::parse(text).evaluate(scope, {}, dollars()), result);
    }

    void formatAppliesToEachValue()
    {
        Scope scope;
        scope.employee.addRow({u"ANA"_s, u"LOPEZ"_s, 1500000.5, QDateTime(QDate(1990, 1, 25), QTime(0, 0)), 42});
        const ReportText t = ReportText::parse(u"[Emp.\"BORN\"] / [Emp.\"NAME\"]"_s);
        // One format serves the whole text but is tried on each value apart: the date takes it,
        // while the name is not a date and prints unchanged.
        QCOMPARE(t.evaluate(scope, {DisplayFormat::Kind::DateTime, u"mm/dd/yyyy"_s}, dollars()), u"01/25/1990 / ANA"_s);
        const ReportText money = ReportText::parse(u"[Emp.\"SALARY\"]"_s);
        QCOMPARE(money.evaluate(scope, {DisplayFormat::Kind::Number, u"%2.2m"_s}, pesos()), u"$ 1.500.000,50"_s);
    }

    void variablesAskedByExactName()
    {
        Scope scope;
        // The two spellings must reach the scope separately and in the order written, without
        // folding their case or asking once for both.
        ReportText::parse(u"[gStNomProg][gstnomprog][gStCodUsua]"_s).evaluate(scope, {}, dollars());
        QCOMPARE(scope.asked, (QStringList{u"gStNomProg"_s, u"gstnomprog"_s, u"gStCodUsua"_s}));
    }

    void datasetsCollected()
    {
        QSet<QString> names;
        // Works on the parsed text without a scope or data. Names are found inside a call and on
        // both sides of a sum; v is a variable and adds none.
        ReportText::parse(u"[A.\"X\"] [Trim(B.\"Y\") + C.\"Z\"] [v]"_s).collectDatasets(names);
        QCOMPARE(names, (QSet<QString>{u"A"_s, u"B"_s, u"C"_s}));
    }

    // Nesting is bounded and sums are not nested at all; integer sums refuse
    // their overflow.
    void expressionBounds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");  // or, when refused, part of the message
        QTest::addColumn<bool>("refused");
        // Builds n nested levels: parens(2) is [((1))].
        const auto parens = [](int n) { return u"["_s + QString(n, u'(') + u"1"_s + QString(n, u')') + u"]"_s; };
        // The same depth through calls: trims(2) is [Trim(Trim(' a '))]. Calls and parentheses
        // have the same limit of 32.
        const auto trims = [](int n) {
            return u"["_s + u"Trim("_s.repeated(n) + u"' a '"_s + QString(n, u')') + u"]"_s;
        };
        QTest::newRow("32 parentheses") << parens(32) << u"1"_s << false;
        QTest::newRow("33 parentheses") << parens(33) << u"nested more than 32 levels"_s << true;
        QTest::newRow("4,152 parentheses") << parens(4152) << u"nested more than 32 levels"_s << true;
        QTest::newRow("32 Trims") << trims(32) << u"a"_s << false;
        QTest::newRow("33 Trims") << trims(33) << u"nested more than 32 levels"_s << true;
        // 29,999 times "1+" and a final 1 make 30,000 ones. A long sum does not count as nesting,
        // so it passes where 33 parentheses are refused.
        QTest::newRow("30,000 terms") << u"["_s + u"1+"_s.repeated(29999) + u"1]"_s << u"30000"_s << false;
        QTest::newRow("30,000 texts") << u"["_s + u"'a'+"_s.repeated(29999) + u"'a']"_s << QString(30000, u'a')
                                      << false;
        // The result is exactly the largest signed 64-bit integer. One more, in the next row, is
        // refused and does not wrap to a negative number.
        QTest::newRow("largest integer") << u"[9223372036854775806 + 1]"_s << u"9223372036854775807"_s << false;
        QTest::newRow("sum past 64 bits") << u"[9223372036854775807+1]"_s << u"out of range"_s << true;
        // The first subtraction gives -9223372036854775807, which still fits; taking 2 more passes
        // the smallest integer by one.
        QTest::newRow("difference past 64 bits") << u"[0 - 9223372036854775807 - 2]"_s << u"out of range"_s << true;
        QTest::newRow("literal past 64 bits") << u"[9223372036854775808]"_s << u"bad number"_s << true;
        // One decimal operand makes the whole sum a decimal one, so it loses digits and is not
        // refused.
        QTest::newRow("decimals do not overflow")
            << u"[9223372036854775807 + 1.0]"_s << u"9.22337203685478E18"_s << false;
    }
    void expressionBounds()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(bool, refused);
        Scope scope;
        try {
            const QString got = ReportText::parse(text).evaluate(scope, {}, dollars());
            // A formula that should have been refused fails here. The text is cut to 80 characters
            // because a result can be 30,000 long.
            QVERIFY2(!refused, qPrintable(got.left(80)));
            QCOMPARE(got, result);
        } catch (const Exception &e) {
            QVERIFY2(refused, qPrintable(e.Message().left(200)));
            QVERIFY2(e.Message().contains(result), qPrintable(e.Message().left(200)));
            // Besides the particular reason, the message must say that it concerns a report
            // expression.
            QVERIFY2(e.Message().contains(u"report expression"_s), qPrintable(e.Message().left(200)));
        }
    }

    void badExpressions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("field without quotes") << u"[Emp.NAME]"_s;
        QTest::newRow("unclosed call") << u"[Trim(Emp.\"NAME\"]"_s;
        QTest::newRow("unknown function") << u"[Sum(1)]"_s;
        QTest::newRow("unterminated bracket") << u"Total [COUNT(MasterData1)"_s;
        // The opening quote is never closed, so the bracket after it is part of the string and
        // ends nothing.
        QTest::newRow("unterminated string") << u"['abc]"_s;
        QTest::newRow("dangling operator") << u"[1 +]"_s;
        QTest::newRow("trailing text") << u"[1 2]"_s;
    }
    void badExpressions()
    {
        QFETCH(QString, text);
        // parse() alone must refuse these, with no scope or data, so a faulty template is caught
        // before any value is evaluated.
        const QString refusal = raisedMessage([&] { ReportText::parse(text); });
        QVERIFY2(refusal.contains(u"report"_s, Qt::CaseInsensitive), qPrintable(refusal));
    }
};

CNM_TEST_MAIN(TstText)
#include "tst_text.moc"
