// "Cargar Novedades" stores a load whole or not at all, on each engine:
// refused in the middle, cut short by a killed process, or run by two
// clerks at once. A load that is to die runs in a child process, this
// binary started again with "--load-child", killed with SIGKILL at the point
// its case names, by itself or by the test.
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "session.h"

#include "db/sclientdataset.h"
#include "engine.h"
#include "net/sdcomconnection.h"
#include "payrollserver.h"
#include "schema.h"
#include "session/globals.h"
#include "ui/dialogs.h"
#include "widgets/tdatasetmodel.h"
#include "widgets/tzibraldbgrid.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using WindowFixture::day;

namespace {

const int kConcepts[] = {1, 5, 10, 20, 30};
constexpr int kRows = 2000;
const QString kSuccess = u"Se Cargo %1 Novedades Exitosamente."_s;
const QString kLoaded = u"Las Novedades ya Fueron Cargadas Anteriormente."_s;

// Where a child dies: before sending post N (counted from 1), after the
// server ran post N but before the answer came back, inside the commit, or
// wherever the test's SIGKILL finds it once it said it sent post N (the
// posts after it slowed down, so that the load is still under way). Or it
// lives on, and the test ends its database sessions after post N.
enum class KillPoint { BeforePost, InsidePost, InsideCommit, Never, FromOutside, SessionEnded };

// Forwards to the real server and dies where it was told to.
class KillingServer : public IAppServer
{
public:
    KillingServer(std::unique_ptr<IAppServer> real, KillPoint point, int post)
        : m_real(std::move(real)), m_point(point), m_post(post)
    {}
    std::unique_ptr<ISCursor> open(const SOpenRequest &r) override { return m_real->open(r); }
    void applyUpdates(const QString &p, const QString &t, const QList<SChange> &c) override
    {
        ++m_posts;
        if (m_point == KillPoint::BeforePost && m_posts == m_post)
            raise(SIGKILL);
        const bool told = m_point == KillPoint::FromOutside || m_point == KillPoint::SessionEnded;
        if (told && m_posts > m_post)
            usleep(2000);
        m_real->applyUpdates(p, t, c);
        if (m_point == KillPoint::InsidePost && m_posts == m_post)
            raise(SIGKILL);
        if (told && m_posts == m_post) {
            std::printf("posted\n");
            std::fflush(stdout);
        }
    }
    void call(const QString &method, QVariantList &args) override { m_real->call(method, args); }
    qint64 locate(const SLocateRequest &r) override { return m_real->locate(r); }
    void beginSnapshot() override { m_real->beginSnapshot(); }
    void endSnapshot() override { m_real->endSnapshot(); }
    void beginTransaction() override { m_real->beginTransaction(); }
    void commitTransaction() override
    {
        if (m_point == KillPoint::InsideCommit)
            raise(SIGKILL);
        m_real->commitTransaction();
    }
    void rollbackTransaction() override { m_real->rollbackTransaction(); }

private:
    std::unique_ptr<IAppServer> m_real;
    KillPoint m_point;
    int m_post;
    int m_posts = 0;
};

std::string readLine()
{
    std::string line;
    std::getline(std::cin, line);
    return line;
}

using Module = WindowFixture::HeaderWindow;

void useServer(std::function<std::unique_ptr<IAppServer>(std::unique_ptr<IAppServer>)> wrap)
{
    SetAppServerFactory([wrap](const SConnectionParams &params) -> std::unique_ptr<IAppServer> {
        auto engine = Engine::open(params, Engine::Mode::Serve);
        CheckSchema(*engine, engine->databaseName());
        std::unique_ptr<IAppServer> server = std::make_unique<PayrollServer>(std::move(engine));
        return wrap ? wrap(std::move(server)) : std::move(server);
    });
}

// The child: reads the connection, the header and where to die from its
// standard input, says "ready", waits for "go", loads, and prints what the
// clerk was told (when it lives that long).
int loadChild()
{
    SConnectionParams p;
    p.protocol = QString::fromStdString(readLine());
    p.alias = QString::fromStdString(readLine());
    p.server = QString::fromStdString(readLine());
    p.user = QString::fromStdString(readLine());
    p.password = QString::fromStdString(readLine());
    const int extras = std::stoi(readLine());
    for (int i = 0; i < extras; ++i) {
        const QString key = QString::fromStdString(readLine());
        p.extra.append({key, QString::fromStdString(readLine())});
    }
    const QString user = QString::fromStdString(readLine());
    const double empl = std::stod(readLine());
    const QString cont = QString::fromStdString(readLine());
    const auto point = KillPoint(std::stoi(readLine()));
    const int post = std::stoi(readLine());
    // files may grow this much past the write-ahead log's size: a full disk
    const long long room = std::stoll(readLine());

    useServer([point, post](std::unique_ptr<IAppServer> real) -> std::unique_ptr<IAppServer> {
        return std::make_unique<KillingServer>(std::move(real), point, post);
    });
    QStringList told;
    WindowFixture::answerMessages(told);
    Module module(p, user, empl, cont);
    std::printf("ready\n");
    std::fflush(stdout);
    if (readLine() != "go")
        return 4;
    if (room > 0) {
        const QFileInfo log(p.alias + u"-wal"_s);
        const rlim_t limit = rlim_t((log.exists() ? log.size() : 0) + room);
        const rlimit fsize{limit, limit};
        // a write past the limit fails instead of killing the process
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &fsize) != 0)
            return 5;
    }
    module.window->BitBtn1Click(nullptr);
    std::printf("%s\n", told.join(u" | "_s).toUtf8().constData());
    return 0;
}

}  // namespace

class TstLoad : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QString m_user;
    QStringList m_told;
    double m_nextEmployee = 7000;

    int count(const QString &sql, const QVariantMap &params = {}) { return m_db.queryValue(sql, params).toInt(); }
    int projected(double empl)
    {
        return count(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPL = :E"_s, {{u"E"_s, empl}});
    }

    // An employee's contract, its header and `rows` payroll novelties: the
    // concepts in turn, sequences counting up.
    double contract(const QString &cont, int rows)
    {
        const double empl = m_nextEmployee++;
        WindowFixture::insertEmployee(m_db, 1, empl, false);
        WindowFixture::insertContract(m_db, 1, empl, cont);
        WindowFixture::insertHeader(m_db, 1, empl, cont);
        // one statement for every row: a row at a time would cost seconds
        m_db.exec(u"INSERT INTO NM_NOVED (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                  "FEC_REAL, TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, COD_TERC, ABR_APLI, SEC_APLI, "
                  "EST_NOVE, ACT_USUA, ACT_HORA, ACT_ESTA) "
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :ROWS) "
                  "SELECT 1, 3, :E, :C, CASE i % 5 WHEN 0 THEN 1 WHEN 1 THEN 5 WHEN 2 THEN 10 WHEN 3 THEN 20 "
                  "ELSE 30 END, 1 + i / 5, :F, :F, 'F', 2.5, 1000, 4, 4000 + i, 3000, 900, 'NO', 12, 'P', 'OTRO', :F, "
                  "'M' FROM n"_s,
                  {{u"ROWS"_s, rows}, {u"E"_s, empl}, {u"C"_s, cont}, {u"F"_s, day(2025, 2, 28)}});
        return empl;
    }
    // The source row at 0-based position i, as contract() numbers them.
    static std::pair<int, int> keyOfRow(int i) { return {kConcepts[i % 5], 1 + i / 5}; }

    // What is stored is whole: every loaded row once, with its own values.
    void verifyLoaded(double empl, int rows)
    {
        QCOMPARE(projected(empl), rows);
        QCOMPARE(count(u"SELECT COUNT(*) FROM NM_PRNOV p JOIN NM_NOVED n ON n.COD_EMPR = p.COD_EMPR AND "
                       "n.COD_EMPL = p.COD_EMPL AND n.NRO_CONT = p.NRO_CONT AND n.COD_CONC = p.COD_CONC AND "
                       "n.SEC_CONC = p.SEC_CONC AND n.VAL_TOTA = p.VAL_TOTA WHERE p.COD_EMPL = :E AND "
                       "p.ACT_ESTA = 'A'"_s,
                       {{u"E"_s, empl}}),
                 rows);
    }
    void verifyIntact()
    {
        if (!CnmTest::isPg())
            QCOMPARE(m_db.queryValue(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    }

    // The rows the novelty grid shows, read to the end, and its current row.
    static std::pair<int, int> gridRows(const Module &module)
    {
        auto *grid = module.window->findChild<TZibralDBgrid *>(u"DBGrid2"_s);
        TDataSetModel *model = grid->Model();
        while (model->canFetchMore({}))
            model->fetchMore({});
        return {model->rowCount(), grid->currentIndex().row()};
    }

    QString loadInProcess(double empl, const QString &cont)
    {
        useServer({});
        Module module(m_db.params(), m_user, empl, cont);
        m_told.clear();
        module.window->BitBtn1Click(nullptr);
        return m_told.join(u" | "_s);
    }

    // A child loading the header's novelties, started and ready, not yet told to go.
    std::unique_ptr<QProcess> startChild(double empl, const QString &cont, KillPoint point, int post, qint64 room = 0)
    {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {u"--load-child"_s, u"-engine"_s, CnmTest::isPg() ? u"pg"_s : u"sqlite"_s});
        if (!child->waitForStarted())
            return nullptr;
        const SConnectionParams p = m_db.params();
        QStringList lines{p.protocol, p.alias, p.server, p.user, p.password, QString::number(p.extra.size())};
        for (const auto &[key, value] : p.extra)
            lines << key << value;
        lines << m_user << QString::number(empl, 'f', 0) << cont << QString::number(int(point)) << QString::number(post)
              << QString::number(room);
        child->write((lines.join(u'\n') + u'\n').toUtf8());
        while (!child->canReadLine() && child->state() == QProcess::Running)
            child->waitForReadyRead(30000);
        if (child->readLine().trimmed() != "ready")
            return nullptr;
        return child;
    }
    static QString finish(QProcess &child)
    {
        child.waitForFinished(120000);
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        m_user = WindowFixture::insertClerk(m_db, 1);
        m_db.insert(u"GN_EMPRE"_s, {{u"COD_EMPR"_s, 1}, {u"NOM_EMPR"_s, u"EMPRESA"_s}, {u"NIT_EMPR"_s, 800000001.0}});
        m_db.insert(u"NM_MDEJA"_s, {{u"COD_EMPR"_s, 1}, {u"COD_MDEJ"_s, u"RV"_s}, {u"NOM_MDEJ"_s, u"RENUNCIA"_s}});
        for (int conc : kConcepts)
            m_db.insert(u"NM_CONCE"_s, {{u"COD_EMPR"_s, 1}, {u"COD_CONC"_s, conc}, {u"NOM_CONC"_s, u"CONCEPTO"_s}});
        m_db.insert(
            u"GN_TERCE"_s,
            {{u"COD_EMPR"_s, 1}, {u"COD_TERC"_s, 900.0}, {u"NOM_TERC"_s, u"BANCO"_s}, {u"APE_TERC"_s, u"POPULAR"_s}});
        WindowFixture::answerMessages(m_told);
    }
    void cleanupTestCase() { Dialogs::SetAnswerer({}); }

    // Row 100 of the load refused, for each kind of refusal: nothing of the
    // load is stored, the list and its counter show what is, and once the
    // cause is gone the next click loads every row.
    void refusalInTheMiddle_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::newRow("hand-typed duplicate") << u"duplicate"_s << kLoaded;
        QTest::newRow("concept missing") << u"concept"_s << u"Concepto No existe"_s;
        QTest::newRow("payment date missing") << u"date"_s << u"Field 'Fecha de Pago' must have a value"_s;
    }
    void refusalInTheMiddle()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        constexpr int rows = 300;
        const QString cont = u"M"_s + cause.left(8);
        const double empl = contract(cont, rows);
        const auto [conc, sec] = keyOfRow(99);
        const QVariantMap row100{{u"E"_s, empl}, {u"K"_s, conc}, {u"S"_s, sec}};
        const QString where = u" WHERE COD_EMPL = :E AND COD_CONC = :K AND SEC_CONC = :S"_s;
        if (cause == u"concept"_s)
            m_db.exec(u"UPDATE NM_NOVED SET COD_CONC = 99"_s + where, row100);
        if (cause == u"date"_s)
            m_db.exec(u"UPDATE NM_NOVED SET FEC_PAGO = NULL"_s + where, row100);

        useServer({});
        Module module(m_db.params(), m_user, empl, cont);
        SClientDataSet *list = module.dtm->QryNmPrnov();
        if (cause == u"duplicate"_s) {
            // typed by the clerk into the list, with the key of source row 100
            list->Append();
            module.dtm->QryNmPrnovCOD_CONC->SetAsInteger(conc);
            module.dtm->QryNmPrnovSEC_CONC->SetAsInteger(sec);
            list->Post();
            QCOMPARE(projected(empl), 1);
        }
        const int stored = projected(empl);
        m_told.clear();
        module.window->BitBtn1Click(nullptr);
        QCOMPARE(m_told, QStringList{message});
        QCOMPARE(projected(empl), stored);
        QCOMPARE(list->State(), dsBrowse);
        QCOMPARE(list->RecordCount(), stored);
        QCOMPARE(module.window->findChild<QLabel *>(u"LblNroRegistros"_s)->text(), u"Nro. Registros: %1"_s.arg(stored));
        QCOMPARE(gridRows(module).first, stored);
        verifyIntact();

        if (cause == u"duplicate"_s) {
            list->First();
            list->Delete();
        } else {
            m_db.exec(u"UPDATE NM_NOVED SET COD_CONC = :K, FEC_PAGO = :F WHERE COD_EMPL = :E AND SEC_CONC = :S "
                      "AND (COD_CONC = 99 OR FEC_PAGO IS NULL)"_s,
                      {{u"E"_s, empl}, {u"K"_s, conc}, {u"S"_s, sec}, {u"F"_s, day(2025, 2, 28)}});
        }
        m_told.clear();
        module.window->BitBtn1Click(nullptr);
        QCOMPARE(m_told, QStringList{kSuccess.arg(rows)});
        verifyLoaded(empl, rows);
        QCOMPARE(list->RecordCount(), rows);
        QCOMPARE(module.window->findChild<QLabel *>(u"LblNroRegistros"_s)->text(), u"Nro. Registros: %1"_s.arg(rows));
        // the grid shows the list as stored, from its first row
        QCOMPARE(gridRows(module), std::pair(rows, 0));
    }

    // A row's names are looked up once, after its writes, not after each of
    // them: its concept, its third party and its insert are the row's
    // requests, beside a few for the whole load.
    void oneLookUpPerRow()
    {
        constexpr int rows = 100;
        const double empl = contract(u"LOOK"_s, rows);
        useServer({});
        Module module(m_db.params(), m_user, empl, u"LOOK"_s);
        module.window->DCOMCnction()->ResetRequestCount();
        m_told.clear();
        module.window->BitBtn1Click(nullptr);
        QCOMPARE(m_told, QStringList{kSuccess.arg(rows)});
        QCOMPARE_LE(module.window->DCOMCnction()->RequestCount(), 3 * rows + 20);
        QCOMPARE(module.dtm->QryNmPrnovDtfNmbTerc->AsString(), u"BANCO POPULAR"_s);
        QCOMPARE(module.dtm->QryNmPrnovDtfNmbConc->AsString().trimmed(), u"CONCEPTO"_s);
    }

    // A clerk's process killed in the middle of a load: nothing of that
    // load is stored, earlier work is intact, and the module opened again
    // on the same database loads it all.
    void killedLoad_data()
    {
        QTest::addColumn<int>("point");
        QTest::addColumn<int>("post");
        QTest::newRow("after 700 posts") << int(KillPoint::BeforePost) << 701;
        QTest::newRow("inside post 1500") << int(KillPoint::InsidePost) << 1500;
        QTest::newRow("inside the commit") << int(KillPoint::InsideCommit) << 0;
        QTest::newRow("from outside after 1000 posts") << int(KillPoint::FromOutside) << 1000;
    }
    void killedLoad()
    {
        QFETCH(int, point);
        QFETCH(int, post);
        const QString tag = u"%1%2"_s.arg(point).arg(post);
        const double earlier = contract(u"KE"_s + tag, 50);
        QCOMPARE(loadInProcess(earlier, u"KE"_s + tag), kSuccess.arg(50));
        const double empl = contract(u"KL"_s + tag, kRows);

        auto child = startChild(empl, u"KL"_s + tag, KillPoint(point), post);
        QVERIFY(child);
        child->write("go\n");
        if (KillPoint(point) == KillPoint::FromOutside) {
            while (!child->canReadLine() && child->state() == QProcess::Running)
                child->waitForReadyRead(30000);
            QCOMPARE(child->readLine().trimmed(), QByteArray("posted"));
            child->kill();
        }
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);

        QCOMPARE(projected(empl), 0);
        verifyLoaded(earlier, 50);
        verifyIntact();
        QCOMPARE(loadInProcess(empl, u"KL"_s + tag), kSuccess.arg(kRows));
        verifyLoaded(empl, kRows);
        verifyIntact();
    }

    // The disk fills up while the load is stored (a file size limit on the
    // clerk's process, past the write-ahead log it found): the clerk is told,
    // nothing of the load is stored, and once there is room again it loads.
    void diskFullDuringTheLoad()
    {
        if (CnmTest::isPg())
            QSKIP("the server's disk is the server's");
        const double empl = contract(u"FULL"_s, kRows);
        // the log starts empty, so the load's pages are what makes it grow
        m_db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
        auto child = startChild(empl, u"FULL"_s, KillPoint::Never, 0, 64 * 1024);
        QVERIFY(child);
        child->write("go\n");
        const QString told = finish(*child);
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
        qInfo("the clerk was told: %s", qPrintable(told));
        QVERIFY(!told.isEmpty());
        QVERIFY(told != kSuccess.arg(kRows));
        QCOMPARE(projected(empl), 0);
        verifyIntact();
        QCOMPARE(loadInProcess(empl, u"FULL"_s), kSuccess.arg(kRows));
        verifyLoaded(empl, kRows);
        verifyIntact();
    }

    // The server ends the clerk's sessions in the middle of a load: the
    // clerk is told, nothing of the load is stored, and the module opened
    // again loads it all.
    void sessionEndedDuringTheLoad()
    {
        if (!CnmTest::isPg())
            QSKIP("an embedded database has no server session to lose");
        const double empl = contract(u"LOST"_s, kRows);
        auto child = startChild(empl, u"LOST"_s, KillPoint::SessionEnded, 800);
        QVERIFY(child);
        child->write("go\n");
        while (!child->canReadLine() && child->state() == QProcess::Running)
            child->waitForReadyRead(30000);
        QCOMPARE(child->readLine().trimmed(), QByteArray("posted"));
        m_db.exec(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND application_name = 'cnmprdef' AND pid <> pg_backend_pid()"_s);
        const QString told = finish(*child);
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
        qInfo("the clerk was told: %s", qPrintable(told));
        QVERIFY(!told.isEmpty());
        QVERIFY(told != kSuccess.arg(kRows));
        QCOMPARE(projected(empl), 0);
        QCOMPARE(loadInProcess(empl, u"LOST"_s), kSuccess.arg(kRows));
        verifyLoaded(empl, kRows);
    }

    // Two clerks loading the same header at once: every row is stored once,
    // one clerk is told of the load, the other that it was already done (or,
    // when the first held the database longer than the wait, why not).
    void twoClerksAtOnce()
    {
        constexpr int rows = 600;
        const double empl = contract(u"TWO"_s, rows);
        auto first = startChild(empl, u"TWO"_s, KillPoint::Never, 0);
        auto second = startChild(empl, u"TWO"_s, KillPoint::Never, 0);
        QVERIFY(first && second);
        first->write("go\n");
        second->write("go\n");
        QStringList told{finish(*first), finish(*second)};
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(second->exitCode(), 0);
        std::sort(told.begin(), told.end());
        QCOMPARE(told.count(kSuccess.arg(rows)), 1);
        told.removeAll(kSuccess.arg(rows));
        QCOMPARE(told.size(), 1);
        if (told.first() != kLoaded)
            qInfo("the second clerk was told: %s", qPrintable(told.first()));
        QVERIFY(!told.first().isEmpty());
        verifyLoaded(empl, rows);
        verifyIntact();
    }
};

int main(int argc, char **argv)
{
    bool child = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--load-child") == 0) {
            child = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    if (!CnmTest::takeEngineArgument(argc, argv))
        return 2;
    QApplication app(argc, argv);
    RegisterAppServer();
    if (child)
        return loadChild();
    if (const int ready = CnmTest::prepareEngine(); ready != 0)
        return ready;
    TstLoad tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_load.moc"
