// A process without a widget application: the module refuses to load
// rather than make an application object of its own.

#include "CNmPrdef.h"
#include "stderrcapture.h"

#include <QCoreApplication>
#include <QtTest>

#include <dlfcn.h>

class TestModuleWithoutApplication : public QObject
{
    Q_OBJECT

private slots:
    void refusesToLoad();
};

void TestModuleWithoutApplication::refusesToLoad()
{
    // Both symbols are looked up by name, so the header lends only its types: decltype makes the
    // calls below match the declared signatures.
    void *lib = dlopen(CNM_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    const auto load = reinterpret_cast<decltype(&ZOpLoadDllW)>(dlsym(lib, "ZOpLoadDllW"));
    const auto unload = reinterpret_cast<decltype(&ZOpUnLoadDll)>(dlsym(lib, "ZOpUnLoadDll"));
    QVERIFY(load && unload);

    // Capture has to start before the call, since the refusal is reported while the load runs.
    StderrCapture err;
    const quint32 handle = load(0, u"sqlite", u"unused.db", u"", u"ADMIN", u"", u"1", u"", u"1;2");
    const QString shown = err.text();

    QCOMPARE(handle, 0u);
    QVERIFY2(shown.contains(QStringLiteral("QApplication")), qPrintable(shown));
    // The guiless main supplies a QCoreApplication, so instance() is not null here, yet that is
    // not enough for the module to load.
    QVERIFY(!QCoreApplication::instance()->findChild<QObject *>(QStringLiteral("DtmNmPrdef")));
    unload();
    dlclose(lib);
}

QTEST_GUILESS_MAIN(TestModuleWithoutApplication)
#include "tst_module_noapp.moc"
