// Conversions the rules rely on: trimming, StrToInt, FloatToStr and the date
// texts, against references of their own, and what a field makes of the
// values written into it.
#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "raisedmessage.h"

#include <QLocale>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace SysUtils;
using CnmTest::raisedMessage;

namespace {

// The general format as printf writes it, independent of the conversions'
// own code: 15 significant digits, fixed notation for decimal exponents from
// -5 to 14, scientific with a bare exponent outside.
QString referenceFloatText(double v, QChar separator)
{
    if (std::isnan(v))
        return u"NAN"_qs;
    if (std::isinf(v))
        return v > 0 ? u"INF"_qs : u"-INF"_qs;
    const QString scientific = QString::asprintf("%.14e", v);
    const qsizetype e = scientific.indexOf(u'e');
    const int exponent = scientific.mid(e + 1).toInt();
    const auto stripZeros = [](QString t) {
        if (t.contains(u'.')) {
            while (t.endsWith(u'0'))
                t.chop(1);
            if (t.endsWith(u'.'))
                t.chop(1);
        }
        return t;
    };
    QString r = exponent < -5 || exponent >= 15 ? stripZeros(scientific.left(e)) + u'E' + QString::number(exponent)
                                                : stripZeros(QString::asprintf("%.*f", 14 - exponent, v));
    r.replace(u'.', separator);
    return r;
}

// Qt's own formatting of the short date and long time formats.
QString referenceDateText(const QDate &d)
{
    return d.toString(ShortDateFormat());
}

QString referenceDateTimeText(const QDateTime &dt)
{
    QString r = referenceDateText(dt.date());
    if (dt.time() != QTime(0, 0))
        r += u' ' + dt.time().toString(LongTimeFormat());
    return r;
}

// Amounts of every shape: whole and not, around the limits of fixed
// notation and of 15 digits, and doubles of arbitrary bit patterns.
QList<double> floatSamples()
{
    QList<double> values = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            150000.0,
                            1020304050.0,
                            999999999999999.0,
                            -999999999999999.0,
                            999999999999999.4,
                            999999999999999.5,
                            1e15,
                            1e15 + 2,
                            1e20,
                            1234.5,
                            -3.25,
                            0.1 + 0.2,
                            1.5e-7,
                            0.00001,
                            -0.00001,
                            0.000015,
                            0.0000099999999999999999,
                            0.000001,
                            0.0001,
                            4503599627370497.0,
                            9007199254740993.0,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (int k = -30; k <= 30; ++k) {
        values.append(std::pow(10.0, k));
        values.append(-2.5 * std::pow(10.0, k));
    }
    quint64 seed = 20240611;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed;
    };
    for (int i = 0; i < 3000; ++i) {
        const quint64 r = next();
        const qint64 whole = qint64(next() >> (r % 60));
        values.append(double(r & 1 ? -whole : whole));
        values.append(double(qint64(next() >> 24) - (qint64(1) << 39)) / std::pow(10.0, int(r % 12)));
        double bits = 0;
        const quint64 pattern = next();
        std::memcpy(&bits, &pattern, sizeof bits);
        if (std::isfinite(bits))
            values.append(bits);
    }
    return values;
}

}  // namespace

class TstConversions : public QObject
{
    Q_OBJECT

private slots:
    // The expectations below are written with the C locale's separators.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void trim_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("blanks") << u"  ab c  "_qs << u"ab c"_qs << u"ab c  "_qs << u"  ab c"_qs;
        // Every character up to the blank goes, controls and NUL included...
        QTest::newRow("controls") << QString(QChar(0)) + u"\x01\tab\x1f"_qs << u"ab"_qs << u"ab\x1f"_qs
                                  << QString(QChar(0)) + u"\x01\tab"_qs;
        // ...but not the no-break space a Unicode trim would strip.
        QTest::newRow("nbsp kept") << u"\u00a0ab\u00a0"_qs << u"\u00a0ab\u00a0"_qs << u"\u00a0ab\u00a0"_qs
                                   << u"\u00a0ab\u00a0"_qs;
        QTest::newRow("empty") << QString() << QString() << QString() << QString();
    }
    void trim()
    {
        QFETCH(QString, in);
        QFETCH(QString, trimmed);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QCOMPARE(Trim(in), trimmed);
        QCOMPARE(TrimLeft(in), left);
        QCOMPARE(TrimRight(in), right);
    }

    // Names compare as QString::compare without letter case judges them,
    // the letters outside ASCII that fold onto ASCII ones included.
    void sameName_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("as written") << u"PSMCOD_EMPR"_qs << u"PSMCOD_EMPR"_qs << true;
        QTest::newRow("other case") << u"psmcod_Empr"_qs << u"PSMCOD_EMPR"_qs << true;
        QTest::newRow("other name") << u"PFLCOD_EMPL"_qs << u"PSMCOD_EMPR"_qs << false;
        QTest::newRow("longer") << u"COD_EMPR"_qs << u"COD_EMPR2"_qs << false;
        QTest::newRow("empty") << QString() << QString() << true;
        QTest::newRow("at and grave") << u"A@"_qs << u"A`"_qs << false;
        QTest::newRow("brackets and braces") << u"A[]"_qs << u"A{}"_qs << false;
        QTest::newRow("digit and control") << u"A1"_qs << u"A"_qs << false;
        QTest::newRow("Kelvin sign") << u"KEY"_qs << u"key"_qs << true;
        QTest::newRow("long s") << u"ſUM"_qs << u"sum"_qs << true;
        QTest::newRow("accented") << u"AÑO"_qs << u"año"_qs << true;
        QTest::newRow("accent and none") << u"AÑO"_qs << u"ANO"_qs << false;
    }
    void sameName()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(a.compare(b, Qt::CaseInsensitive) == 0, same);
        QCOMPARE(SameName(a, b), same);
        QCOMPARE(SameName(b, a), same);
    }

    void strToInt_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << u"800"_qs << true << 800;
        QTest::newRow("leading blanks") << u"   42"_qs << true << 42;
        QTest::newRow("sign") << u"-17"_qs << true << -17;
        QTest::newRow("hex $") << u"$1F"_qs << true << 31;
        QTest::newRow("hex 0x") << u"0x10"_qs << true << 16;
        QTest::newRow("min") << u"-2147483648"_qs << true << int(-2147483648LL);
        QTest::newRow("overflow") << u"2147483648"_qs << false << 0;
        QTest::newRow("trailing blank") << u"42 "_qs << false << 0;
        QTest::newRow("leading tab") << u"\t42"_qs << false << 0;
        QTest::newRow("letters") << u"abc"_qs << false << 0;
        QTest::newRow("empty") << QString() << false << 0;
        QTest::newRow("decimal") << u"1.5"_qs << false << 0;
    }
    void strToInt()
    {
        QFETCH(QString, in);
        QFETCH(bool, ok);
        QFETCH(int, value);
        qint32 v = 0;
        QCOMPARE(TryStrToInt(in, v), ok);
        if (ok) {
            QCOMPARE(v, value);
        } else {
            QCOMPARE(raisedMessage<EConvertError>([&] { StrToInt(in); }),
                     u"'%1' is not a valid integer value"_qs.arg(in));
        }
    }

    void floatToStr_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("employee id") << 1020304050.0 << u"1020304050"_qs;
        QTest::newRow("15 digits") << 123456789012345.0 << u"123456789012345"_qs;
        QTest::newRow("1e15") << 1e15 << u"1E15"_qs;
        QTest::newRow("fraction") << 1234.5 << u"1234.5"_qs;
        QTest::newRow("small") << 0.0001 << u"0.0001"_qs;
        QTest::newRow("tiny") << 1.5e-7 << u"1.5E-7"_qs;
        QTest::newRow("negative") << -3.25 << u"-3.25"_qs;
        QTest::newRow("zero") << 0.0 << u"0"_qs;
        QTest::newRow("rounded to 15") << 0.1 + 0.2 << u"0.3"_qs;
        QTest::newRow("rounded into 1E15") << 999999999999999.5 << u"1E15"_qs;
        QTest::newRow("15 digits of a fraction") << 123456789012345.6 << u"123456789012346"_qs;
        QTest::newRow("exact half rounded up") << 8592176379809285.0 << u"8.59217637980929E15"_qs;
        QTest::newRow("fixed down to 1E-5") << 0.00001 << u"0.00001"_qs;
        QTest::newRow("negative 1E-5") << -0.00001 << u"-0.00001"_qs;
        QTest::newRow("digits past 1E-5") << 0.000012345 << u"0.000012345"_qs;
        QTest::newRow("rounded up to 1E-5") << 0.0000099999999999999999 << u"0.00001"_qs;
        QTest::newRow("below 1E-5") << 0.0000099 << u"9.9E-6"_qs;
        QTest::newRow("1E-6") << 0.000001 << u"1E-6"_qs;
        QTest::newRow("large") << -1.25e100 << u"-1.25E100"_qs;
        QTest::newRow("largest") << std::numeric_limits<double>::max() << u"1.79769313486232E308"_qs;
        QTest::newRow("smallest") << std::numeric_limits<double>::denorm_min() << u"4.94065645841247E-324"_qs;
        QTest::newRow("negative zero") << -0.0 << u"0"_qs;
        QTest::newRow("whole, negative") << -1020304050.0 << u"-1020304050"_qs;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"NAN"_qs;
        QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << u"-INF"_qs;
    }
    void floatToStr()
    {
        QFETCH(double, in);
        QFETCH(QString, out);
        QCOMPARE(FloatToStr(in), out);
    }

    void strToDateTime_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QDateTime>("out");
        QTest::newRow("d/M/yyyy") << u"dd/MM/yyyy"_qs << u"31/12/2024"_qs
                                  << QDateTime(QDate(2024, 12, 31), QTime(0, 0));
        QTest::newRow("M/d/yyyy") << u"MM/dd/yyyy"_qs << u"12/31/2024"_qs
                                  << QDateTime(QDate(2024, 12, 31), QTime(0, 0));
        QTest::newRow("time") << u"dd/MM/yyyy"_qs << u"01/02/2025 13:45:10"_qs
                              << QDateTime(QDate(2025, 2, 1), QTime(13, 45, 10));
        QTest::newRow("two-digit year near")
            << u"dd/MM/yy"_qs << u"05/06/25"_qs << QDateTime(QDate(2025, 6, 5), QTime(0, 0));
        QTest::newRow("two-digit year far")
            << u"dd/MM/yy"_qs << u"05/06/90"_qs << QDateTime(QDate(1990, 6, 5), QTime(0, 0));
    }
    void strToDateTime()
    {
        QFETCH(QString, format);
        QFETCH(QString, in);
        QFETCH(QDateTime, out);
        const QString saved = ShortDateFormat();
        SetShortDateFormat(format);
        const QDateTime got = StrToDateTime(in);
        SetShortDateFormat(saved);
        QCOMPARE(got, out);
    }

    void shortDateFormatIsNumeric()
    {
        // Whatever the locale, the default reads back what it writes and
        // never spells the month.
        const QString format = ShortDateFormat();
        QVERIFY2(!format.contains(u"MMM"_qs), qPrintable(format));
        const QDate d(2025, 11, 3);
        QCOMPARE(StrToDateTime(DateToStr(d)).date().month(), 11);
    }

    void badDate()
    {
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDateTime(u"31/02/2024"_qs));
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDateTime(u"tomorrow"_qs));
    }

    // What a field stores for what is written into it, and the message of
    // a value it refuses.
    void coerce_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("text cut to size")
            << int(ftString) << 5 << QVariant(u"abcdefgh"_qs) << QVariant(u"abcde"_qs) << none;
        QTest::newRow("pick-list word in char(1)")
            << int(ftFixedChar) << 1 << QVariant(u"Variable"_qs) << QVariant(u"V"_qs) << none;
        QTest::newRow("empty text is null") << int(ftString) << 8 << QVariant(QString()) << QVariant() << none;
        QTest::newRow("text into smallint") << int(ftSmallint) << 0 << QVariant(u"12"_qs) << QVariant(12) << none;
        QTest::newRow("smallint range")
            << int(ftSmallint) << 0 << QVariant(40000) << QVariant()
            << u"40000 is not a valid value for field 'F'. The allowed range is -32768 to 32767"_qs;
        QTest::newRow("letters into integer") << int(ftInteger) << 0 << QVariant(u"1a"_qs) << QVariant()
                                              << u"'1a' is not a valid integer value for field 'F'"_qs;
        QTest::newRow("float rounds half to even") << int(ftInteger) << 0 << QVariant(2.5) << QVariant(2) << none;
        QTest::newRow("text into float") << int(ftFloat) << 0 << QVariant(u"1020304050"_qs) << QVariant(1020304050.0)
                                         << none;
        QTest::newRow("letters into float") << int(ftFloat) << 0 << QVariant(u"x"_qs) << QVariant()
                                            << u"'x' is not a valid floating point value for field 'F'"_qs;
        QTest::newRow("blank into float is null") << int(ftFloat) << 0 << QVariant(u"  "_qs) << QVariant() << none;
        QTest::newRow("bad date")
            << int(ftDateTime) << 0 << QVariant(u"99/99/9999"_qs) << QVariant()
            << u"'99/99/9999' is not a valid date and time. Expected format: dd/MM/yyyy (for example 31/12/2026)"_qs;
        QTest::newRow("date into datetime") << int(ftDateTime) << 0 << QVariant(QDate(2025, 3, 4))
                                            << QVariant(QDateTime(QDate(2025, 3, 4), QTime(0, 0))) << none;
    }
    void coerce()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QVariant, in);
        QFETCH(QVariant, stored);
        QFETCH(QString, error);
        SClientDataSet ds(u"Ds"_qs);
        SFieldDef def;
        def.fieldName = u"F"_qs;
        def.type = TFieldType(type);
        def.size = size;
        SField *f = ds.AddField(u"DsF"_qs, def);
        if (error.isEmpty()) {
            QVariant got;
            QVERIFY_THROWS_NO_EXCEPTION(got = f->Coerce(in));
            QCOMPARE(got, stored);
        } else {
            QCOMPARE(raisedMessage([&] { f->Coerce(in); }), error);
        }
    }

    void textOfStoredValues()
    {
        SClientDataSet ds(u"Ds"_qs);
        SField *flt = ds.AddField(u"DsA"_qs, {u"A"_qs, ftFloat});
        SField *dt = ds.AddField(u"DsB"_qs, {u"B"_qs, ftDateTime});
        SField *txt = ds.AddField(u"DsC"_qs, {u"C"_qs, ftString});
        QCOMPARE(txt->Size(), 20);  // text declared without a size
        QCOMPARE(flt->TextOf(1020304050.0), u"1020304050"_qs);
        QCOMPARE(flt->TextOf(QVariant()), QString());
        const QString saved = ShortDateFormat();
        SetShortDateFormat(u"dd/MM/yyyy"_qs);
        QCOMPARE(dt->TextOf(QDateTime(QDate(2025, 1, 2), QTime(0, 0))), u"02/01/2025"_qs);
        QCOMPARE(dt->TextOf(QDateTime(QDate(2025, 1, 2), QTime(8, 5, 3))), u"02/01/2025 08:05:03"_qs);
        SetShortDateFormat(saved);
    }

    // Dates print as Qt formats them, under every short date format: the
    // numeric ones written directly, the others left to Qt, the locales' own
    // among them, and after the format changes. A date field prints the same.
    void dateTextMatchesTheReference_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("dd/MM/yyyy") << u"dd/MM/yyyy"_qs;
        QTest::newRow("d/M/yy") << u"d/M/yy"_qs;
        QTest::newRow("yyyy-MM-dd") << u"yyyy-MM-dd"_qs;
        QTest::newRow("M.d.yyyy with spaces") << u"M. d. yyyy"_qs;
        QTest::newRow("month name") << u"d MMM yyyy"_qs;
        QTest::newRow("day name") << u"dddd dd/MM"_qs;
        QTest::newRow("quoted text") << u"dd 'de' MM yyyy"_qs;
        QTest::newRow("three y") << u"dd/MM/yyy"_qs;
        QTest::newRow("other letter") << u"dd/MM/yyyy t"_qs;
        QTest::newRow("non-ASCII separator") << u"dd\u00b7MM\u00b7yyyy"_qs;
        QTest::newRow("empty") << QString(u""_qs);
        for (const char *name : {"C", "en_US", "es_CO"})
            QTest::addRow("short format of %s", name) << QLocale(QLatin1String(name)).dateFormat(QLocale::ShortFormat);
    }
    void dateTextMatchesTheReference()
    {
        QFETCH(QString, format);
        SClientDataSet ds(u"Ds"_qs);
        SField *dt = ds.AddField(u"DsB"_qs, {u"B"_qs, ftDateTime});
        const QString saved = ShortDateFormat();
        const auto restore = qScopeGuard([&] { SetShortDateFormat(saved); });
        QList<QDateTime> values = {
            QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
            QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)),
            QDateTime(QDate(2025, 1, 2), QTime(8, 5, 3)),
            QDateTime(QDate(2025, 1, 2), QTime(0, 0, 0, 1)),
            QDateTime(QDate(5, 6, 7), QTime(0, 0)),
            QDateTime(QDate(1, 1, 1), QTime(0, 0)),
            QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)),
            QDateTime(QDate(10000, 1, 1), QTime(0, 0)),
            QDateTime(QDate(-44, 3, 15), QTime(12, 0)),
            QDateTime(QDate(1899, 12, 30), QTime(0, 0)),
            QDateTime(),
        };
        // Every day of a leap year, and days over the whole range of years
        // with times of every width.
        for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1))
            values.append(QDateTime(d, QTime(d.day() % 24, d.month() * 4, d.dayOfYear() % 60)));
        for (int y = 1; y <= 9999; y += 37)
            values.append(QDateTime(QDate(y, 1 + y % 12, 1 + y % 28), y % 3 ? QTime(0, 0) : QTime(y % 24, 9, 10)));

        const auto check = [&] {
            for (const QDateTime &v : values) {
                const QString want = referenceDateTimeText(v);
                QCOMPARE(DateTimeToStr(v), want);
                QCOMPARE(dt->TextOf(v), want);
                QCOMPARE(DateToStr(v.date()), referenceDateText(v.date()));
            }
        };
        // Written under another format first: no text of the format before
        // may stay.
        SetShortDateFormat(u"MM-dd-yyyy"_qs);
        check();
        SetShortDateFormat(format);
        check();
    }

    // Amounts print as the reference writes them, whole or not, with the
    // decimal separator of each locale; an amount field prints the same.
    void floatTextMatchesTheReference_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("separator");
        QTest::newRow("C") << u"C"_qs << u"."_qs;
        QTest::newRow("en_US") << u"en_US"_qs << u"."_qs;
        QTest::newRow("es_CO") << u"es_CO"_qs << u","_qs;
    }
    void floatTextMatchesTheReference()
    {
        QFETCH(QString, locale);
        QFETCH(QString, separator);
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
        QCOMPARE(QString(DecimalSeparator()), separator);
        SClientDataSet ds(u"Ds"_qs);
        SField *flt = ds.AddField(u"DsA"_qs, {u"A"_qs, ftFloat});
        for (double v : floatSamples()) {
            const QString want = referenceFloatText(v, separator.front());
            const QString got = FloatToStr(v);
            QVERIFY2(got == want, qPrintable(u"%1: %2, expected %3"_qs.arg(QString::number(v, 'g', 17), got, want)));
            QCOMPARE(flt->TextOf(v), want);
        }
    }

    void intToStr()
    {
        for (qint64 v : {qint64(0), qint64(7), qint64(-7), qint64(10), qint64(-10), qint64(2147483647),
                         -qint64(2147483648), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()})
            QCOMPARE(IntToStr(v), QString::number(v));
    }

    void integerText()
    {
        SClientDataSet ds(u"Ds"_qs);
        SField *small = ds.AddField(u"DsS"_qs, {u"S"_qs, ftSmallint});
        SField *integer = ds.AddField(u"DsI"_qs, {u"I"_qs, ftInteger});
        for (int v : {0, 7, -7, 10, -10, 32767, -32768, 1000000})
            QCOMPARE(small->TextOf(v), QString::number(v));
        for (int v : {0, 9, -9, 2147483647, -2147483647 - 1})
            QCOMPARE(integer->TextOf(v), QString::number(v));
    }
};

QTEST_GUILESS_MAIN(TstConversions)
#include "tst_conversions.moc"
