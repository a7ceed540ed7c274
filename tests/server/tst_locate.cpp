// Locate on lists longer than what the client has read: the server finds
// the row, the client reads only up to it, and the row found is the first
// match in the list's own order.
#include "testsupport.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "net/sdcomconnection.h"

namespace {

// The text ends in a line break, so a test can append an ORDER BY clause to it, as the descending
// case does. As it stands it asks for no order, so the rows come as the engine gives them.
const QString kThirdParties = u"SELECT COD_TERC,NOM_TERC,APE_TERC \r\nFROM GN_TERCE\r\nWHERE COD_EMPR = 1\r\n"_qs;
const QString kReasons = u"SELECT COD_MDEJ, NOM_MDEJ\r\nFROM NM_MDEJA\r\nWHERE COD_EMPR =1\r\n"_qs;

struct ListRow
{
    QString field;
    QVariant value;
};

// Wraps the real server and answers searches wrongly in a chosen way: the
// client must find the first match all the same.
class SkewedServer : public IAppServer
{
public:
    enum Skew { Later, Earlier, NoMatch };
    // Takes over the real server and keeps it for its own lifetime. The skew is fixed here, so one
    // instance gives one kind of wrong answer throughout.
    SkewedServer(std::unique_ptr<IAppServer> inner, Skew skew) : m_inner(std::move(inner)), m_skew(skew) {}
    std::unique_ptr<ISCursor> open(const SOpenRequest &r) override { return m_inner->open(r); }
    void applyUpdates(const QString &p, const QString &t, const QList<SChange> &c) override
    {
        m_inner->applyUpdates(p, t, c);
    }
    void call(const QString &m, QVariantList &a) override { m_inner->call(m, a); }
    qint64 locate(const SLocateRequest &r) override
    {
        // The real search runs whichever skew is set, because two of the answers are offsets from
        // the true one: for a match at index 150, Later gives 157 and NoMatch gives 149.
        const qint64 n = m_inner->locate(r);
        switch (m_skew) {
        case Later:
            return n + 7;  // past the real first match
        case Earlier:
            return 0;  // a row the client has read and checked already
        case NoMatch:
            return n - 1;  // the row before the match, which does not match
        }
        return n;
    }

private:
    std::unique_ptr<IAppServer> m_inner;
    Skew m_skew;
};

}  // namespace

// The test functions share one connection and one filled database, and each makes its own dataset.
// Expected positions are not written down as numbers but worked out by firstMatch, which reads the
// list without calling Locate, so the tests hold for whatever row order the engine chooses.
class TstLocate : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    SDCOMConnection m_conn;
    // How many third parties company 1 has: the 400 made in the loop and the one with the large
    // code.
    int m_thirdParties = 0;

    // Gives back a dataset that is set up but still closed; the caller opens it. Packets of 20
    // rows keep the lists longer than the first read, which the tests depend on. Without a
    // connection argument it uses the shared one.
    std::unique_ptr<SClientDataSet> list(const QString &sql, SDCOMConnection *conn = nullptr)
    {
        auto ds = std::make_unique<SClientDataSet>(u"CdsTmp"_qs);
        ds->SetRemoteServer(conn ? conn : &m_conn);
        ds->SetProviderName(u"DtsPTemporal"_qs);
        ds->SetCommandText(sql);
        ds->SetPacketRecords(20);
        return ds;
    }

    // The index of the first row matching as Locate compares, from the whole
    // list read in its own order: the oracle the search is held to.
    int firstMatch(const QString &sql, const QString &field, const QVariant &value, bool prefix)
    {
        // A separate dataset is read here, so the one under test keeps its own position and its
        // own count of rows read.
        auto all = list(sql);
        all->Open();
        SField *f = all->FieldByName(field);
        const bool text = f->DataType() == ftString || f->DataType() == ftFixedChar;
        for (int i = 0; !all->Eof(); ++i, all->Next()) {
            if (text) {
                // A prefix is compared with the value as it stands, trailing blanks included, so
                // "abc " fits "ABC" padded with blanks but not "ABCD 1". A whole-text comparison
                // trims both sides, so padding makes no difference there.
                const QString have = f->AsString(), want = value.toString();
                if (prefix ? have.startsWith(want, Qt::CaseInsensitive)
                           : have.trimmed().compare(want.trimmed(), Qt::CaseInsensitive) == 0)
                    return i;
            } else if (!f->IsNull() && f->AsFloat() == value.toDouble()) {
                return i;
            }
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        // Names in no order of code, several sharing a beginning far apart,
        // letter case mixed, one code above 32 bits; inserted out of code
        // order so the engine's order is not the key's.
        QList<int> codes;
        // 7919 and 400 share no factor, so the remainders take each value from 0 to 399 once and
        // no code repeats. The first three codes are 1, 320 and 239.
        for (int i = 0; i < 400; ++i)
            codes.append((i * 7919) % 400 + 1);
        for (int i = 0; i < codes.size(); ++i) {
            const int c = codes[i];
            // Three names begin with "garc" in mixed case, at steps 150, 260 and 330. A prefix
            // search therefore has several candidates and must give the first, while the whole
            // text "garcía lópez" fits step 260 alone.
            QString name = u"Tercero %1"_qs.arg(c, 3, 10, QLatin1Char('0'));
            if (i == 150 || i == 260 || i == 330)
                name = i == 260 ? u"garcía lópez"_qs : u"GARCÍA %1"_qs.arg(i);
            if (i == 300)
                name = u"Ñandú Pérez"_qs;
            m_db.exec(u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) VALUES (1, :c, :n, 'X')"_qs,
                      {{u"c"_qs, double(c)}, {u"n"_qs, name}});
        }
        m_db.exec(
            u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) VALUES (1, 3000000000, 'Grande', 'X')"_qs);
        m_thirdParties = 401;
        // One plain "ABC" stands at step 45 among names such as "ABCD 44". Searching for "abc "
        // with its blank must pass over the longer names and stop at the padded short one.
        for (int i = 0; i < 60; ++i)
            m_db.exec(u"INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (1, :c, :n)"_qs,
                      {{u"c"_qs, u"M%1"_qs.arg(i)}, {u"n"_qs, i == 45 ? u"ABC"_qs : u"ABCD %1"_qs.arg(i)}});
        m_conn.Open(m_db.params());
    }

    void findsTheFirstMatchReadingOnlyUpToIt_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("prefix");
        QTest::newRow("text prefix, other case") << kThirdParties << u"NOM_TERC"_qs << QVariant(u"garc"_qs) << true;
        QTest::newRow("whole text, other case")
            << kThirdParties << u"NOM_TERC"_qs << QVariant(u"GARCía lóPEZ"_qs) << false;
        QTest::newRow("float code by equality") << kThirdParties << u"COD_TERC"_qs << QVariant(u"217"_qs) << false;
        QTest::newRow("code above 32 bits") << kThirdParties << u"COD_TERC"_qs << QVariant(u"3000000000"_qs) << false;
        QTest::newRow("descending order")
            << kThirdParties + u"ORDER BY NOM_TERC DESC\r\n"_qs << u"NOM_TERC"_qs << QVariant(u"tercero 1"_qs) << true;
        // char(40): the client sees the value padded, so a typed blank matches
        QTest::newRow("fixed-length text with a trailing blank")
            << kReasons << u"NOM_MDEJ"_qs << QVariant(u"abc "_qs) << true;
    }

    void findsTheFirstMatchReadingOnlyUpToIt()
    {
        QFETCH(QString, sql);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(bool, prefix);
        // Worked out before the request count is reset, since reading the whole list goes over the
        // same connection and would be counted too.
        const int expected = firstMatch(sql, field, value, prefix);
        QVERIFY2(expected > 20, "the match should lie beyond the first packet");

        auto ds = list(sql);
        ds->Open();
        // Opening the dataset has already read the first packet. Resetting here leaves just the
        // requests made by Locate itself to be counted.
        m_conn.ResetRequestCount();
        TLocateOptions options = loCaseInsensitive;
        if (prefix)
            options |= loPartialKey;
        QVERIFY(ds->Locate(field, {value}, options));
        // RecNo counts from 1 and firstMatch from 0.
        QCOMPARE(ds->RecNo(), expected + 1);
        // one search and one read up to the row, not the whole list
        QCOMPARE(m_conn.RequestCount(), 2);
        QVERIFY(!ds->AllFetched() || expected + 20 >= ds->FetchedCount());
        // One packet of slack is allowed past the match: for a match at index 150, at most 170
        // rows may have been read.
        QVERIFY(ds->FetchedCount() <= expected + 20);
    }

    void aMissReadsNothingMore_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("options");
        QTest::newRow("no such beginning")
            << u"NOM_TERC"_qs << QVariant(u"zz"_qs) << int(loCaseInsensitive | loPartialKey);
        // numbers compare whole: 1 is no beginning of 12
        QTest::newRow("number is no prefix") << u"COD_TERC"_qs << QVariant(u"0.5"_qs) << int(loPartialKey);
        QTest::newRow("case matters without the option")
            << u"NOM_TERC"_qs << QVariant(u"TERCERO 0"_qs) << int(loPartialKey);
        QTest::newRow("not a number") << u"COD_TERC"_qs << QVariant(u"abc"_qs) << int(loPartialKey);
    }

    void aMissReadsNothingMore()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(int, options);
        auto ds = list(kThirdParties);
        ds->Open();
        // Stands on the second row first, so that a failed search which went back to the first
        // row, or ran on to the last one read, would show in RecNo.
        ds->Next();
        QVERIFY(!ds->Locate(field, {value}, TLocateOptions(options)));
        QCOMPARE(ds->FetchedCount(), 20);
        QCOMPARE(ds->RecNo(), 2);  // no move
    }

    // A missing text reads as empty on the client; the server's search must
    // find it there too, not stop the client short of it.
    void aMissingTextIsEmptyText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("text") << u"APE_TERC"_qs;
        QTest::newRow("fixed-length text") << u"NOM_MDEJ"_qs;
    }

    void aMissingTextIsEmptyText()
    {
        QFETCH(QString, field);
        const bool reasons = field == u"NOM_MDEJ"_qs;
        for (int i = 0; i < 30; ++i) {
            // The missing text sits at index 25, past the first packet of 20, so the client cannot
            // find it among the rows it holds and has to ask the server.
            const QVariant text = i == 25 ? QVariant() : QVariant(u"Texto %1"_qs.arg(i));
            if (reasons)
                m_db.exec(u"INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (2, :c, :n)"_qs,
                          {{u"c"_qs, u"N%1"_qs.arg(i, 2, 10, QLatin1Char('0'))}, {u"n"_qs, text}});
            else
                m_db.exec(u"INSERT INTO GN_TERCE (COD_EMPR, COD_TERC, NOM_TERC, APE_TERC) VALUES (2, :c, 'T', :n)"_qs,
                          {{u"c"_qs, double(i + 1)}, {u"n"_qs, text}});
        }
        const QString sql = reasons
                                ? u"SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = 2 ORDER BY COD_MDEJ"_qs
                                : u"SELECT COD_TERC, APE_TERC FROM GN_TERCE WHERE COD_EMPR = 2 ORDER BY COD_TERC"_qs;
        // The reference search must agree first: a null field reads as empty text, so index 25 is
        // the first to equal an empty value.
        QCOMPARE(firstMatch(sql, field, u""_qs, false), 25);
        auto ds = list(sql);
        ds->Open();
        QVERIFY(ds->Locate(field, {u""_qs}, loCaseInsensitive));
        QCOMPARE(ds->RecNo(), 26);
        // Both data rows use company 2, and the rows go again so that the tables hold company 1
        // alone for the functions after this.
        m_db.exec(reasons ? u"DELETE FROM NM_MDEJA WHERE COD_EMPR = 2"_qs
                          : u"DELETE FROM GN_TERCE WHERE COD_EMPR = 2"_qs);
    }

    void lettersBeyondAsciiFoldToo()
    {
        // How lower() treats letters past ASCII depends on the locale of a PostgreSQL database, so
        // the database is asked before the test relies on it.
        if (CnmTest::isPg() && m_db.queryValue(u"SELECT lower('Ñ')"_qs).toString() != u"ñ"_qs)
            QSKIP("this database folds only ASCII letters");
        const int expected = firstMatch(kThirdParties, u"NOM_TERC"_qs, u"ñandú"_qs, true);
        auto ds = list(kThirdParties);
        ds->Open();
        QVERIFY(ds->Locate(u"NOM_TERC"_qs, {u"ñANDÚ"_qs}, loCaseInsensitive | loPartialKey));
        QCOMPARE(ds->RecNo(), expected + 1);
    }

    void aWrongServerAnswerCostsReadingNotTheRow_data()
    {
        QTest::addColumn<int>("skew");
        QTest::newRow("answer past the first match") << int(SkewedServer::Later);
        QTest::newRow("answer among the rows read") << int(SkewedServer::Earlier);
        QTest::newRow("answer a row that does not match") << int(SkewedServer::NoMatch);
    }

    void aWrongServerAnswerCostsReadingNotTheRow()
    {
        QFETCH(int, skew);
        const int expected = firstMatch(kThirdParties, u"NOM_TERC"_qs, u"garc"_qs, true);
        std::unique_ptr<IAppServer> inner = m_db.connect();
        // The lambda refers to a local pointer and empties it, so it can serve a single Open and
        // must not stay installed once this function returns.
        SetAppServerFactory([&inner, skew](const SConnectionParams &) {
            return std::make_unique<SkewedServer>(std::move(inner), SkewedServer::Skew(skew));
        });
        SDCOMConnection skewed;
        skewed.Open(m_db.params());
        RegisterAppServer();

        auto ds = list(kThirdParties, &skewed);
        ds->Open();
        // Whatever index the server gives, the client has to end on the same first match; only the
        // amount it reads on the way may differ.
        QVERIFY(ds->Locate(u"NOM_TERC"_qs, {u"GARC"_qs}, loCaseInsensitive | loPartialKey));
        QCOMPARE(ds->RecNo(), expected + 1);
    }

    void rowsReadAlreadyAreSearchedFirst()
    {
        auto ds = list(kThirdParties);
        // A packet of 500 is larger than the 401 rows, so opening the dataset reads the whole list
        // and the search has no need of the server.
        ds->SetPacketRecords(500);
        ds->Open();
        QVERIFY(ds->AllFetched());
        m_conn.ResetRequestCount();
        QVERIFY(ds->Locate(u"COD_TERC"_qs, {3000000000.0}));
        // The row with the large code was inserted last and also has the highest code, so it
        // closes the list in either of those orders.
        QCOMPARE(ds->RecNo(), m_thirdParties);
        QCOMPARE(m_conn.RequestCount(), 0);
    }
};

CNM_TEST_MAIN_CORE(TstLocate)
#include "tst_locate.moc"
