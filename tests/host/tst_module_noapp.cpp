// A process without a widget application: the module refuses to load
// rather than make an application object of its own.

#include "CNmPrdef.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QtTest>

#include <dlfcn.h>
#include <unistd.h>

class TestModuleWithoutApplication : public QObject
{
    Q_OBJECT

private slots:
    void refusesToLoad();
};

void TestModuleWithoutApplication::refusesToLoad()
{
    void *lib = dlopen(CNM_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(lib, dlerror());
    const auto load = reinterpret_cast<decltype(&ZOpLoadDllW)>(dlsym(lib, "ZOpLoadDllW"));
    const auto unload = reinterpret_cast<decltype(&ZOpUnLoadDll)>(dlsym(lib, "ZOpUnLoadDll"));
    QVERIFY(load && unload);

    QTemporaryFile err;
    QVERIFY(err.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(err.handle(), STDERR_FILENO);
    const quint32 handle = load(0, u"sqlite", u"unused.db", u"", u"ADMIN", u"", u"1", u"", u"1;2");
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    QCOMPARE(handle, 0u);
    err.seek(0);
    const QString shown = QString::fromLocal8Bit(err.readAll());
    QVERIFY2(shown.contains(QStringLiteral("QApplication")), qPrintable(shown));
    QVERIFY(!QCoreApplication::instance()->findChild<QObject *>(QStringLiteral("DtmNmPrdef")));
    unload();
    dlclose(lib);
}

QTEST_GUILESS_MAIN(TestModuleWithoutApplication)
#include "tst_module_noapp.moc"
