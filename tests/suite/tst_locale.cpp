// The clerk's regional formats and language: amounts typed and shown with
// the locale's grouping, dates with four-digit years, and the framework's
// messages in Spanish when the interface is Spanish.
#include "core/exceptions.h"
#include "core/sysutils.h"
#include "core/translations.h"
#include "db/sclientdataset.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>

using namespace SysUtils;
using namespace Qt::StringLiterals;

namespace {

// Runs f with the locale as the process's default and the session's short
// date format taken from it, as at start-up.
template<typename F>
void inLocale(const QString &name, F &&f)
{
    // A default-constructed QLocale copies the process default in force now, so this must be taken
    // before the default is changed below.
    const QLocale savedLocale;
    const QString savedFormat = ShortDateFormat();
    // The guard puts both globals back when this function is left, also when f throws, so one
    // row's locale does not leak into the next.
    const auto restore = qScopeGuard([&] {
        QLocale::setDefault(savedLocale);
        SetShortDateFormat(savedFormat);
    });
    // The locale goes first because the regional format is read from the process default. Swapped,
    // the two lines would leave the previous locale's date format in force.
    QLocale::setDefault(QLocale(name));
    SetShortDateFormat(RegionalShortDateFormat());
    // A failed check or a return inside f leaves only f. Control comes back here, and code after
    // an inLocale call still runs.
    f();
}

}  // namespace

class TstLocale : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a locale, the text typed, the number it must become and the text shown for
    // that number. Refused rows carry an invalid variant and an empty shown text, which amounts()
    // does not read.
    void amounts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");  // invalid: refused
        QTest::addColumn<QString>("shown");
        const QVariant refused;
        // In es_CO the point groups and the comma marks decimals, so 1.500.000,50 is stored as
        // 1500000.5 and shown with two decimals again.
        QTest::newRow("es_CO grouped") << u"es_CO"_s << u"1.500.000,50"_s << QVariant(1500000.5) << u"1.500.000,50"_s;
        QTest::newRow("es_CO plain") << u"es_CO"_s << u"1500000,5"_s << QVariant(1500000.5) << u"1.500.000,50"_s;
        QTest::newRow("es_CO negative") << u"es_CO"_s << u"-2.000"_s << QVariant(-2000.0) << u"-2.000,00"_s;
        QTest::newRow("es_CO small") << u"es_CO"_s << u"0,05"_s << QVariant(0.05) << u"0,05"_s;
        // A group separator must be followed by three digits. Here the point is followed by one,
        // so the text is refused instead of being read as 15 or as one and a half.
        QTest::newRow("es_CO point as decimal") << u"es_CO"_s << u"1.5"_s << refused << QString();
        QTest::newRow("es_CO short group") << u"es_CO"_s << u"1.50.000"_s << refused << QString();
        // Grouping belongs to the whole part only: after the decimal comma a point is refused,
        // even with three digits behind it.
        QTest::newRow("es_CO group in decimals") << u"es_CO"_s << u"1,500.000"_s << refused << QString();
        QTest::newRow("en_US grouped") << u"en_US"_s << u"1,500,000.50"_s << QVariant(1500000.5) << u"1,500,000.50"_s;
        QTest::newRow("en_US plain") << u"en_US"_s << u"1500000.5"_s << QVariant(1500000.5) << u"1,500,000.50"_s;
        QTest::newRow("en_US comma as decimal") << u"en_US"_s << u"1,5"_s << refused << QString();
        // A group needs digits before it as well, so ",500" is not taken as 500.
        QTest::newRow("en_US leading group") << u"en_US"_s << u",500"_s << refused << QString();
        QTest::newRow("C plain") << u"C"_s << u"1500000.50"_s << QVariant(1500000.5) << u"1500000.50"_s;
        // The C locale accepts typed grouping but shows none: 1,500,000.50 comes back as
        // 1500000.50.
        QTest::newRow("C grouped") << u"C"_s << u"1,500,000.50"_s << QVariant(1500000.5) << u"1500000.50"_s;
    }
    void amounts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        inLocale(locale, [&] {
            SClientDataSet ds(u"Ds"_s);
            SField *value = ds.AddField(u"DsV"_s, {u"VAL_CUOT"_s, ftFloat});
            // The currency flag is what brings grouping and two fixed decimals. The quantity field
            // in quantitiesAndCodesStayPlain leaves it unset and shows 1500,5.
            value->SetCurrency(true);
            if (!stored.isValid()) {
                // Refusal means the conversion error is thrown, so there is no value to show and
                // the return skips the remaining checks of the row.
                QVERIFY_THROWS_EXCEPTION(EConvertError, value->Coerce(typed));
                return;
            }
            const QVariant got = value->Coerce(typed);
            QCOMPARE(got.toDouble(), stored.toDouble());
            QCOMPARE(value->DisplayTextOf(got), shown);
            // What is shown types back to the same amount.
            QCOMPARE(value->Coerce(shown).toDouble(), stored.toDouble());
            // The rules keep reading the plain text.
            QCOMPARE(value->TextOf(got), FloatToStr(stored.toDouble()));
        });
    }

    // Without the currency flag a number takes the locale's decimal sign but no grouping, and a
    // fixed-width code loses its padding only in the display text.
    void quantitiesAndCodesStayPlain()
    {
        inLocale(u"es_CO"_s, [] {
            SClientDataSet ds(u"Ds"_s);
            SField *quantity = ds.AddField(u"DsQ"_s, {u"CAN_NOVE"_s, ftFloat});
            SField *code = ds.AddField(u"DsC"_s, {u"NRO_CONT"_s, ftFixedChar, 12});
            QCOMPARE(quantity->DisplayTextOf(1500.5), u"1500,5"_s);
            // Blank padding is stored but neither shown nor edited.
            QCOMPARE(code->DisplayTextOf(u"C0000123    "_s), u"C0000123"_s);
            // TextOf keeps the four blanks that fill the eight-character code up to its width of
            // 12, so code comparing this text sees the padded value.
            QCOMPARE(code->TextOf(u"C0000123    "_s), u"C0000123    "_s);
        });
    }

    void dates_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("stored");  // null: refused
        QTest::addColumn<QString>("shown");
        // The day is 15 so that it cannot pass for a month: 15/12 and 12/15 show which order the
        // locale's format applied.
        const QDate day(2026, 12, 15);
        QTest::newRow("es_CO two-digit year") << u"es_CO"_s << u"15/12/26"_s << day << u"15/12/2026"_s;
        QTest::newRow("es_CO four-digit year") << u"es_CO"_s << u"15/12/2026"_s << day << u"15/12/2026"_s;
        // ISO order is taken in each of the three locales besides the regional one, and is shown
        // back in the regional form.
        QTest::newRow("es_CO ISO") << u"es_CO"_s << u"2026-12-15"_s << day << u"15/12/2026"_s;
        // The parts have the right form but name no calendar day. The date is refused, not rolled
        // over into March.
        QTest::newRow("es_CO 31 February") << u"es_CO"_s << u"31/02/2026"_s << QDate() << QString();
        QTest::newRow("en_US month first") << u"en_US"_s << u"12/15/26"_s << day << u"12/15/2026"_s;
        QTest::newRow("en_US ISO") << u"en_US"_s << u"2026-12-15"_s << day << u"12/15/2026"_s;
        QTest::newRow("C day first") << u"C"_s << u"15/12/2026"_s << day << u"15/12/2026"_s;
        QTest::newRow("C ISO") << u"C"_s << u"2026-12-15"_s << day << u"15/12/2026"_s;
        QTest::newRow("ISO with a bad month") << u"C"_s << u"2026-13-15"_s << QDate() << QString();
        // The separator typed need not be the locale's own: points are accepted where es_CO shows
        // slashes. The two rows below mark the limit of that tolerance.
        QTest::newRow("points between the parts") << u"es_CO"_s << u"15.12.2026"_s << day << u"15/12/2026"_s;
        QTest::newRow("a question mark is no separator") << u"es_CO"_s << u"15?12?2026"_s << QDate() << QString();
        QTest::newRow("nor is a control character") << u"es_CO"_s << u"15\u000112\u00012026"_s << QDate() << QString();
    }
    void dates()
    {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QDate, stored);
        QFETCH(QString, shown);
        inLocale(locale, [&] {
            // Four letters y in the format mean a full year is shown, which the expected texts of
            // the rows rely on. The format itself is printed on failure.
            QVERIFY2(ShortDateFormat().count(u'y') == 4, qPrintable(ShortDateFormat()));
            SClientDataSet ds(u"Ds"_s);
            SField *date = ds.AddField(u"DsD"_s, {u"FEC_RETI"_s, ftDateTime});
            if (stored.isNull()) {
                // The exception is caught by hand because its text is checked too, which the
                // throws macro would not allow.
                try {
                    date->Coerce(typed);
                    QFAIL("the date was taken");
                } catch (const EConvertError &e) {
                    // The message says what to type.
                    QVERIFY2(e.Message().contains(ShortDateFormat()), qPrintable(e.Message()));
                }
                return;
            }
            const QVariant got = date->Coerce(typed);
            // A date typed without a time is stored as midnight of that day.
            QCOMPARE(got.toDateTime(), QDateTime(stored, QTime(0, 0)));
            QCOMPARE(date->DisplayTextOf(got), shown);
        });
    }

    // The sources are lookup keys and must match the program's texts to the letter. Placeholders
    // such as %1 stay unfilled, so both sides are compared before any argument is put in.
    void spanishMessages_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("spanish");
        QTest::newRow("required") << u"Field '%1' must have a value"_s << u"El campo '%1' debe tener un valor"_s;
        QTest::newRow("changed") << u"Record not found or changed by another user"_s
                                 << u"El registro no existe o fue modificado por otro usuario"_s;
        // The trailing blank is part of the key and of the translation. Without it the lookup
        // would find nothing and return the source.
        QTest::newRow("key") << u"Key violation. "_s << u"Violación de clave. "_s;
        QTest::newRow("printer") << u"The printer %1 cannot be opened"_s << u"No se puede abrir la impresora %1"_s;
        QTest::newRow("lock wait") << u"Another user is changing this record; try again in a moment"_s
                                   << u"Otro usuario está modificando este registro; intente de nuevo en un momento"_s;
        QTest::newRow("unreachable") << u"The database server %1 cannot be reached"_s
                                     << u"No se puede llegar al servidor de base de datos %1"_s;
    }
    void spanishMessages()
    {
        QFETCH(QString, source);
        QFETCH(QString, spanish);
        const QByteArray utf8 = source.toUtf8();
        // A lambda, so that each call looks the text up again with the translators installed at
        // that moment. The bytes it points to live in utf8 above.
        const auto tr = [&] { return QCoreApplication::translate("CNmPrdef", utf8.constData()); };
        QCOMPARE(tr(), source);  // no translation installed: the source text
        inLocale(u"es_CO"_s, [&] {
            STranslations translations;
            QVERIFY(translations.Install());
            QCOMPARE(tr(), spanish);
            translations.Remove();
            QCOMPARE(tr(), source);
        });
        // Install's result is not checked for English; what counts is that the text stays as in
        // the source.
        inLocale(u"en_US"_s, [&] {
            STranslations translations;
            translations.Install();
            QCOMPARE(tr(), source);
        });
    }

    void spanishErrorsFromTheFramework()
    {
        inLocale(u"es_CO"_s, [] {
            STranslations translations;
            // Installed before the failing Coerce, because the exception carries text that was
            // already translated when it was thrown.
            QVERIFY(translations.Install());
            SClientDataSet ds(u"Ds"_s);
            SField *date = ds.AddField(u"DsD"_s, {u"FEC_RETI"_s, ftDateTime});
            try {
                date->Coerce(u"31/02/2026"_s);
                QFAIL("31 February was taken");
            } catch (const EConvertError &e) {
                QCOMPARE(
                    e.Message(),
                    u"'31/02/2026' no es una fecha válida. Formato esperado: d/MM/yyyy (por ejemplo 31/12/2026)"_s);
            }
            // The load still tells a repeated load by its text.
            QVERIFY(IsKeyViolationText(QCoreApplication::translate("CNmPrdef", "Key violation. ") + u"UNIQUE"_s));
            // Case is ignored, and the English wording is still recognised while the Spanish
            // translation is installed.
            QVERIFY(IsKeyViolationText(u"key violation. x"_s));
            QVERIFY(!IsKeyViolationText(u"Record not found"_s));
        });
    }
};

// The guiless main still creates a QCoreApplication, which translators are installed on. These
// tests open no window.
QTEST_GUILESS_MAIN(TstLocale)
#include "tst_locale.moc"
