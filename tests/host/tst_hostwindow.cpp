// zhost's window opens within the screen in the module's proportions, and
// never gets smaller than what the module's window needs.
#include "hostwindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

// FitWithin() is checked from a table of sizes, then a real window is built around a module and
// squeezed. The second test compares the central widget with the module's own minimum and with the
// size passed to the callback.
class TstHostWindow : public QObject
{
    Q_OBJECT

private slots:
    void fitWithin_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("fits as it is") << QSize(804, 593) << QSize(1920, 1040) << QSize(300, 200) << QSize(804, 593);
        // The height is the tighter side: 728 / 1186 is about 0.614, and 1608 times that gives
        // 987.
        QTest::newRow("200 % on a laptop")
            << QSize(1608, 1186) << QSize(1366, 728) << QSize(300, 200) << QSize(987, 728);
        QTest::newRow("too wide") << QSize(2000, 500) << QSize(1000, 1000) << QSize(0, 0) << QSize(1000, 250);
        // Scaling to the room would give about 400 by 295; the minimum wins, even though the
        // window then exceeds the room.
        QTest::newRow("never below the minimum")
            << QSize(1608, 1186) << QSize(400, 300) << QSize(500, 350) << QSize(500, 350);
        // A default QSize is invalid, meaning no room is known, so the wanted size is kept.
        QTest::newRow("no screen") << QSize(1608, 1186) << QSize() << QSize(0, 0) << QSize(1608, 1186);
    }
    void fitWithin()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, room);
        QFETCH(QSize, minimum);
        QFETCH(QSize, fitted);
        QCOMPARE(HostWindow::FitWithin(wanted, room, minimum), fitted);
    }

    void opensWithinTheScreenAndKeepsTheModulesMinimum()
    {
        // A module window drawn for 200 %, with a row of buttons that must not
        // overlap when the window is made small.
        auto *module = new QWidget;
        module->resize(1608, 1186);
        auto *row = new QHBoxLayout(module);
        for (int i = 0; i < 5; ++i)
            row->addWidget(new QPushButton(u"Botón %1"_s.arg(i)));
        QSize forwarded;
        HostWindow host(module, [&](int w, int h) { forwarded = QSize(w, h); });
        const QSize room = host.screen()->availableGeometry().size();
        QVERIFY2(
            host.width() <= room.width() && host.height() <= room.height(),
            qPrintable(u"%1x%2 in %3x%4"_s.arg(host.width()).arg(host.height()).arg(room.width()).arg(room.height())));
        host.show();
        host.resize(10, 10);
        // Delivers the pending layout and resize events, without which the sizes below could be
        // stale.
        QApplication::processEvents();
        QVERIFY(host.centralWidget()->width() >= module->minimumSizeHint().width());
        QVERIFY(host.centralWidget()->height() >= module->minimumSizeHint().height());
        QCOMPARE(forwarded, host.centralWidget()->size());
    }
};

QTEST_MAIN(TstHostWindow)
#include "tst_hostwindow.moc"
