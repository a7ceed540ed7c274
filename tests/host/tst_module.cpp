// The built module as a host meets it: opened with the system loader,
// reached only through its exported names.

#include "stderrcapture.h"
#include "CNmPrdef.h"
#include "sessionuser.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QWidget>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The library is opened once with dlopen and called only through pointers from dlsym, while its
// objects are looked up by name in the QApplication it shares with the test. A load creates a data
// module, a dialog named Captura and a main window, and the unload must take them away in a fixed
// order. The library, database and login serve all tests; cleanup() unloads and deletes what is
// left after each. Two helpers look from outside: one reads the ELF symbol table, the other
// searches the process's memory for a password.
const QStringList kEntryPoints{
    QStringLiteral("ZOpLoadDll"),        QStringLiteral("ZOpLoadDllW"),       QStringLiteral("ZOpUnLoadDll"),
    QStringLiteral("getServerGuidNet"),  QStringLiteral("getServerNameNet"),  QStringLiteral("getServerPublicT"),
    QStringLiteral("getServerGuidNetW"), QStringLiteral("getServerNameNetW"), QStringLiteral("getServerPublicTW"),
    QStringLiteral("CambiarAltura"),     QStringLiteral("CambiarTamano"),     QStringLiteral("CambiarTamanoW"),
};

// The names the library defines in its dynamic symbol table, read from the
// ELF file itself.
QStringList definedDynamicSymbols(const QString &path)
{
    QFile f(path);
    // An unreadable file, or one that is not 64-bit ELF, gives an empty list, which cannot equal
    // the expected names.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = f.readAll();
    const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(image.constData());
    // The size is tested first, so the header is not read beyond the end of a short file.
    if (image.size() < qsizetype(sizeof(Elf64_Ehdr)) || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0
        || eh->e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(image.constData() + eh->e_shoff);
    QStringList names;
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        // In a symbol table's section header, sh_link is the index of the section holding its
        // names; st_name is an offset into that.
        const char *strings = image.constData() + sections[sections[i].sh_link].sh_offset;
        const auto *syms = reinterpret_cast<const Elf64_Sym *>(image.constData() + sections[i].sh_offset);
        const auto count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (std::size_t k = 0; k < count; ++k) {
            const Elf64_Sym &s = syms[k];
            const int bind = ELF64_ST_BIND(s.st_info);
            // Undefined symbols are imports. Local ones and those without default visibility are
            // passed over as well, as they are not part of what is offered to a host.
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)
                || ELF64_ST_VISIBILITY(s.st_other) != STV_DEFAULT)
                continue;
            names << QString::fromUtf8(strings + s.st_name);
        }
    }
    names.sort();
    return names;
}

// Records, in order, what happens to the three objects while they go.
class Teardown : public QObject
{
public:
    QStringList events;
    // Becomes null by itself when the data module is destroyed, which is how the event filter can
    // tell whether it was still alive at the close.
    QPointer<QObject> dataModule;

    void watch(QObject *o)
    {
        // The name is copied at connection time, so the handler need not touch an object that is
        // half destroyed. With this as context, the connection ends when the recorder goes.
        connect(o, &QObject::destroyed, this,
                [this, name = o->objectName()] { events << name + QStringLiteral(" destroyed"); });
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Close)
            events << watched->objectName()
                          + (dataModule ? QStringLiteral(" closed, data module alive")
                                        : QStringLiteral(" closed, data module gone"));
        // The event is only recorded: returning true would swallow the close and change what is
        // being observed.
        return false;
    }
};

QObject *dataModule()
{
    // Null when there is none. With two loads outstanding it gives just one of the modules, so
    // secondLoadCreatesASecondSet() counts them itself.
    return qApp->findChild<QObject *>(QStringLiteral("DtmNmPrdef"), Qt::FindDirectChildrenOnly);
}

QList<QWidget *> topLevels(const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name)
            found << w;
    }
    return found;
}

const char16_t *u16(const QString &s)
{
    // Points into the string's own buffer, so it holds only while that string lives unchanged. A
    // temporary passed within a call lasts until the call returns.
    return reinterpret_cast<const char16_t *>(s.utf16());
}

// A password that never lies in this process's memory in the clear except
// where the test puts it: kept masked, unmasked into a buffer of the test's
// own and compared masked while memory is searched.
constexpr char16_t kMask = 0x5a5a;
constexpr size_t kSecretLength = 20;
std::array<char16_t, kSecretLength> maskedSecret()
{
    // One byte per character, so this array cannot match the search, which looks for UTF-16 units.
    const char plain[] = "Wp-7fQ3k_Zr9-uN2x8Lm";
    static_assert(sizeof plain - 1 == kSecretLength);
    std::array<char16_t, kSecretLength> masked{};
    for (size_t i = 0; i < kSecretLength; ++i)
        masked[i] = char16_t(plain[i]) ^ kMask;
    return masked;
}

// How many times the secret's UTF-16 text lies in the writable memory of
// this process, freed memory included. Read through /proc/self/mem, which
// neither faults on unmapped gaps nor counts as touching freed blocks.
int secretCopiesInMemory(const std::array<char16_t, kSecretLength> &masked)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    // -1 satisfies neither the check for more than 0 copies nor the one for exactly 0, so a search
    // that could not run fails the test.
    if (!maps.open(QIODevice::ReadOnly) || mem < 0)
        return -1;
    QList<std::pair<quintptr, quintptr>> ranges;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // private writable mappings: heap, stacks, anonymous and data pages
        if (f.size() < 5 || !f[1].startsWith("rw") || (f.size() > 5 && f[5].startsWith("[v")))
            continue;
        // Hexadecimal addresses, the second one just past the end of the mapping.
        const QList<QByteArray> bounds = f[0].split('-');
        ranges.append({bounds[0].toULongLong(nullptr, 16), bounds[1].toULongLong(nullptr, 16)});
    }
    // chunks overlap by a secret's length less one unit, so each copy is
    // seen whole in exactly one chunk: the one it starts in before the overlap
    int copies = 0;
    std::vector<char16_t> chunk(1 << 16);
    // 65536 - 19 = 65517 units. A copy starting at unit 65516 still fits whole in this chunk; one
    // starting at 65517 is left to the next.
    const size_t stepUnits = chunk.size() - (kSecretLength - 1);
    for (const auto &[begin, end] : ranges) {
        for (quintptr at = begin; at < end; at += stepUnits * 2) {
            const size_t want = std::min<quintptr>(chunk.size() * 2, end - at);
            const ssize_t got = ::pread(mem, chunk.data(), want, off_t(at));
            // An unreadable stretch ends the search of this mapping only; the next one is still
            // searched.
            if (got <= 0)
                break;
            const size_t units = size_t(got) / 2;
            // The first bound leaves starts in the overlap to the next chunk, so nothing counts
            // twice; the second keeps the comparison within what was really read.
            for (size_t i = 0; i < stepUnits && i + kSecretLength <= units; ++i) {
                size_t k = 0;
                // The memory is masked for the comparison instead of unmasking the secret, which
                // would add a clear copy to those being counted.
                while (k < kSecretLength && char16_t(chunk[i + k] ^ kMask) == masked[k])
                    ++k;
                copies += k == kSecretLength;
            }
        }
    }
    ::close(mem);
    return copies;
}

}  // namespace

// Qt Test runs the slots in the order declared, with cleanup() after each. The function pointers
// hold from initTestCase() until cleanupTestCase() closes the library.
class TestModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void exportsExactlyTheEntryPoints();
    void constantQueries_data();
    void constantQueries();
    void plainQueryReleasesTheFormerCopy();
    void callsWithoutALoadDoNothing();
    void loadCreatesTheObjects();
    void plainLoadTakesBstrs();
    void nullTextsReadAsEmpty();
    void unloadLeavesNoCopyOfThePassword();
    void sizing();
    void unloadOrder();
    void secondLoadCreatesASecondSet();
    void failedLoadLeavesObjectsForUnload();

private:
    template<typename F>
    F entry(const char *name)
    {
        // Null when the library has no such name, so callers check before use. The declared
        // functions serve only for their types through decltype; the address comes from the loaded
        // library.
        return reinterpret_cast<F>(dlsym(m_lib, name));
    }
    // An empty protocol stands for the test database's own; failedLoadLeavesObjectsForUnload()
    // passes a wrong one.
    quint32 load(const QString &filter = QString(), const QString &protocol = QString());

    void *m_lib = nullptr;
    TestDatabase m_db;
    QString m_user;
    decltype(&ZOpLoadDllW) m_loadW = nullptr;
    decltype(&ZOpUnLoadDll) m_unload = nullptr;
    decltype(&CambiarTamano) m_size = nullptr;
    decltype(&CambiarTamanoW) m_sizeW = nullptr;
    decltype(&CambiarAltura) m_height = nullptr;
};

void TestModule::initTestCase()
{
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test.
    // RTLD_LOCAL keeps the module's names out of the global scope, so they are reached only
    // through this handle.
    m_lib = dlopen(CNM_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_lib, dlerror());
    m_loadW = entry<decltype(m_loadW)>("ZOpLoadDllW");
    m_unload = entry<decltype(m_unload)>("ZOpUnLoadDll");
    m_size = entry<decltype(m_size)>("CambiarTamano");
    m_sizeW = entry<decltype(m_sizeW)>("CambiarTamanoW");
    m_height = entry<decltype(m_height)>("CambiarAltura");
    QVERIFY(m_loadW && m_unload && m_size && m_sizeW && m_height);
    // The schema comes first: the demo data needs its tables, and SessionUser() may insert a row
    // into one.
    m_db.createSchema();
    m_db.fillDemo(DemoOptions::ofSize(8));
    m_user = SessionUser(m_db);
}

void TestModule::cleanupTestCase()
{
    // This also runs after a failed initTestCase(), when either pointer may still be null.
    if (m_unload)
        m_unload();
    // Comes last, because the code of the module's objects, their destructors included, lies in
    // the library.
    if (m_lib)
        dlclose(m_lib);
}

void TestModule::cleanup()
{
    // Whatever a failed test left behind goes before the next one, and
    // before the library does.
    m_unload();
    for (const QString &name : {QStringLiteral("Captura"), QStringLiteral("FrmNmPrdef")}) {
        for (QWidget *w : topLevels(name))
            delete w;
    }
    // The data module goes after the dialogs and windows, the same order the unload keeps, so none
    // of them outlives it.
    qDeleteAll(qApp->findChildren<QObject *>(QStringLiteral("DtmNmPrdef"), Qt::FindDirectChildrenOnly));
}

quint32 TestModule::load(const QString &filter, const QString &protocol)
{
    // A named copy keeps the strings alive for the whole call, as u16() hands over bare pointers
    // into them.
    const SConnectionParams p = m_db.params();
    // The alias goes before the server. Both are plain texts, so swapping them would compile.
    return m_loadW(0, u16(protocol.isEmpty() ? p.protocol : protocol), u16(p.alias), u16(p.server), u16(m_user),
                   u16(p.password), u16(QStringLiteral("1")), u16(filter), u16(QStringLiteral("1.0;2024-06-15")));
}

void TestModule::exportsExactlyTheEntryPoints()
{
    QStringList expected = kEntryPoints;
    expected.sort();
    // The comparison works both ways: a name exported by accident fails just as a missing one
    // does.
    QCOMPARE(definedDynamicSymbols(QStringLiteral(CNM_MODULE_FILE)), expected);
    for (const QString &name : kEntryPoints)
        QVERIFY2(dlsym(m_lib, name.toLatin1().constData()), qPrintable(name));
}

void TestModule::constantQueries_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("class identifier") << QByteArray("getServerGuidNet")
                                      << QStringLiteral("^\\{6499AFFF-4672-4B97-B373-9F3AE9C58F0A\\}$");
    QTest::newRow("component name") << QByteArray("getServerNameNet") << QStringLiteral("^ZNmPrdefBD\\.ZNmPrdef$");
    // Only the form is checked, 16 lower-case hexadecimal digits, while the other two rows fix the
    // whole text.
    QTest::newRow("public-key token") << QByteArray("getServerPublicT") << QStringLiteral("^[0-9a-f]{16}$");
}

void TestModule::constantQueries()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, pattern);
    // The wide variant has the same name with a W added; both must give the same text.
    const auto w = entry<decltype(&getServerGuidNetW)>((name + 'W').constData());
    const auto plain = entry<decltype(&getServerGuidNet)>(name.constData());
    QVERIFY(w && plain);

    const char16_t *out = nullptr;
    const char16_t *returned = w(&out);
    QVERIFY(returned);
    // The address comes back twice, as the result and through the argument.
    QCOMPARE(returned, out);
    const QString text = QString::fromUtf16(out);
    QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
    // The module's own static text: the same address every time, nothing
    // in front of it that a host could mistake for a length.
    const char16_t *again = nullptr;
    QCOMPARE(w(&again), out);

    // Must start as null: the plain query releases whatever string it finds here, so an
    // uninitialised pointer would be freed.
    BSTR b = nullptr;
    plain(&b);
    // The stored length leaves out the terminator, which must still be there, as the next line
    // checks.
    QCOMPARE(SysStringLen(b), unsigned(text.size()));
    QCOMPARE(b[text.size()], u'\0');
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(b), SysStringLen(b)), text);
    SysFreeString(b);
}

void TestModule::plainQueryReleasesTheFormerCopy()
{
    const auto query = entry<decltype(&getServerNameNet)>("getServerNameNet");
    const long before = CnmBstrLiveCount();
    BSTR b = SysAllocString(u"left by the host");
    query(&b);
    // One string was live before the call and one is after it: the host's was freed and a new one
    // made. If the old one leaked, the count would be before + 2.
    QCOMPARE(CnmBstrLiveCount(), before + 1);
    query(&b);
    QCOMPARE(CnmBstrLiveCount(), before + 1);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(b)), QStringLiteral("ZNmPrdefBD.ZNmPrdef"));
    SysFreeString(b);
    QCOMPARE(CnmBstrLiveCount(), before);
}

void TestModule::callsWithoutALoadDoNothing()
{
    StderrCapture err;
    m_height(500);
    m_size(800, 600);
    // Without a window even a text that is no number goes unreported; sizing() shows the same text
    // raising an error once a window exists.
    m_sizeW(u"abc", u"600");
    m_unload();
    m_unload();
    QVERIFY(!dataModule());
    QVERIFY(topLevels(QStringLiteral("FrmNmPrdef")).isEmpty());
    QCOMPARE(err.text(), QString());
}

void TestModule::loadCreatesTheObjects()
{
    // The filter splits at blanks outside quotes, giving alpha and the quoted condition without
    // its quotes. The condition is also what ends up in gStParHpv.
    const quint32 handle = load(QStringLiteral("alpha \"AND COD_EMPL > 0\""));
    QVERIFY(handle);
    // The handle is a window identifier, which can be turned back into a widget because module and
    // test share one Qt in one process.
    QWidget *window = QWidget::find(WId(handle));
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("FrmNmPrdef"));
    QVERIFY(window->isWindow());
    // The load only creates the window; showing it is left to the host.
    QVERIFY(!window->isVisible());
    QCOMPARE(topLevels(QStringLiteral("Captura")).size(), 1);
    QVERIFY(dataModule());
    for (const char *label : {"LblNroRegistros", "lblRegPA"}) {
        auto *l = window->findChild<QLabel *>(QString::fromLatin1(label));
        QVERIFY2(l, label);
        // The company change has already counted the first header's details.
        QVERIFY2(l->text().startsWith(QStringLiteral("Nro. Registros: ")), qPrintable(l->text()));
    }

    // The module publishes its session as a property of the application object, so it can be read
    // without any access to the module's own variables.
    const QVariantMap session = qApp->property(CNM_SESSION_PROPERTY).toMap();
    QCOMPARE(session.value(QStringLiteral("gSlParams")).toStringList(),
             QStringList({QStringLiteral("alpha"), QStringLiteral("AND COD_EMPL > 0")}));
    QCOMPARE(session.value(QStringLiteral("gStParHpv")).toString(), QStringLiteral("AND COD_EMPL > 0"));
    m_unload();
}

void TestModule::plainLoadTakesBstrs()
{
    const SConnectionParams p = m_db.params();
    const auto bstr = [](const QString &s) {
        return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(s.utf16()), unsigned(s.size()));
    };
    QList<BSTR> args{bstr(p.protocol),
                     bstr(p.alias),
                     bstr(p.server),
                     bstr(m_user),
                     bstr(p.password),
                     bstr(QStringLiteral("1")),
                     bstr(QStringLiteral("\"and COD_EMPL = 1\"")),
                     bstr(QStringLiteral("9;d"))};
    const auto loadPlain = entry<decltype(&ZOpLoadDll)>("ZOpLoadDll");
    const quint32 handle = loadPlain(0, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
    // The host owns the strings and frees them before the checks, so the session values read below
    // cannot rest on the host's buffers.
    for (BSTR b : args)
        SysFreeString(b);
    QVERIFY(handle);
    QVERIFY(QWidget::find(WId(handle)));
    const QVariantMap session = qApp->property(CNM_SESSION_PROPERTY).toMap();
    QCOMPARE(session.value(QStringLiteral("gStParHpv")).toString(), QStringLiteral("and COD_EMPL = 1"));
    // From "9;d", the part before the semicolon is the client's version.
    QCOMPARE(session.value(QStringLiteral("gStVersionCliente")).toString(), QStringLiteral("9"));
    m_unload();
}

void TestModule::nullTextsReadAsEmpty()
{
    const SConnectionParams p = m_db.params();
    // The server is passed as null only where the database has none; otherwise the connection
    // needs it.
    const quint32 handle = m_loadW(0, u16(p.protocol), u16(p.alias), p.server.isEmpty() ? nullptr : u16(p.server),
                                   u16(m_user), nullptr, u16(QStringLiteral("1")), nullptr, nullptr);
    QVERIFY(handle);
    const QVariantMap session = qApp->property(CNM_SESSION_PROPERTY).toMap();
    for (const char *key : {"gStParPas", "gStParHpv", "gStVersionCliente", "gStFechaCliente"})
        QCOMPARE(session.value(QString::fromLatin1(key)).toString(), QString());
    m_unload();
}

// The module's copies of the password, the session's and the connection's,
// are overwritten by the time the unload returns; only the host's own
// buffer, which the test wipes itself, held it before.
void TestModule::unloadLeavesNoCopyOfThePassword()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer maps terabytes of shadow and heap: too much to search");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("the address sanitizer maps terabytes of shadow and heap: too much to search");
#endif
#endif
    const auto masked = maskedSecret();
    // One unit longer than the secret and filled with zeros, so the text is terminated.
    std::array<char16_t, kSecretLength + 1> password{};
    for (size_t i = 0; i < kSecretLength; ++i)
        password[i] = masked[i] ^ kMask;
    const SConnectionParams p = m_db.params();
    const quint32 handle = m_loadW(0, u16(p.protocol), u16(p.alias), u16(p.server), u16(m_user), password.data(),
                                   u16(QStringLiteral("1")), nullptr, nullptr);
    // Wiped before any check can return, so that copies found from here on are not the test's own
    // buffer.
    std::fill(password.begin(), password.end(), u'\0');
    QVERIFY(handle);
    // the window is up and has spoken to the server with the password
    QVERIFY(QWidget::find(WId(handle)));
    // Proves that the search does find the password while the module holds it; otherwise the zero
    // after the unload would mean nothing.
    QVERIFY(secretCopiesInMemory(masked) > 0);
    m_unload();
    // No event loop runs here, so objects waiting for deleteLater() would stay, along with any
    // copy they hold.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(secretCopiesInMemory(masked), 0);
}

void TestModule::sizing()
{
    QWidget *window = QWidget::find(WId(load()));
    QVERIFY(window);

    m_size(640, 480);
    const QSize small = window->size();
    m_size(800, 600);
    const QSize large = window->size();
    QVERIFY(small != large);
    QCOMPARE(large.width(), 800);

    // Back to the smaller size first, so the wide call has something to change and cannot pass by
    // doing nothing.
    m_size(640, 480);
    m_sizeW(u"800", u"600");
    QCOMPARE(window->size(), large);

    m_height(500);
    QCOMPARE(window->width(), large.width());
    QVERIFY(window->height() != large.height());
    // Restores the size that the loop below compares against.
    m_size(800, 600);

    // Not integers: the conversion error is shown and nothing is resized,
    // not even when only the second text is wrong.
    for (const auto &[w, h] :
         {std::pair<const char16_t *, const char16_t *>{u"abc", u"600"}, {u"640", u"6OO"}, {nullptr, u"480"}}) {
        StderrCapture err;
        m_sizeW(w, h);
        const QString shown = err.text();
        // In the second case 640 is valid and differs from the present 800, so a width applied
        // before the height was converted would show here.
        QCOMPARE(window->size(), large);
        QVERIFY2(shown.contains(QStringLiteral("is not a valid integer value")), qPrintable(shown));
        if (w && std::u16string_view(w) == u"abc")
            QVERIFY2(shown.contains(QStringLiteral("'abc' is not a valid integer value")), qPrintable(shown));
    }
    m_unload();
}

void TestModule::unloadOrder()
{
    QWidget *window = QWidget::find(WId(load()));
    QVERIFY(window);
    const QList<QWidget *> dialogs = topLevels(QStringLiteral("Captura"));
    QCOMPARE(dialogs.size(), 1);

    Teardown t;
    // Set before the unload so that the close can be recorded together with whether the data
    // module was still there.
    t.dataModule = dataModule();
    t.watch(dialogs.first());
    t.watch(window);
    t.watch(t.dataModule);
    // Only the main window is watched for its close; for the dialog and the data module the
    // destruction alone is recorded.
    window->installEventFilter(&t);

    m_unload();
    // Deleted before the call returned: no deferred deletion.
    QCOMPARE(t.events,
             QStringList({QStringLiteral("Captura destroyed"), QStringLiteral("FrmNmPrdef closed, data module alive"),
                          QStringLiteral("FrmNmPrdef destroyed"), QStringLiteral("DtmNmPrdef destroyed")}));

    // The references are gone: these reach nothing.
    m_size(800, 600);
    m_sizeW(u"800", u"600");
    m_height(300);
    m_unload();
}

void TestModule::secondLoadCreatesASecondSet()
{
    // Guarded pointers turn null on deletion, so the checks after the unload can ask which objects
    // are left without touching freed memory.
    QPointer<QWidget> first = QWidget::find(WId(load()));
    QPointer<QObject> firstModule = dataModule();
    QVERIFY(first && firstModule);
    QPointer<QWidget> firstDialog = topLevels(QStringLiteral("Captura")).value(0);

    QPointer<QWidget> second = QWidget::find(WId(load()));
    QVERIFY(second && second != first);
    QCOMPARE(topLevels(QStringLiteral("FrmNmPrdef")).size(), 2);
    QCOMPARE(topLevels(QStringLiteral("Captura")).size(), 2);
    QCOMPARE(qApp->findChildren<QObject *>(QStringLiteral("DtmNmPrdef"), Qt::FindDirectChildrenOnly).size(), 2);

    const QSize firstSize = first->size();
    // Sizes the second window from the first one's measures: the second must take them on and the
    // first stay as it was, since calls reach the latest load only.
    m_size(first->width() + 37, first->height() + 23);
    QCOMPARE(second->width(), firstSize.width() + 37);
    QCOMPARE(first->size(), firstSize);

    m_unload();
    // One unload removes the latest set and does not fall back to the earlier one.
    QVERIFY(!second);
    QVERIFY(first && firstModule && firstDialog);
    // The earlier set is the host's to dispose of now.
    delete firstDialog.data();
    // Follows the order of the module's own unload: the dialog, the window closed and then
    // deleted, and the data module last.
    first->close();
    delete first.data();
    delete firstModule.data();
}

void TestModule::failedLoadLeavesObjectsForUnload()
{
    StderrCapture err;
    const quint32 handle = load(QString(), QStringLiteral("nosuchprotocol"));
    const QString shown = err.text();
    // A handle of 0 does not mean that nothing was created: the data module and a window exist, so
    // the unload is still due after a failed load.
    QCOMPARE(handle, 0u);
    QVERIFY2(!shown.trimmed().isEmpty(), "the error is shown");
    QVERIFY(dataModule());
    QCOMPARE(topLevels(QStringLiteral("FrmNmPrdef")).size(), 1);

    m_unload();
    QVERIFY(!dataModule());
    QVERIFY(topLevels(QStringLiteral("FrmNmPrdef")).isEmpty());
}

CNM_TEST_MAIN(TestModule)
#include "tst_module.moc"
