// Searching without regard to letter case or accents: the client's folding,
// and each engine's folding in SQL, which must find what the client's would.
#include "testsupport.h"

#include "core/textfold.h"
#include "engine.h"

// Two foldings are held against each other: TextFold in the client, checked against fixed results,
// and the SQL condition the engine builds, checked through engineMatches. The accent table links
// them, as each of its letters is tried on both sides.
class TstTextFold : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    // Opened once for all tests and released in cleanupTestCase, while m_db still exists.
    std::unique_ptr<Engine> m_engine;

    // Whether the engine finds the pattern in the text, both folded.
    bool engineMatches(const QVariant &text, const QString &pattern)
    {
        // The placeholder numbers follow the order of the bound values: 1 is the text, 2 the
        // pattern.
        const QString condition = m_engine->foldedLike(m_engine->placeholder(1), m_engine->placeholder(2));
        // The CASE turns a condition that is NULL into 0, so an unknown result counts as no match.
        const SqlAnswer a = m_engine->query(
            {QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END").arg(condition), {text, pattern}});
        return a.rows.value(0).value(0).toInt() == 1;
    }

private slots:
    void initTestCase() { m_engine = Engine::open(m_db.params(), Engine::Mode::Maintain); }
    void cleanupTestCase() { m_engine.reset(); }

    void foldDropsAccentsAndLetterCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("plain ASCII") << u"Ospina Velez 12"_qs << u"OSPINA VELEZ 12"_qs;
        QTest::newRow("Spanish letters") << u"Muñoz Díaz, Güell"_qs << u"MUNOZ DIAZ, GUELL"_qs;
        QTest::newRow("capitals with accents") << u"ÁÉÍÓÚÜÑ"_qs << u"AEIOUUN"_qs;
        QTest::newRow("cedilla and ring") << u"çå"_qs << u"CA"_qs;
        // Here the tilde is a combining character of its own after the N, so two code points fold
        // to one letter.
        QTest::newRow("a mark typed apart") << u"N\u0303a"_qs << u"NA"_qs;
        // Neither letter decomposes into a base letter and a mark, so only the case changes.
        QTest::newRow("letters without a base letter") << u"øæ"_qs << u"ØÆ"_qs;
        // Wildcards and the escape character pass through unchanged, which lets a whole pattern be
        // folded without changing its meaning.
        QTest::newRow("wildcards stay") << u"100% a_b \\"_qs << u"100% A_B \\"_qs;
        // The ß grows into two letters, and the capital of µ is the Greek U+039C, outside Latin-1.
        // The result can therefore be longer than the text and need wider characters.
        QTest::newRow("Latin-1 letters that change length or script") << u"straße ÿ µ"_qs << u"STRASSE Y \u039C"_qs;
        // The ł has no decomposition and keeps its stroke, while ó and ź lose their accents.
        QTest::newRow("beyond Latin-1") << u"łódź"_qs << u"ŁODZ"_qs;
        QTest::newRow("Latin-1 and beyond in one text") << u"é ő"_qs << u"E O"_qs;
        QTest::newRow("empty") << QString() << QString();
    }

    // The same, as text and as the UTF-8 an engine's function folds.
    void foldDropsAccentsAndLetterCase()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(TextFold::Fold(text), folded);
        // The buffer starts out filled to show that FoldUtf8 replaces its content and does not
        // append to it.
        QByteArray utf8 = "left from an earlier row";
        TextFold::FoldUtf8(text.toUtf8(), utf8);
        QCOMPARE(utf8, folded.toUtf8());
    }

    // The letter at a position in from corresponds to the one at the same position in to, so the
    // lengths must agree. Both sides are folded before comparing, which leaves the case of the
    // entries in to open.
    void theTableHoldsWhatFoldDoesToEachLetter()
    {
        const TextFold::Table &t = TextFold::AccentTable();
        QCOMPARE(t.from.size(), t.to.size());
        QVERIFY(t.from.contains(u'ñ') && t.from.contains(u'Ú'));
        for (qsizetype i = 0; i < t.from.size(); ++i)
            QCOMPARE(TextFold::Fold(t.from.mid(i, 1)), TextFold::Fold(t.to.mid(i, 1)));
    }

    // Every accented letter of the table, in a text that is otherwise plain
    // and in one that holds other accents too, found by its base letter and
    // finding it, in either case, as the client's folding says.
    void theEngineFindsEachAccentedLetterAsFoldDoes()
    {
        const QString letters = TextFold::AccentTable().from;
        for (const QChar letter : letters) {
            // The base also picks the wrong letter for the last check: normally z, but a where the
            // base is Z, since z would then be a true match.
            const QString base = TextFold::Fold(QString(letter));
            for (const QString &text : {u"x"_qs + letter + u"y"_qs, u"é x"_qs + letter + u"y"_qs}) {
                // For ñ these are N, n, ñ and Ñ.
                for (const QString &typed : {base, base.toLower(), QString(letter), QString(letter).toUpper()}) {
                    const QString pattern = u"%x"_qs + typed + u"y%"_qs;
                    // The client's answer is a plain substring search on folded text, the
                    // counterpart of a pattern with % at both ends. It must be true itself before
                    // the engine is asked.
                    const bool expected = TextFold::Fold(text).contains(TextFold::Fold(u"x"_qs + typed + u"y"_qs));
                    QVERIFY2(expected, qPrintable(text + u" / "_qs + typed));
                    QVERIFY2(engineMatches(text, pattern), qPrintable(text + u" / "_qs + typed));
                }
            }
            // and no other letter is taken for it
            QVERIFY2(!engineMatches(u"x"_qs + letter + u"y"_qs, base == u"Z"_qs ? u"%xay%"_qs : u"%xzy%"_qs),
                     qPrintable(QString(letter)));
        }
    }

    void theEngineMatchesLikeTheClient_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("case") << u"ospina velez"_qs << u"%VELEZ%"_qs << true;
        QTest::newRow("accent stored") << u"MUÑOZ"_qs << u"%munoz%"_qs << true;
        QTest::newRow("accent typed") << u"MUNOZ"_qs << u"%muñoz%"_qs << true;
        QTest::newRow("ASCII text, other word") << u"MUNOZ"_qs << u"%velez%"_qs << false;
        QTest::newRow("accented text, other word") << u"MUÑOZ"_qs << u"%velez%"_qs << false;
        // The pattern reaching the engine is %100\%%, which requires a real percent sign after
        // 100. Were the escape ignored, 100 ALGODON would match.
        QTest::newRow("escaped percent") << u"100 ALGODON"_qs << u"%100\\%%"_qs << false;
        QTest::newRow("escaped percent found") << u"100% ALGODON"_qs << u"%100\\%%"_qs << true;
        // An unescaped underscore stands for any one character and would match the space between O
        // and F.
        QTest::newRow("escaped underscore") << u"AHORRO FONDO"_qs << u"%O\\_F%"_qs << false;
        // Ł is not reduced to L on either side; the match rests on case alone for that letter.
        QTest::newRow("a letter beyond the table, as typed") << u"ŁÓDŹ"_qs << u"%łódź%"_qs << true;
    }

    void theEngineMatchesLikeTheClient()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(engineMatches(text, pattern), matches);
    }

    // The pattern %% accepts any text, even an empty one, so only the null can cause the mismatch.
    void nullMatchesNothing() { QVERIFY(!engineMatches(QVariant(), u"%%"_qs)); }
};

CNM_TEST_MAIN_CORE(TstTextFold)
#include "tst_textfold.moc"
