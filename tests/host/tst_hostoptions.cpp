// zhost's connection: the command line over the user's settings over the
// machine's, and never a password from a settings file.

#include "options.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Settings = QMap<QString, QString>;  // [connection] keys, or GROUP/KEY

// Settings files are written for the machine and for the user, a command line is parsed by
// ParseHostOptions(), and the connection it yields is compared with the one expected. write()
// replaces a scope's file whole, so a row inherits nothing from the one before as long as both
// scopes are written. main() first sends both scopes to a temporary folder and fixes the USER
// variable, which keeps the real settings out of the results and unharmed.
class TestHostOptions : public QObject
{
    Q_OBJECT

private slots:
    void connectionFromSettings_data();
    void connectionFromSettings();
    void passwordInSettingsIsIgnoredAndSaid_data();
    void passwordInSettingsIsIgnoredAndSaid();

private:
    static void write(QSettings::Scope scope, const Settings &values);
};

void TestHostOptions::write(QSettings::Scope scope, const Settings &values)
{
    // The organization and application names come from the program's own constants, so the file
    // written is the one the parser looks for.
    QSettings s(QSettings::IniFormat, scope, QLatin1String(kSettingsOrganization), QLatin1String(kSettingsApplication));
    // Drops the keys of the former row; with an empty map this leaves the scope without any
    // settings.
    s.clear();
    // a key with a group of its own is written there, the others in [connection]
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key().contains(u'/') ? it.key() : QStringLiteral("connection/") + it.key(), it.value());
    // Puts the values on disk before the parser opens settings of its own, and makes a write error
    // show in the status.
    s.sync();
    QCOMPARE(s.status(), QSettings::NoError);
}

void TestHostOptions::connectionFromSettings_data()
{
    QTest::addColumn<Settings>("machine");
    QTest::addColumn<Settings>("user");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("demo");
    // protocol, server, alias, company, user
    QTest::addColumn<QStringList>("expected");

    // Every key is set, with the port inside the server's text, so a key that is not read shows as
    // a difference in the rows using it.
    const Settings office{{QStringLiteral("protocol"), QStringLiteral("postgresql")},
                          {QStringLiteral("server"), QStringLiteral("db.office:5433")},
                          {QStringLiteral("alias"), QStringLiteral("payroll")},
                          {QStringLiteral("company"), QStringLiteral("7")},
                          {QStringLiteral("user"), QStringLiteral("CLERK1")}};
    const QStringList officeConnection{QStringLiteral("postgresql"), QStringLiteral("db.office:5433"),
                                       QStringLiteral("payroll"), QStringLiteral("7"), QStringLiteral("CLERK1")};

    QTest::newRow("nothing set: the demo")
        << Settings{} << Settings{} << QStringList{} << true
        << QStringList{QStringLiteral("sqlite"), QString(), QString(), QStringLiteral("1"), QStringLiteral("ADMIN")};
    QTest::newRow("user's settings") << Settings{} << office << QStringList{} << false << officeConnection;
    QTest::newRow("machine's settings") << office << Settings{} << QStringList{} << false << officeConnection;
    // The scopes merge key by key: the user's file replaces CLERK1 by CLERK2 and the other four
    // values still come from the machine's.
    QTest::newRow("user's keys over the machine's")
        << office << Settings{{QStringLiteral("user"), QStringLiteral("CLERK2")}} << QStringList{} << false
        << QStringList{QStringLiteral("postgresql"), QStringLiteral("db.office:5433"), QStringLiteral("payroll"),
                       QStringLiteral("7"), QStringLiteral("CLERK2")};
    // The company is 7 for the machine, 2 for the user and 12 on the command line, and 12 wins.
    // The protocol, server and alias, given only by the machine, stay.
    QTest::newRow("command line over both")
        << office << Settings{{QStringLiteral("company"), QStringLiteral("2")}}
        << QStringList{QStringLiteral("--company"), QStringLiteral("12"), QStringLiteral("--user"),
                       QStringLiteral("ADMIN")}
        << false
        << QStringList{QStringLiteral("postgresql"), QStringLiteral("db.office:5433"), QStringLiteral("payroll"),
                       QStringLiteral("12"), QStringLiteral("ADMIN")};
    // Naming a file turns the demo off although the protocol is still the default, sqlite. The
    // demo's company 1 and ADMIN then no longer apply: the company stays empty and the user is the
    // "clerk" that main() puts in USER.
    QTest::newRow("a file of the user's own is no demo")
        << Settings{} << Settings{{QStringLiteral("alias"), QStringLiteral("/srv/payroll.sqlite")}} << QStringList{}
        << false
        << QStringList{QStringLiteral("sqlite"), QString(), QStringLiteral("/srv/payroll.sqlite"), QString(),
                       QStringLiteral("clerk")};
    // The blank protocol falls back to sqlite and the empty alias does not count as a file, so the
    // demo stays on.
    QTest::newRow("blank values count as unset")
        << Settings{}
        << Settings{{QStringLiteral("protocol"), QStringLiteral("  ")}, {QStringLiteral("alias"), QString()}}
        << QStringList{} << true
        << QStringList{QStringLiteral("sqlite"), QString(), QString(), QStringLiteral("1"), QStringLiteral("ADMIN")};
}

void TestHostOptions::connectionFromSettings()
{
    QFETCH(Settings, machine);
    QFETCH(Settings, user);
    QFETCH(QStringList, args);
    QFETCH(bool, demo);
    QFETCH(QStringList, expected);
    // Both scopes are written even when the row leaves one empty, since that is what clears it.
    write(QSettings::SystemScope, machine);
    write(QSettings::UserScope, user);

    const HostOptions o = ParseHostOptions(QStringList{QStringLiteral("zhost")} + args);
    QCOMPARE(o.demo, demo);
    const ModuleEntry::Arguments &m = o.module;
    QCOMPARE((QStringList{m.protocol, m.server, m.alias, m.company, m.user}), expected);
    QVERIFY(o.warnings.isEmpty());
}

void TestHostOptions::passwordInSettingsIsIgnoredAndSaid_data()
{
    QTest::addColumn<QSettings::Scope>("scope");
    QTest::addColumn<QString>("key");
    QTest::newRow("user's file") << QSettings::UserScope << QStringLiteral("password");
    // The key is recognised whatever its case.
    QTest::newRow("machine's file, other case") << QSettings::SystemScope << QStringLiteral("Password");
    QTest::newRow("another group") << QSettings::UserScope << QStringLiteral("server/password");
}

void TestHostOptions::passwordInSettingsIsIgnoredAndSaid()
{
    QFETCH(QSettings::Scope, scope);
    QFETCH(QString, key);
    // Both files are emptied first, so that the single warning expected below can come only from
    // the scope under test.
    write(QSettings::UserScope, {});
    write(QSettings::SystemScope, {});
    write(scope, {{QStringLiteral("user"), QStringLiteral("CLERK1")}, {key, QStringLiteral("s3cret-Pw")}});

    const HostOptions o = ParseHostOptions({QStringLiteral("zhost")});
    // Shows that the file was read at all; without this an empty password would prove nothing.
    QCOMPARE(o.module.user, QStringLiteral("CLERK1"));
    QVERIFY(o.module.password.isEmpty());
    QCOMPARE(o.warnings.size(), 1);
    QVERIFY2(o.warnings.first().contains(QLatin1String("ignored")), qPrintable(o.warnings.first()));
    // The warning may say that a password was found but must not repeat it, not even its
    // beginning.
    QVERIFY2(!o.warnings.first().contains(QLatin1String("s3cret")), qPrintable(o.warnings.first()));
}

int main(int argc, char **argv)
{
    // the settings of this run only, in the places zhost reads
    QTemporaryDir config;
    // Without the folder there is no private place for the settings, so the run stops before
    // anything is written.
    if (!config.isValid())
        return 1;
    // On Unix, Qt takes the user's settings folder from this variable, so it must be set before
    // the first QSettings is made.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.filePath(QStringLiteral("user"))));
    qputenv("USER", "clerk");
    // The variable above governs the user's scope only; the machine's needs its own path, also set
    // before any QSettings exists.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, config.filePath(QStringLiteral("machine")));
    QCoreApplication app(argc, argv);
    TestHostOptions tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_hostoptions.moc"
