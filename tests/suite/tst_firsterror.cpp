// Steps run to the end whatever fails among them; the first failure is the
// one raised afterwards, unchanged.
#include "core/exceptions.h"

#include <QTest>

class TstFirstError : public QObject
{
    Q_OBJECT

private slots:
    // Each step fails with its text, or succeeds when the text is empty.
    void everyStepRunsAndTheFirstFailureIsRaised_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("raised");
        QTest::newRow("none fails") << QStringList{u""_qs, u""_qs, u""_qs} << QString();
        QTest::newRow("the first fails") << QStringList{u"one"_qs, u""_qs, u""_qs} << u"one"_qs;
        QTest::newRow("the last fails") << QStringList{u""_qs, u""_qs, u"three"_qs} << u"three"_qs;
        QTest::newRow("a later failure hides nothing") << QStringList{u""_qs, u"two"_qs, u"three"_qs} << u"two"_qs;
        QTest::newRow("all fail") << QStringList{u"one"_qs, u"two"_qs, u"three"_qs} << u"one"_qs;
    }
    void everyStepRunsAndTheFirstFailureIsRaised()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, raised);
        FirstError failure;
        QStringList ran;
        for (const QString &text : std::as_const(steps)) {
            failure.Run([&] {
                ran << text;
                if (!text.isEmpty())
                    throw Exception(text);
            });
        }
        QCOMPARE(ran, steps);
        QString message;
        try {
            failure.Rethrow();
        } catch (const Exception &e) {
            message = e.Message();
        }
        QCOMPARE(message, raised);
    }

    // The dispatcher tells a silent abort from an error by its type, so the
    // type goes on as raised.
    void theFailureKeepsItsType()
    {
        FirstError failure;
        failure.Run([] { throw EAbort(); });
        failure.Run([] { throw EDatabaseError(u"later"_qs); });
        QVERIFY_THROWS_EXCEPTION(EAbort, failure.Rethrow());

        FirstError other;
        other.Run([] { throw 7; });
        QVERIFY_THROWS_EXCEPTION(int, other.Rethrow());
    }
};

QTEST_APPLESS_MAIN(TstFirstError)
#include "tst_firsterror.moc"
