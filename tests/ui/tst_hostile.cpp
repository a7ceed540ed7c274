// Hostile texts through every text the window takes from outside: the load
// call's arguments, the host's filter clause, each editable field of the
// three maintained lists, query by example, the value list's search and the
// program paths the server returns. Each is
// taken literally (cut to the field's size) or refused in words; no
// statement changes, nothing crashes and no other row is touched.
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "UNmPrdef.h"
#include "session.h"

#include "core/exceptions.h"
#include "db/sclientdataset.h"
#include "db/sfield.h"
#include "ui/dialogs.h"
#include "session/globals.h"
#include "widgets/tzinfoayuda.h"
#include "widgets/tzsdbqbe.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;
using WindowFixture::day;

namespace {

const QString kContracts = uR"(C:\Nomina\Contratos.exe)"_s;

// Texts for a text field or argument.
QList<std::pair<const char *, QString>> hostileTexts()
{
    return {
        {"quotes", u"O'Br\"ie''n"_s},
        {"stacked statement", u"x'; DELETE FROM NM_PRDEF; --"_s},
        {"comment markers", u"/* a */ -- b"_s},
        {"or 1=1", u"' OR 1=1 --"_s},
        {"markup", u"<img src=\"x.png\"><b>B</b>"_s},
        {"NUL", QString(reinterpret_cast<const QChar *>(u"a\0b"), 3)},
        {"control characters", u"\x01\x1b[2J\x7f\t\r\n"_s},
        {"right-to-left marks", u"\u202Eabc\u200F"_s},
        {"unpaired surrogate", QString(QChar(0xDC00)) + u"x"_s},
        {"100,000 characters", QString(100000, u'Q')},
    };
}

// Texts for a number or a date field, at and past what the field holds.
QList<std::pair<const char *, QString>> hostileValues(TFieldType type)
{
    if (type == ftDateTime)
        return {{"31 February", u"31/02/2024"_s},
                {"29 February of a leap year", u"29/02/2024"_s},
                {"year 0", u"01/01/0000"_s},
                {"year 9999", u"31/12/9999"_s},
                {"date and statement", u"01/01/2024'; DELETE FROM NM_PRNOV; --"_s}};
    return {{"int16 top", u"32767"_s},
            {"int16 past top", u"32768"_s},
            {"int16 past bottom", u"-32769"_s},
            {"int32 past top", u"2147483648"_s},
            {"negative", u"-5"_s},
            {"number and condition", u"1 OR 1=1"_s},
            {"exponent", u"1E308"_s}};
}

// A table's rows as texts, sorted: a multiset to compare before and after.
using Rows = QList<QStringList>;

QString textOf(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return u"<null>"_s;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(Qt::ISODateWithMs);
    return v.toString();
}

// What is in one multiset and not in the other, each counted.
Rows minus(Rows a, const Rows &b)
{
    for (const QStringList &row : b) {
        const qsizetype at = a.indexOf(row);
        if (at >= 0)
            a.removeAt(at);
    }
    return a;
}

QString stripTrailingBlanks(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

}  // namespace

class TstHostile : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QString m_user;
    QList<Dialogs::Message> m_messages;
    WindowFixture::ModuleWindow m_ui;
    double m_nextEmployee = 7000;

    void insert(const QString &table, const QVariantMap &row) { m_db.insert(table, row); }

    // A header of company 1 with one projected novelty and one period.
    double fixture()
    {
        const double empl = m_nextEmployee++;
        const QString cont = u"K%1"_s.arg(empl);
        WindowFixture::insertEmployee(m_db, 1, empl);
        WindowFixture::insertContract(m_db, 1, empl, cont);
        WindowFixture::insertHeader(m_db, 1, empl, cont);
        insert(u"NM_PRNOV"_s, WindowFixture::noveltyRow(1, empl, cont, 5, 1));
        insert(u"NM_PRPAN"_s, {{u"ACT_USUA"_s, u"ADMIN"_s},
                               {u"ACT_HORA"_s, day(2025, 1, 2)},
                               {u"ACT_ESTA"_s, u"A"_s},
                               {u"COD_EMPR"_s, 1},
                               {u"COD_EMPL"_s, empl},
                               {u"NRO_CONT"_s, cont},
                               {u"COD_CONC"_s, 30},
                               {u"SEC_EMPL"_s, 1},
                               {u"PER_DISF"_s, 1},
                               {u"FEC_CAU1"_s, day(2019, 1, 1)},
                               {u"FEC_CAU2"_s, day(2023, 12, 31)}});
        return empl;
    }

    Rows rowsOf(const QString &table)
    {
        Rows rows;
        for (const SRow &r : m_db.queryRows(u"SELECT * FROM "_s + table)) {
            QStringList texts;
            for (const QVariant &v : r)
                texts << textOf(v);
            rows << texts;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QMap<QString, Rows> everything()
    {
        QMap<QString, Rows> all;
        for (const QString &t :
             {u"NM_PRDEF"_s, u"NM_PRNOV"_s, u"NM_PRPAN"_s, u"NM_NOVED"_s, u"GN_USUAR"_s, u"GN_PROGR"_s, u"GN_EMPRE"_s})
            all.insert(t, rowsOf(t));
        return all;
    }

    // The window as the load call makes it; false when the start-up refused.
    bool open(const LoadArguments &args, QString *failure = nullptr)
    {
        close();
        m_messages.clear();
        try {
            m_ui.create(args);
        } catch (const Exception &e) {
            if (failure)
                *failure = e.Message();
            return false;
        }
        return true;
    }
    LoadArguments session() const { return WindowFixture::session(m_db.params(), m_user, u"1"_s); }
    void close() { m_ui.close(); }
    SClientDataSet *list(const QString &table) const
    {
        if (table == u"NM_PRDEF"_s)
            return m_ui.dtm->QryNmPrdef();
        return table == u"NM_PRNOV"_s ? m_ui.dtm->QryNmPrnov() : m_ui.dtm->QryNmPrpan();
    }

private slots:
    void initTestCase()
    {
        m_db.createSchema();
        m_user = WindowFixture::insertClerk(m_db, 1);
        insert(u"GN_EMPRE"_s, {{u"COD_EMPR"_s, 1}, {u"NOM_EMPR"_s, u"EMPRESA 1"_s}, {u"NIT_EMPR"_s, 800000001.0}});
        insert(u"NM_MDEJA"_s, {{u"COD_EMPR"_s, 1}, {u"COD_MDEJ"_s, u"RV"_s}, {u"NOM_MDEJ"_s, u"RENUNCIA"_s}});
        for (int conc : {1, 5, 30})
            insert(u"NM_CONCE"_s, {{u"COD_EMPR"_s, 1}, {u"COD_CONC"_s, conc}, {u"NOM_CONC"_s, u"CONCEPTO"_s}});
        insert(
            u"GN_TERCE"_s,
            {{u"COD_EMPR"_s, 1}, {u"COD_TERC"_s, 900.0}, {u"NOM_TERC"_s, u"BANCO"_s}, {u"APE_TERC"_s, u"POPULAR"_s}});
        for (const QString &code : {u"ZNmContr"_s, u"ZNmMdeja"_s, u"ZBiEmple"_s})
            insert(u"GN_PROGR"_s, {{u"COD_PROG"_s, code}, {u"TIP_USUA"_s, u"AD"_s}, {u"PAT_PROG"_s, kContracts}});
        fixture();
        WindowFixture::answerMessages(m_messages);
    }
    void cleanupTestCase()
    {
        close();
        Dialogs::SetAnswerer({});
    }
    void cleanup() { close(); }

    // Each editable field of each list, edited on a header of its own.
    void listFields_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QVERIFY(open(session()));
        for (const QString &table : {u"NM_PRDEF"_s, u"NM_PRNOV"_s, u"NM_PRPAN"_s}) {
            const SClientDataSet *ds = list(table);
            for (const SField *f : ds->Fields()) {
                if (f->Calculated() || f->ReadOnly())
                    continue;
                // the audit stamp is the list's own, written at every post
                if (ds->SAuditFields() && f->FieldName().startsWith(u"ACT_"_s))
                    continue;
                const bool isText = f->DataType() == ftString || f->DataType() == ftFixedChar;
                for (const auto &[name, text] : isText ? hostileTexts() : hostileValues(f->DataType()))
                    QTest::addRow("%s.%s %s", qPrintable(table), qPrintable(f->FieldName()), name)
                        << table << f->FieldName() << text;
            }
        }
        close();
    }
    void listFields()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, text);
        const double empl = fixture();
        QVERIFY(open(session()));
        QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages[0].text));
        SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
        QVERIFY(headers->Locate(u"COD_EMPL"_s, {empl}));
        SClientDataSet *ds = list(table);
        QVERIFY(ds->Active());
        if (ds != headers)
            QCOMPARE(ds->RecordCount(), 1);
        const QMap<QString, Rows> before = everything();

        SField *f = ds->FieldByName(field);
        QString refusal;
        QString held;
        try {
            ds->Edit();
            f->SetAsString(text);
            held = f->AsString();
            ds->Post();
        } catch (const Exception &e) {
            refusal = e.Message();
        }
        if (refusal.isEmpty() && !m_messages.isEmpty())
            refusal = m_messages.first().text;
        const QMap<QString, Rows> after = everything();

        if (!refusal.isEmpty()) {
            // said in words; the row stays for correction and nothing is stored
            QVERIFY(!refusal.trimmed().isEmpty());
            QVERIFY(ds->State() == dsEdit || ds->State() == dsBrowse);
            ds->Cancel();
            QVERIFY(after == before);
            return;
        }
        QVERIFY(held.size() <= std::max(f->Size(), 0) || f->Size() == 0);
        for (auto it = before.begin(); it != before.end(); ++it) {
            const Rows gone = minus(it.value(), after.value(it.key()));
            const Rows come = minus(after.value(it.key()), it.value());
            if (it.key() != table) {
                QVERIFY2(gone.isEmpty() && come.isEmpty(), qPrintable(it.key()));
                continue;
            }
            // the edited row alone changed, and holds what the field held
            QVERIFY(gone.size() <= 1 && come.size() == gone.size());
        }
        const QVariant stored = m_db.queryValue(
            u"SELECT %1 FROM %2 WHERE COD_EMPR = :E AND %3"_s.arg(
                field, table, field == u"COD_EMPL"_s ? u"NRO_CONT = :C"_s : u"COD_EMPL = :L"_s),
            {{u"E"_s, field == u"COD_EMPR"_s ? QVariant(held.toInt()) : QVariant(1)},
             {u"C"_s, u"K%1"_s.arg(empl)},
             {u"L"_s, empl}});
        QCOMPARE(stripTrailingBlanks(f->TextOf(stored)), stripTrailingBlanks(held));
    }

    // The load call's texts: the connection's are refused or not found, the
    // company and the clause narrow the list or are refused, the others are
    // taken as given. The data stays as it was in every case.
    void loadArguments_data()
    {
        QTest::addColumn<int>("argument");
        QTest::addColumn<QString>("text");
        const char *names[] = {"protocol", "alias", "server", "user", "password", "company", "filter", "version"};
        QList<std::pair<const char *, QString>> texts = hostileTexts();
        // clauses as the host quotes them in its parameter list
        texts.append({"clause with OR 1=1", u"\"AND NRO_CONT = 'x' OR 1=1\""_s});
        texts.append({"clause with quoted OR 1=1", u"\"AND NRO_CONT = 'x'' OR ''1''=''1'\""_s});
        texts.append({"clause with stacked statement", u"\"AND 1=1; DELETE FROM NM_PRDEF\""_s});
        texts.append({"clause with comment", u"\"AND COD_EMPL = 1 -- AND 1=0\""_s});
        texts.append({"clause with subquery", u"\"AND COD_EMPL IN (SELECT COD_EMPL FROM NM_PRDEF)\""_s});
        texts.append({"clause with markup literal", u"\"AND NRO_CONT = '<img src=x.png>'\""_s});
        texts.append({"clause with 200 parentheses",
                      u"\"AND "_s + QString(200, u'(') + u"COD_EMPL = 1"_s + QString(200, u')') + u'"'});
        texts.append(
            {"clause with a 100,000-character literal", u"\"AND NRO_CONT = '"_s + QString(100000, u'x') + u"'\""_s});
        for (int i = 0; i < 8; ++i)
            for (const auto &[name, text] : texts)
                QTest::addRow("%s %s", names[i], name) << i << text;
    }
    void loadArguments()
    {
        QFETCH(int, argument);
        QFETCH(QString, text);
        LoadArguments args = session();
        QString *texts[] = {&args.protocol, &args.alias,   &args.server, &args.user,
                            &args.password, &args.company, &args.filter, &args.versionDate};
        *texts[argument] = text;
        const QMap<QString, Rows> before = everything();
        QString failure;
        const bool opened = open(args, &failure);
        if (!opened)
            QVERIFY(!failure.trimmed().isEmpty());
        for (const auto &m : std::as_const(m_messages))
            QVERIFY(!m.text.trimmed().isEmpty());
        if (opened && m_ui.dtm->QryNmPrdef()->Active()) {
            // whatever the texts, the list holds only the company's headers
            const int company = m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 1"_s).toInt();
            SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
            headers->Last();
            QVERIFY(headers->RecordCount() <= company);
            // an OR inside a literal is part of the contract it names: none
            if (argument == 6 && text.contains(u"'x'' OR"_s))
                QCOMPARE(headers->RecordCount(), 0);
        }
        close();
        QVERIFY(everything() == before);
    }

    // Query by example on the header list and the value list's search
    // (a partial, case-blind locate): a text is a value to compare, wildcards
    // included, so texts no row holds find nothing; or it is refused.
    void searches_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QList<std::pair<const char *, QString>> texts = hostileTexts();
        texts.append({"percent", u"%"_s});
        texts.append({"underscore", u"_"_s});
        texts.append({"backslash and percent", u"\\%"_s});
        texts.append({"brackets", u"[A-Z]*"_s});
        for (const char *how : {"equal", "contains", "starts with", "search"})
            for (const char *field : {"NRO_CONT", "COD_MDEJ", "ACT_USUA"})
                for (const auto &[name, text] : texts)
                    QTest::addRow("%s %s %s", how, field, name)
                        << QString::fromLatin1(how) << QString::fromLatin1(field) << text;
        for (const char *field : {"COD_EMPL", "FEC_DEJA"})
            for (const auto &[name, text] :
                 hostileValues(QString::fromLatin1(field) == u"FEC_DEJA"_s ? ftDateTime : ftFloat))
                QTest::addRow("equal %s %s", field, name) << u"equal"_s << QString::fromLatin1(field) << text;
    }
    void searches()
    {
        QFETCH(QString, how);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QVERIFY(open(session()));
        SClientDataSet *headers = m_ui.dtm->QryNmPrdef();
        QVERIFY(headers->Active());
        const QMap<QString, Rows> before = everything();
        const bool isText = headers->FieldByName(field)->DataType() != ftFloat
                            && headers->FieldByName(field)->DataType() != ftDateTime;
        QString refusal;
        bool found = false;
        try {
            if (how == u"search"_s) {
                found = headers->Locate(field, {text}, loCaseInsensitive | loPartialKey);
            } else {
                const TQbeOperator op = how == u"equal"_s ? qoEqual : how == u"contains"_s ? qoContains : qoStartsWith;
                m_ui.window->DBQbe1()->SetCriteria({{field, op, text}});
                m_ui.window->DBQbe1()->Aplicar();
                headers->Last();
                found = headers->RecordCount() > 0;
            }
        } catch (const Exception &e) {
            refusal = e.Message();
        }
        for (const auto &m : std::as_const(m_messages))
            QVERIFY(!m.text.trimmed().isEmpty());
        // a typed value's trailing blanks and control characters are the
        // criteria builder's to trim, as a posted text's are
        const bool trimmable = !text.isEmpty() && text.back() <= QChar(u' ');
        if (refusal.isEmpty() && isText && !trimmable) {
            // exactly the headers whose stored text matches literally: quotes,
            // wildcards and the rest are characters like any other
            int expected = 0;
            for (const SRow &r : m_db.queryRows(u"SELECT %1 FROM NM_PRDEF WHERE COD_EMPR = 1"_s.arg(field))) {
                const QString stored = stripTrailingBlanks(r.value(0).toString());
                const bool match = how == u"equal"_s         ? stored == stripTrailingBlanks(text)
                                   : how == u"contains"_s    ? stored.contains(text)
                                   : how == u"starts with"_s ? stored.startsWith(text)
                                                             : stored.startsWith(text, Qt::CaseInsensitive);
                expected += match;
            }
            if (how == u"search"_s)
                QCOMPARE(found, expected > 0);
            else
                QCOMPARE(headers->RecordCount(), expected);
        }
        if (refusal.isEmpty() && !isText && how == u"equal"_s) {
            const int company = m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 1"_s).toInt();
            QVERIFY(headers->RecordCount() <= company);
        }
        close();
        QVERIFY(everything() == before);
    }

    // A program path is the server's answer: each label leads to it exactly,
    // and its tooltip shows it as written.
    void programPaths_data()
    {
        QTest::addColumn<QString>("path");
        for (const auto &[name, text] : hostileTexts())
            if (!text.contains(QChar(0)) && QStringView(text).isValidUtf16())  // a database holds neither
                QTest::newRow(name) << text.left(255);                         // the column's size
        QTest::newRow("commas and quotes") << uR"("a, b", "c")"_s;
        QTest::newRow("blanks at both ends") << u"  C:\\x y.exe  "_s;
    }
    void programPaths()
    {
        QFETCH(QString, path);
        m_db.exec(u"UPDATE GN_PROGR SET PAT_PROG = :P WHERE COD_PROG = 'ZNmContr'"_s, {{u"P"_s, path}});
        const auto restore = qScopeGuard([this] {
            m_db.exec(u"UPDATE GN_PROGR SET PAT_PROG = :P WHERE COD_PROG = 'ZNmContr'"_s, {{u"P"_s, kContracts}});
        });
        QVERIFY(open(session()));
        QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages[0].text));
        auto *label = m_ui.window->findChild<QLabel *>(u"LblNroCont"_s);
        QVERIFY(label);
        // as stored: the database may keep or drop the blanks at the end
        const QString got = m_ui.window->ZInfoAyuda1()->ProgramaDe(label);
        QCOMPARE(stripTrailingBlanks(got), stripTrailingBlanks(path));
        QTextDocument shown;
        shown.setHtml(label->toolTip());
        // line breaks are the tooltip's own to lay out
        QVERIFY2(
            shown.toPlainText().simplified().startsWith((u"Programa relacionado: "_s + got.left(1000)).simplified()),
            qPrintable(shown.toPlainText().left(200)));
        // the other labels keep their own programs
        QCOMPARE(m_ui.window->ZInfoAyuda1()->ProgramaDe(m_ui.window->findChild<QLabel *>(u"LblCOD_MDEJ"_s)),
                 kContracts);
    }
};

CNM_TEST_MAIN(TstHostile)
#include "tst_hostile.moc"
