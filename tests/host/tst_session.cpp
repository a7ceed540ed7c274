// What the load call stores: the filter parameters split into gSlParams
// with the last AND clause left in gStParHpv, the version and date, the
// arguments and the server identities.

#include "session.h"

#include "session/globals.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Builds an expected list from narrow literals. They are decoded as UTF-8, so that rows such as
// "año" compare by character and not by byte.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList l;
    for (const char *i : items)
        l << QString::fromUtf8(i);
    return l;
}

}  // namespace

class TestSession : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // globals left by the one before.
    void init();
    void filterParameters_data();
    void filterParameters();
    void blankFilterIsNotSplit_data();
    void blankFilterIsNotSplit();
    void longFilterText();
    void versionAndDate_data();
    void versionAndDate();
    void argumentsAndIdentities();

private:
    static void store(const QString &filter, const QString &versionDate = QStringLiteral("1;2"));
};

void TestSession::init()
{
    ResetSessionGlobals();
}

// Runs a load with just the two fields under test filled in, and the other arguments left as
// LoadArguments sets them up.
void TestSession::store(const QString &filter, const QString &versionDate)
{
    LoadArguments a;
    a.filter = filter;
    a.versionDate = versionDate;
    StoreSession(a);
}

// Each row gives the raw filter text, the entries expected in gSlParams and the clause expected in
// gStParHpv. A blank separates entries, double quotes hold one entry together and are dropped, and
// an entry whose first three letters are AND in either case becomes the clause, a later one
// replacing an earlier one.
void TestSession::filterParameters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("clause");

    QTest::newRow("two words") << "alpha beta" << list({"alpha", "beta"}) << "";
    QTest::newRow("words then quoted clause")
        << "alpha beta \"and COD_EMPL = 5\"" << list({"alpha", "beta", "and COD_EMPL = 5"}) << "and COD_EMPL = 5";
    QTest::newRow("last clause wins, own case")
        << "\"AND A = 1\" \"and B = 2\"" << list({"AND A = 1", "and B = 2"}) << "and B = 2";
    // Quotes give no precedence. AND_X comes second, so it replaces the quoted clause although it
    // is a plain word.
    QTest::newRow("later plain AND wins over quoted")
        << "\"AND A = 1\" AND_X" << list({"AND A = 1", "AND_X"}) << "AND_X";
    QTest::newRow("AND_X qualifies") << "AND_X" << list({"AND_X"}) << "AND_X";
    // Three letters are enough, no word boundary is needed. The entry beta that follows does not
    // qualify, so it leaves ANDES in place.
    QTest::newRow("ANDES qualifies, not last") << "ANDES beta" << list({"ANDES", "beta"}) << "ANDES";
    QTest::newRow("aNd mixed case") << "x aNdY" << list({"x", "aNdY"}) << "aNdY";
    QTest::newRow("AN is too short") << "AN A" << list({"AN", "A"}) << "";
    QTest::newRow("several blanks") << "alpha     beta" << list({"alpha", "beta"}) << "";
    // The text before the first blank counts as an entry even when it is empty. A run of blanks
    // still ends just one entry, so three leading blanks in the next row also give a single empty
    // one.
    QTest::newRow("leading blank: empty first entry") << " alpha beta" << list({"", "alpha", "beta"}) << "";
    QTest::newRow("leading blanks: one empty entry") << "   alpha" << list({"", "alpha"}) << "";
    // Unlike a leading blank, the tab adds no empty entry: it becomes part of the first entry and
    // is trimmed off its end.
    QTest::newRow("leading tab trimmed away") << "\talpha beta" << list({"alpha", "beta"}) << "";
    QTest::newRow("trailing white space") << "alpha beta \t\r\n" << list({"alpha", "beta"}) << "";
    // A tab is not a separator. Inside an entry it stays, as trimming reaches only the two ends.
    QTest::newRow("tab inside a parameter") << "a\tb c" << list({"a\tb", "c"}) << "";
    QTest::newRow("whole text quoted, trimmed")
        << "\"  AND X = 'a b'  \"" << list({"AND X = 'a b'"}) << "AND X = 'a b'";
    QTest::newRow("empty quotes") << "\"\" x" << list({"", "x"}) << "";
    QTest::newRow("adjacent quoted") << "\"a b\"\"c d\"" << list({"a b", "c d"}) << "";
    QTest::newRow("duplicates kept") << "a a \"a\"" << list({"a", "a", "a"}) << "";
    // A quote without a partner yields one empty entry, and the text after it is split at blanks
    // as usual: alpha, an empty entry, beta, gamma.
    QTest::newRow("unclosed quote") << "alpha \"beta gamma" << list({"alpha", "", "beta", "gamma"}) << "";
    QTest::newRow("unclosed quote at the end") << "alpha \"" << list({"alpha", ""}) << "";
    QTest::newRow("quote after characters keeps them") << "ab\"c d\" e" << list({"ab", "c d", "e"}) << "";
    // Two entries qualify here. The plain "and" before the quote is taken first, then the quoted
    // text, trimmed to "AND Y = 1", replaces it.
    QTest::newRow("quote after characters, clause in quotes")
        << "x and\" AND Y = 1\"" << list({"x", "and", "AND Y = 1"}) << "AND Y = 1";
    QTest::newRow("quote after a leading tab") << "\t\"a b\"" << list({"a b"}) << "";
    QTest::newRow("non-ASCII") << "año \"AND NOM = 'Peña'\"" << list({"año", "AND NOM = 'Peña'"}) << "AND NOM = 'Peña'";
}

void TestSession::filterParameters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, params);
    QFETCH(QString, clause);

    // A list from an earlier load is replaced, not appended to.
    gSlParams = std::make_unique<QStringList>(QStringList{QStringLiteral("stale")});
    store(filter);
    QVERIFY(gSlParams);
    QCOMPARE(*gSlParams, params);
    QCOMPARE(gStParHpv, clause);
}

// The second column says whether a list from an earlier load exists, so both a null and a filled
// gSlParams are covered. The last row shows that control characters count as blank too.
void TestSession::blankFilterIsNotSplit_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("earlierList");
    QTest::newRow("empty, no list") << "" << false;
    QTest::newRow("blanks, no list") << "   " << false;
    QTest::newRow("control characters, earlier list") << "\t \r\n\x01" << true;
}

void TestSession::blankFilterIsNotSplit()
{
    QFETCH(QString, filter);
    QFETCH(bool, earlierList);
    if (earlierList)
        gSlParams = std::make_unique<QStringList>(QStringList{QStringLiteral("earlier")});
    // The address is kept, not a copy: an equal address afterwards shows that the list was neither
    // freed nor replaced. Without an earlier list it is null and has to stay null.
    const QStringList *before = gSlParams.get();

    store(filter);
    QCOMPARE(gSlParams.get(), before);
    // The same address would not reveal a list changed in place, so its content is compared as
    // well.
    if (earlierList)
        QCOMPARE(*gSlParams, QStringList{QStringLiteral("earlier")});
    // With nothing to split, the clause is the filter text itself, untrimmed: three blanks stay
    // three blanks.
    QCOMPARE(gStParHpv, filter);
}

void TestSession::longFilterText()
{
    // Past 32,767 characters, where 16-bit positions would wrap.
    const QString single(40000, u'x');
    store(single);
    QCOMPARE(*gSlParams, QStringList{single});

    QStringList words;
    qsizetype length = 0;
    // Each word counts one more for the blank after it. The loop stops at 40,002 with 6,852 words,
    // p0 to p6851, so the quoted clause begins past the limit. No word starts with AND, which
    // leaves the clause as the sole candidate.
    for (int i = 0; length < 40000; ++i) {
        words << QStringLiteral("p%1").arg(i);
        length += words.last().size() + 1;
    }
    const QString clause = QStringLiteral("AND COD_EMPL IN (1, 2)");
    store(words.join(u' ') + QStringLiteral(" \"") + clause + u'"');
    // One entry more than the words, for the clause: 6,853.
    QCOMPARE(gSlParams->size(), words.size() + 1);
    QCOMPARE(gSlParams->mid(0, words.size()), words);
    QCOMPARE(gSlParams->last(), clause);
    QCOMPARE(gStParHpv, clause);
}

// The text is cut at its first semicolon: what precedes it is the version and all the rest is the
// date, further semicolons included. Without a semicolon the whole text is the version and the
// date is empty.
void TestSession::versionAndDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    QTest::newRow("version;date") << "3.1.4;2024-06-15"
                                  << "3.1.4"
                                  << "2024-06-15";
    QTest::newRow("no semicolon") << "3.1.4"
                                  << "3.1.4"
                                  << "";
    QTest::newRow("first semicolon splits") << "a;b;c"
                                            << "a"
                                            << "b;c";
    QTest::newRow("only a semicolon") << ";"
                                      << ""
                                      << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestSession::versionAndDate()
{
    QFETCH(QString, text);
    QFETCH(QString, version);
    QFETCH(QString, date);
    store(QString(), text);
    QCOMPARE(gStVersionCliente, version);
    QCOMPARE(gStFechaCliente, date);
}

void TestSession::argumentsAndIdentities()
{
    // The values are matched to the fields by position, so reordering the fields of LoadArguments
    // would change what this test passes.
    LoadArguments a{QStringLiteral("sqlite"), QStringLiteral("alias.db"), QStringLiteral("srv"),
                    QStringLiteral("CLERK1"), QStringLiteral("pw"),       QStringLiteral("7"),
                    QStringLiteral("AND_X"),  QStringLiteral("v;d")};
    StoreSession(a);
    QCOMPARE(gStProtocolo, a.protocol);
    QCOMPARE(gStAliasCnx, a.alias);
    QCOMPARE(gStParSrv, a.server);
    QCOMPARE(gStParUsu, a.user);
    QCOMPARE(gStParPas, a.password);
    QCOMPARE(gStParEmp, a.company);
    QCOMPARE(gStServerGUID, QStringLiteral("{22FE1652-48E2-4911-A421-385C8AA7DFC2}"));
    QCOMPARE(gStServerName, QStringLiteral("ZNmPrdef.ZNmPrdefDmr"));
    QCOMPARE(gStServerGUIDNet, QStringLiteral("{6499AFFF-4672-4B97-B373-9F3AE9C58F0A}"));
    QCOMPARE(gStServerNameNet, QStringLiteral("ZNmPrdefBD.ZNmPrdef"));
    // Just the form is checked, 16 lower-case hexadecimal digits, not a particular value.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(gStPublicKeyToken).hasMatch());

    // What the host may read back: the same values, the password masked.
    const QVariantMap s = SessionSnapshot();
    QCOMPARE(s.value(QStringLiteral("gStParUsu")).toString(), a.user);
    QCOMPARE(s.value(QStringLiteral("gStParPas")).toString(), QStringLiteral("***"));
    QCOMPARE(s.value(QStringLiteral("gSlParams")).toStringList(), QStringList{QStringLiteral("AND_X")});
    QCOMPARE(s.value(QStringLiteral("gStParHpv")).toString(), QStringLiteral("AND_X"));
    // Looks through the values under every key, so the password may not turn up under another name
    // either.
    QVERIFY(!s.values().contains(QVariant(a.password)));

    ResetSessionGlobals();
    const QVariantMap empty = SessionSnapshot();
    // After a reset the list is null, and the snapshot then leaves its key out instead of giving
    // an empty list. An empty password shows as empty, not as the mask, so a reader can tell
    // whether one was set.
    QVERIFY(!empty.contains(QStringLiteral("gSlParams")));
    QCOMPARE(empty.value(QStringLiteral("gStParPas")).toString(), QString());
}

QTEST_APPLESS_MAIN(TestSession)
#include "tst_session.moc"
