// An SQLite file that cannot be used as it is at start-up, or cannot grow:
// the message names the file and the cause, and the file stays as it was.
// Run as root, the test takes the nobody user first: permissions do not
// hold for root.
#include "raisedmessage.h"

#include "core/exceptions.h"
#include "engine.h"
#include "registerserver.h"
#include "schema.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// A small file system of the test's own, mounted in a mount namespace of its
// own; empty where none could be made.
QString g_smallDisk;

using CnmTest::failureOf;

// A file that cannot be opened gives an empty array rather than a failure. The file is read whole,
// so any change to its bytes between two calls changes the result.
QByteArray hashOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Columns and values pair up by position. Only PER_DISF varies with n, so inserts with different n
// are different periods of the same contract. The 250 characters of OBS_ERVA give each row bulk:
// 60 of them bring about 15,000 bytes, which cannot fit without the database taking new pages.
SChange periodInsert(int n)
{
    SChange c;
    c.kind = SChange::Insert;
    c.columns = {QStringLiteral("COD_EMPR"), QStringLiteral("COD_EMPL"), QStringLiteral("NRO_CONT"),
                 QStringLiteral("SEC_EMPL"), QStringLiteral("PER_DISF"), QStringLiteral("FEC_CAU1"),
                 QStringLiteral("FEC_CAU2"), QStringLiteral("OBS_ERVA")};
    c.values = {1,
                1001.0,
                QStringLiteral("C-1"),
                1,
                n,
                QDateTime(QDate(2020, 1, 1), QTime(0, 0)),
                QDateTime(QDate(2020, 12, 31), QTime(0, 0)),
                QString(250, QLatin1Char('x'))};
    return c;
}

}  // namespace

// The tests share one database file, made once in initTestCase with a single header row and no
// periods. Each test that changes permissions or rows puts them back, since the next one counts on
// finding that state. The disk-full test works on a second database of its own.
class TstSqliteFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_file;
    SConnectionParams m_params;

    // SQLite answers a single row holding "ok" when it finds no damage. No row at all would read
    // as an empty string and fail the comparison.
    QString integrity()
    {
        auto engine = Engine::open(m_params, Engine::Mode::Maintain);
        return engine->query({QStringLiteral("PRAGMA integrity_check"), {}}).rows.value(0).value(0).toString();
    }
    // Counts through a connection of its own, closed on return, so it sees only what was committed
    // and holds no lock afterwards.
    int periods()
    {
        auto engine = Engine::open(m_params, Engine::Mode::Maintain);
        return engine->query({QStringLiteral("SELECT count(*) FROM nm_prpan"), {}}).rows.value(0).value(0).toInt();
    }
    // Goes through the server's cursor, so it also shows that reading works in the state under
    // test. The loop has no body: fetch is called until it returns false.
    int headers(IAppServer &server)
    {
        auto cursor = server.open({QStringLiteral("DtsPNmPrdef"), QStringLiteral("select * from nm_prdef"), {}, {}});
        QList<SRow> rows;
        while (cursor->fetch(100, rows)) {
        }
        return int(rows.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("payroll.db"));
        m_params.protocol = QStringLiteral("sqlite");
        m_params.alias = m_file;
        CreateSchema(m_params);
        // The row carries company 1, employee 1001 and contract C-1, the same values periodInsert
        // uses, and is the one header that headers() expects. The engine closes at the end of this
        // function, before any test alters permissions or locks.
        auto engine = Engine::open(m_params, Engine::Mode::Maintain);
        engine->execute({QStringLiteral("INSERT INTO nm_prdef (act_usua, act_hora, act_esta, cod_empr, cod_empl, "
                                        "nro_cont, cod_mdej) VALUES ('ADMIN', '2025-01-02 10:00:00', 'A', 1, 1001, "
                                        "'C-1', 'RV')"),
                         {}});
    }

    // Qt Test runs this after every test function, also after a failed one, so a failure does not
    // leave a read-only folder to the next test. Tests also call it midway, when they need to
    // write again. It leaves the -wal and -shm files alone.
    void cleanup()
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);
    }

    void folderNotWritable()
    {
        const QByteArray before = hashOf(m_file);
        // Without write permission on the folder no file can be created in it, though the database
        // file itself stays readable and writable. That is why the message has to name the folder.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(failureOf([&] { CreateAppServer(m_params); }),
                 QStringLiteral("Database file '%1' cannot be opened: its folder '%2' is not writable, and the "
                                "database keeps its log files there")
                     .arg(m_file, m_dir.path()));
        // Permissions return before integrity() opens the database, and the hash is compared
        // before that opening could touch the file.
        cleanup();
        QCOMPARE(hashOf(m_file), before);
        QCOMPARE(integrity(), QStringLiteral("ok"));
    }

    // Readable but not writable: opened for reading, said once, posts refused.
    void fileReadOnly()
    {
        QVERIFY(QFile::setPermissions(m_file, QFile::ReadOwner));
        const QByteArray before = hashOf(m_file);
        auto server = CreateAppServer(m_params);
        QCOMPARE(server->notice(),
                 QStringLiteral("Database file '%1' can only be read; changes are not stored").arg(m_file));
        QCOMPARE(headers(*server), 1);
        QCOMPARE(failureOf([&] {
                     server->applyUpdates(QStringLiteral("DtsPNmPrpan"), QStringLiteral("NM_PRPAN"), {periodInsert(1)});
                 }),
                 QStringLiteral("Database file '%1' can only be read; the change was not stored").arg(m_file));
        // The server is closed before hashing, so whatever closing does to the file counts as
        // well.
        server.reset();
        QCOMPARE(hashOf(m_file), before);
        // The file is made writable again first, because periods() opens it in Maintain mode.
        cleanup();
        QCOMPARE(periods(), 0);

        // the log files reading left behind carry the file's permissions
        const QString log = m_file + QStringLiteral("-wal");
        // Reading does not have to leave a log behind, so this part runs only when one exists and
        // is still read-only. The database file is writable by now, which makes the log alone the
        // cause the notice must name.
        if (QFile::exists(log) && !QFileInfo(log).isWritable()) {
            server = CreateAppServer(m_params);
            QCOMPARE(server->notice(), QStringLiteral("Database file '%1' can only be read: its log file '%2' is not "
                                                      "writable; changes are not stored")
                                           .arg(m_file, log));
            server.reset();
        }
        // cleanup() does not cover these two files. For one that does not exist setPermissions
        // just returns false, which is ignored here.
        for (const char *suffix : {"-wal", "-shm"})
            QFile::setPermissions(m_file + QLatin1String(suffix), QFile::ReadOwner | QFile::WriteOwner);
        server = CreateAppServer(m_params);
        QVERIFY(server->notice().isEmpty());
        server->applyUpdates(QStringLiteral("DtsPNmPrpan"), QStringLiteral("NM_PRPAN"), {periodInsert(1)});
        server.reset();
        QCOMPARE(periods(), 1);
        // Empties the table again for the tests that follow. The engine is a temporary and closes
        // at the end of the statement.
        Engine::open(m_params, Engine::Mode::Maintain)->execute({QStringLiteral("DELETE FROM nm_prpan"), {}});
    }

    void lockedByAnotherProgram()
    {
        // A second connection in the same process plays the other program.
        auto holder = Engine::open(m_params, Engine::Mode::Maintain);
        // With a write-ahead log, BEGIN EXCLUSIVE alone would still let others read. The locking
        // mode comes first so that the accesses after it take locks that are then kept.
        holder->executeScript(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                             "SELECT count(*) FROM sqlite_master"));
        QCOMPARE(failureOf([&] { CreateAppServer(m_params); }),
                 QStringLiteral("Database file '%1' is in use by another program, which keeps it locked").arg(m_file));
        // Closing the holder releases its locks, and the same file must then open normally.
        holder.reset();
        auto server = CreateAppServer(m_params);
        QCOMPARE(headers(*server), 1);
    }

    // The disk fills up under a post: nothing of the batch is stored, and
    // the same post works once there is room.
    void diskFullDuringPost()
    {
        if (g_smallDisk.isEmpty())
            QSKIP("no small file system of the test's own (needs root)");
        // A copy, so that m_params keeps pointing at the shared database.
        SConnectionParams params = m_params;
        params.alias = g_smallDisk + QStringLiteral("/payroll.db");
        // The schema and the server's connection are made while there is still room; only the post
        // is meant to meet the full disk.
        CreateSchema(params);
        auto server = CreateAppServer(params);
        QList<SChange> batch;
        for (int i = 1; i <= 60; ++i)
            batch.append(periodInsert(i));

        QFile filler(g_smallDisk + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // The flush matters: QFile buffers writes, so write() alone could report success with the
        // disk already full. At 512k the loop ends after at most 128 blocks of 4096 bytes.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        const QString message = failureOf(
            [&] { server->applyUpdates(QStringLiteral("DtsPNmPrpan"), QStringLiteral("NM_PRPAN"), batch); });
        // The filler goes before any comparison of the message, since a failed QCOMPARE leaves the
        // function at once and the later steps need the room.
        filler.close();
        QVERIFY(filler.remove());
        QCOMPARE(message, QStringLiteral("Database file '%1' cannot grow: the disk is full; the change was not stored")
                              .arg(params.alias));
        auto inspector = Engine::open(params, Engine::Mode::Maintain);
        QCOMPARE(inspector->query({QStringLiteral("SELECT count(*) FROM nm_prpan"), {}}).rows.value(0).value(0).toInt(),
                 0);
        QCOMPARE(inspector->query({QStringLiteral("PRAGMA integrity_check"), {}}).rows.value(0).value(0).toString(),
                 QStringLiteral("ok"));

        // The same server and the same batch, without reconnecting: the failed post must leave the
        // connection usable. Had any of periods 1 to 60 stayed behind, the count of 60 below would
        // not hold.
        server->applyUpdates(QStringLiteral("DtsPNmPrpan"), QStringLiteral("NM_PRPAN"), batch);
        QCOMPARE(inspector->query({QStringLiteral("SELECT count(*) FROM nm_prpan"), {}}).rows.value(0).value(0).toInt(),
                 60);
    }
};

// As root: a small file system in a mount namespace of the test's own, then
// the nobody user, keeping root as the saved user to take the mount down.
int main(int argc, char **argv)
{
    const bool root = geteuid() == 0;
    QByteArray mountPoint;
    if (root) {
        char path[] = "/tmp/cnm-smalldisk-XXXXXX";
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && mkdtemp(path)) {
            // mkdtemp has replaced the X's in path with the real name. It is kept even when the
            // mount below fails, so that the directory is still removed at the end.
            mountPoint = path;
            if (mount("tmpfs", path, "tmpfs", 0, "size=512k,mode=0777") == 0)
                g_smallDisk = QString::fromLocal8Bit(path);
        }
        const gid_t nogroup = 65534;
        const uid_t nobody = 65534;
        // The order is fixed: groups first, then the group id, then the user id, because a process
        // that has given up root may no longer change its groups. The third argument, 0, is the
        // saved id that later allows the return to root.
        if (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, 0) != 0 || setresuid(nobody, nobody, 0) != 0) {
            std::printf("cannot take an unprivileged user: skipped\n");
            return 77;
        }
        // a change of user makes the process undumpable, which stops the
        // leak checker from inspecting its own threads
        prctl(PR_SET_DUMPABLE, 1);
    }
    int failed = 0;
    {
        // The inner scope destroys the test object, and with it the temporary folder, before the
        // process turns back into root and unmounts.
        QCoreApplication app(argc, argv);
        RegisterAppServer();
        TstSqliteFaults tc;
        failed = QTest::qExec(&tc, argc, argv);
    }
    // Not started as root, mountPoint is empty and nothing here runs. The unmount precedes rmdir,
    // which cannot remove a directory that is still a mount point.
    if (!mountPoint.isEmpty() && setresuid(0, 0, 0) == 0) {
        prctl(PR_SET_DUMPABLE, 1);
        umount(mountPoint.constData());
        rmdir(mountPoint.constData());
    }
    return failed;
}

#include "tst_sqlitefaults.moc"
