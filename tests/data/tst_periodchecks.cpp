// The warnings on the seniority-bonus periods of one header, rule by rule,
// on periods written as text: "FEC_CAU1 FEC_CAU2 FEC_DIS1 FEC_DIS2 DIA_ACUM
// DIA_TOMT DIA_TOMD", "-" for an empty value.
#include "testsupport.h"

#include "PeriodChecks.h"

#include "core/sysutils.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Reasons = QList<QStringList>;

// A lone "-" gives a null QDate. So does text that is not a valid ISO date, so a mistyped date in
// a row acts as an empty value instead of failing here.
QDate date(const QString &text)
{
    return text == u"-"_s ? QDate() : QDate::fromString(text, Qt::ISODate);
}

std::optional<double> days(const QString &text)
{
    return text == u"-"_s ? std::nullopt : std::optional<double>(text.toDouble());
}

QList<PeriodValues> periods(const QStringList &rows)
{
    QList<PeriodValues> list;
    for (const QString &row : rows) {
        // Runs of blanks count as one separator, so an empty value has to be written as "-".
        // Leaving it out would shift every later field.
        const QStringList v = row.split(u' ', Qt::SkipEmptyParts);
        Q_ASSERT(v.size() == 7);
        list.append({date(v[0]), date(v[1]), date(v[2]), date(v[3]), days(v[4]), days(v[5]), days(v[6])});
    }
    return list;
}

// Expected warning for a period that overlaps the one running from "from" to "to". The dates are
// those of the other period, not of the period that carries the warning.
QString crossing(const char *from, const char *to)
{
    return PeriodChecks::Cruce(date(QString::fromLatin1(from)), date(QString::fromLatin1(to)));
}

}  // namespace

class TstPeriodChecks : public QObject
{
    Q_OBJECT

private slots:
    // "expected" holds one list per row, in row order, and a period without warnings has an empty
    // list. The texts come from PeriodChecks itself, so these cases pin which warnings appear, on
    // which period and in what order, but not their wording.
    void check_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<Reasons>("expected");

        // The first period ends the day before the second starts, so no day is shared. Its days
        // taken, 10 + 5, equal the 15 accumulated, and reaching the limit is allowed.
        QTest::newRow("clean: back-to-back periods, enjoyment inside, days within")
            << QStringList{u"2019-01-01 2019-12-31 2019-06-01 2019-06-15 15 10 5"_s,
                           u"2020-01-01 2020-12-31 - - 15 0 0"_s}
            << Reasons{{}, {}};
        QTest::newRow("clean: nothing but accrual dates")
            << QStringList{u"2019-01-01 2019-12-31 - - - - -"_s} << Reasons{{}};
        // In doubles 0.1 + 0.2 comes out slightly above 0.3, so a bare "greater than" would warn
        // here. The second row, 2.5 + 5 against 7.5, is exact.
        QTest::newRow("clean: fractional days adding up to the accumulated ones")
            << QStringList{u"2019-01-01 2019-12-31 - - 0.3 0.1 0.2"_s, u"2020-01-01 2020-12-31 - - 7.5 2.5 5"_s}
            << Reasons{{}, {}};
        QTest::newRow("clean: enjoyment on the accrual's first and last day")
            << QStringList{u"2019-01-01 2019-12-31 2019-01-01 2019-12-31 15 15 -"_s} << Reasons{{}};
        QTest::newRow("clean: one-day period") << QStringList{u"2019-05-05 2019-05-05 - - - - -"_s} << Reasons{{}};
        // Reasons{} has no lists at all, while Reasons{{}} above stands for one period without
        // warnings.
        QTest::newRow("clean: no periods") << QStringList{} << Reasons{};

        // Both ends of a period belong to it, so sharing 2019-12-31 alone is an overlap. Each of
        // the two periods names the other.
        QTest::newRow("overlap of a single shared day")
            << QStringList{u"2019-01-01 2019-12-31 - - - - -"_s, u"2019-12-31 2020-12-30 - - - - -"_s}
            << Reasons{{crossing("2019-12-31", "2020-12-30")}, {crossing("2019-01-01", "2019-12-31")}};
        QTest::newRow("a period inside another")
            << QStringList{u"2015-01-01 2019-12-31 - - - - -"_s, u"2017-03-01 2017-04-30 - - - - -"_s}
            << Reasons{{crossing("2017-03-01", "2017-04-30")}, {crossing("2015-01-01", "2019-12-31")}};
        // Equal dates do not make a row the same period: each row must still be compared with its
        // twin and get a warning.
        QTest::newRow("the same period twice")
            << QStringList{u"2019-01-01 2019-12-31 - - - - -"_s, u"2019-01-01 2019-12-31 - - - - -"_s}
            << Reasons{{crossing("2019-01-01", "2019-12-31")}, {crossing("2019-01-01", "2019-12-31")}};
        // The middle period meets the first in June 2019 and the third from 2020-01-15 to
        // 2020-02-01. It lists both, in row order, while the outer two list only the middle one.
        QTest::newRow("the middle one overlaps both others, which do not meet")
            << QStringList{u"2019-01-01 2019-06-30 - - - - -"_s, u"2019-06-01 2020-02-01 - - - - -"_s,
                           u"2020-01-15 2020-12-31 - - - - -"_s}
            << Reasons{{crossing("2019-06-01", "2020-02-01")},
                       {crossing("2019-01-01", "2019-06-30"), crossing("2020-01-15", "2020-12-31")},
                       {crossing("2019-06-01", "2020-02-01")}};

        // 10 + 6 = 16 days taken against 15 accumulated; the message takes the sum first, then the
        // limit.
        QTest::newRow("days taken in time and money above the accumulated")
            << QStringList{u"2019-01-01 2019-12-31 - - 15 10 6"_s} << Reasons{{PeriodChecks::DiasExcedidos(16, 15)}};
        // Empty day counts add as zero, so 0 + 3 is compared with 0.
        QTest::newRow("days taken with none accumulated")
            << QStringList{u"2019-01-01 2019-12-31 - - - - 3"_s} << Reasons{{PeriodChecks::DiasExcedidos(3, 0)}};

        QTest::newRow("enjoyment starting before the accrual")
            << QStringList{u"2019-01-01 2019-12-31 2018-12-31 2019-01-10 - - -"_s}
            << Reasons{{PeriodChecks::DisfruteDesdeFuera()}};
        // Each end of the enjoyment is tested by itself, so an empty start does not hide an end
        // one day too late.
        QTest::newRow("enjoyment ending after the accrual, only its end typed")
            << QStringList{u"2019-01-01 2019-12-31 - 2020-01-01 - - -"_s}
            << Reasons{{PeriodChecks::DisfruteHastaFuera()}};
        // The start lies after the accrual's end, not before its beginning, and still gets its own
        // warning beside the one for the end.
        QTest::newRow("enjoyment wholly outside")
            << QStringList{u"2019-01-01 2019-12-31 2020-02-01 2020-02-15 - - -"_s}
            << Reasons{{PeriodChecks::DisfruteDesdeFuera(), PeriodChecks::DisfruteHastaFuera()}};

        // A period without sound dates gets its one warning, and the others
        // no crossing with it.
        QTest::newRow("a period without its start of accrual")
            << QStringList{u"- 2019-12-31 2030-01-01 - - - -"_s, u"2019-01-01 2019-12-31 - - - - -"_s}
            << Reasons{{PeriodChecks::SinCausacion()}, {}};
        // The days check does not depend on the dates: 2 + 0 taken exceeds 1 accumulated.
        QTest::newRow("a period without any accrual date, days still checked")
            << QStringList{u"- - - - 1 2 0"_s}
            << Reasons{{PeriodChecks::SinCausacion(), PeriodChecks::DiasExcedidos(2, 1)}};
        // The second period falls between the two reversed dates, yet neither row reports a
        // crossing, and the first row's enjoyment date is not judged either.
        QTest::newRow("an accrual ending before it starts")
            << QStringList{u"2019-12-31 2019-01-01 2019-06-01 - - - -"_s, u"2019-03-01 2019-04-01 - - - - -"_s}
            << Reasons{{PeriodChecks::CausacionInvertida()}, {}};

        // The order is crossings, days, enjoyment start, enjoyment end. The second row takes 5 + 5
        // of its 15 days and enjoys them inside its accrual, so only the crossing remains.
        QTest::newRow("every reason of a period, in order")
            << QStringList{u"2019-01-01 2019-12-31 2018-01-01 2021-01-01 15 20 0"_s,
                           u"2019-07-01 2020-06-30 2019-08-01 2019-08-15 15 5 5"_s}
            << Reasons{{crossing("2019-07-01", "2020-06-30"), PeriodChecks::DiasExcedidos(20, 15),
                        PeriodChecks::DisfruteDesdeFuera(), PeriodChecks::DisfruteHastaFuera()},
                       {crossing("2019-01-01", "2019-12-31")}};
    }
    void check()
    {
        QFETCH(QStringList, rows);
        QFETCH(Reasons, expected);
        QCOMPARE(PeriodChecks::Check(periods(rows)), expected);
    }

    // Stored values as the checks read them.
    void storedValues_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QDate>("date");
        QTest::newRow("null") << QVariant() << QDate();
        // A null that carries a type, unlike the plain QVariant above, must also read as no date.
        QTest::newRow("null date-time") << QVariant(QMetaType::fromType<QDateTime>()) << QDate();
        QTest::newRow("the empty date-time") << QVariant(SysUtils::ZeroDateTime()) << QDate();
        // The time is dropped without rounding, so 23:59 does not move the date to the next day.
        QTest::newRow("a time of day is the same date")
            << QVariant(QDateTime(QDate(2019, 12, 31), QTime(23, 59))) << QDate(2019, 12, 31);
    }
    void storedValues()
    {
        QFETCH(QVariant, stored);
        QFETCH(QDate, date);
        QCOMPARE(PeriodValues::DateOf(stored), date);
    }
    void storedDays()
    {
        QCOMPARE(PeriodValues::DaysOf(QVariant()), std::nullopt);
        // Converting a typed null straight to double would give 0, so the null has to be noticed
        // first.
        QCOMPARE(PeriodValues::DaysOf(QVariant(QMetaType::fromType<double>())), std::nullopt);
        QCOMPARE(PeriodValues::DaysOf(QVariant(7.5)), std::optional<double>(7.5));
        // A stored zero is a value and must not turn into an empty one.
        QCOMPARE(PeriodValues::DaysOf(QVariant(0.0)), std::optional<double>(0.0));
    }
};

CNM_TEST_MAIN_CORE(TstPeriodChecks)
#include "tst_periodchecks.moc"
