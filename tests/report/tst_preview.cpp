// The preview window, with its dialogs answered by the test.
#include "pdftext.h"
#include "preparedreport.h"
#include "projectionfixture.h"
#include "reportdialogs.h"
#include "reportengine.h"
#include "reportpreview.h"
#include "reportprogress.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPrinter>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

class FakeDialogs : public IReportDialogs
{
public:
    QString openFileName(QWidget *, const QString &, const QString &) override
    {
        calls << u"open"_s;
        return openAnswer;
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        calls << u"save"_s;
        return saveAnswer;
    }
    // Accepts when printTo holds a path and cancels when it is empty. On acceptance the caller's
    // printer is switched to PDF output in that file, so the print test needs no real device and
    // leaves something to inspect.
    bool printDialog(QWidget *, QPrinter &printer) override
    {
        calls << u"print"_s;
        if (!printTo.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printTo);
        }
        return !printTo.isEmpty();
    }
    bool pageSetupDialog(QWidget *, QPrinter &) override
    {
        calls << u"pageSetup"_s;
        return true;
    }
    // The answer is written to the caller's text even when it is empty; the return value is what
    // tells a search from a cancelled dialog.
    bool findText(QWidget *, QString &text) override
    {
        calls << u"find"_s;
        text = findAnswer;
        return !findAnswer.isEmpty();
    }
    // Messages go to their own lists and not to calls, so a test can compare calls exactly whether
    // or not a message was shown.
    void information(QWidget *, const QString &message) override { infos << message; }
    void error(QWidget *, const QString &message) override { errors << message; }

    // Dialogs in the order they were asked for, cancelled ones included. Comparing the whole list
    // also proves that no further dialog appeared.
    QStringList calls;
    // Empty by default, which stands for a cancelled dialog: the file names are returned as they
    // are, while printTo and findAnswer also decide the returned bool.
    QString openAnswer, saveAnswer, printTo, findAnswer;
    QStringList infos, errors;
};

// Prepares the report from the projection template and three headers. The fixture and the engine
// are local and gone on return, so the result has to stand without them.
std::unique_ptr<PreparedReport> projectionReport()
{
    ProjectionFixture fx;
    const QStringList surnames = {u"PEREZ"_s, u"LOPEZ"_s, u"RUIZ"_s};
    for (int i = 0; i < surnames.size(); ++i) {
        ProjectionFixture::Header h{double(1000 + i),
                                    u"C%1"_s.arg(i),
                                    surnames[i],
                                    u"ANA"_s,
                                    u"R1"_s,
                                    u"FIN"_s,
                                    QDateTime(QDate(2024, 3, 25), QTime(0, 0)),
                                    {},
                                    {}};
        // The first two headers get 2 novelties and fit a page each; the third gets 40 and runs
        // over onto a second page. That makes the 4 pages, with indexes 2 and 3 both belonging to
        // RUIZ, on which the navigation, outline and search tests rely.
        for (int n = 0; n < (i == 2 ? 40 : 2); ++n)
            h.novelties << ProjectionFixture::novelty(n);
        fx.addHeader(h);
    }
    ReportEngine engine(ReportTemplate::load(u":/report/frxEstandar.json"_s));
    fx.bind(engine);
    return engine.prepare();
}

// Looks the action up by object name, so renaming one in the window breaks these tests. The result
// is null when no such action exists, which toolbar() checks before it reads the state.
QAction *action(QWidget &w, const QString &name)
{
    return w.findChild<QAction *>(name);
}

// Finds the box among the application's top-level windows. Qt lists hidden ones there too, so a
// null result means the box is gone and not merely closed.
QProgressDialog *progressBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QProgressDialog *>(w))
            return box;
    }
    return nullptr;
}

// Keeps one list per page, so a comparison also fails when a text has moved to another page.
QList<QStringList> textsOf(const PreparedReport &r)
{
    QList<QStringList> out;
    for (const ReportPage &p : r.pages)
        out << p.texts();
    return out;
}

}  // namespace

class TstPreview : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dialogs = FakeDialogs();
        m_preview = std::make_unique<ReportPreview>(projectionReport(), &m_dialogs);
        // A failure here keeps the test itself from running, so the tests can count on page
        // indexes 0 to 3.
        QCOMPARE(m_preview->pageCount(), 4);
    }
    void cleanup() { m_preview.reset(); }

    void toolbar()
    {
        const QStringList enabled = {u"actPrint"_s,       u"actOpen"_s,      u"actSave"_s,    u"actExport"_s,
                                     u"actQuickExport"_s, u"actZoomIn"_s,    u"actZoomOut"_s, u"actFind"_s,
                                     u"actOutline"_s,     u"actPageSetup"_s, u"actFirst"_s,   u"actPrior"_s,
                                     u"actNext"_s,        u"actLast"_s};
        for (const QString &name : enabled) {
            QAction *a = action(*m_preview, name);
            QVERIFY2(a && a->isEnabled() && a->isVisible(), qPrintable(name));
        }
        // Shown, but the prepared pages cannot be edited.
        for (const QString &name : {u"actTools"_s, u"actEdit"_s}) {
            QAction *a = action(*m_preview, name);
            QVERIFY2(a && a->isVisible() && !a->isEnabled(), qPrintable(name));
        }
        QCOMPARE(m_preview->zoomPercent(), 100);
        QCOMPARE(m_preview->findChild<QComboBox *>(u"zoomBox"_s)->currentText(), u"100 %"_s);
        QCOMPARE(m_preview->currentPage(), 0);
    }

    void zoomScalesThePage()
    {
        QWidget *view = m_preview->findChild<QWidget *>(u"pageView"_s);
        const int at100 = view->width();
        action(*m_preview, u"actZoomIn"_s)->trigger();
        QCOMPARE(m_preview->zoomPercent(), 125);
        m_preview->setZoomPercent(200);
        // The view is 24 pixels wider than the scaled page, and that part does not grow with the
        // zoom. A view of 824 at 100 % holds a page of 800, so 200 % should give 1600 + 24. Two
        // pixels are allowed for rounding.
        QVERIFY(qAbs((view->width() - 24) - 2 * (at100 - 24)) <= 2);
        action(*m_preview, u"actZoomOut"_s)->trigger();
        // Zooming out of 200 gives 150, while zooming in from 100 gave 125: the steps are neither
        // a fixed amount nor a fixed factor.
        QCOMPARE(m_preview->zoomPercent(), 150);
    }

    // Pages count from zero here, so the last of the four is 3. Stepping past either end leaves
    // the page where it is.
    void navigation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("page");
        QTest::newRow("next") << QStringList{u"actNext"_s} << 1;
        QTest::newRow("last") << QStringList{u"actLast"_s} << 3;
        QTest::newRow("not past the last") << QStringList{u"actLast"_s, u"actNext"_s} << 3;
        QTest::newRow("prior") << QStringList{u"actLast"_s, u"actPrior"_s} << 2;
        QTest::newRow("not before the first") << QStringList{u"actPrior"_s} << 0;
        QTest::newRow("first") << QStringList{u"actNext"_s, u"actNext"_s, u"actFirst"_s} << 0;
    }
    void navigation()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, page);
        for (const QString &s : steps)
            action(*m_preview, s)->trigger();
        QCOMPARE(m_preview->currentPage(), page);
        // The box shows the page to the user counted from one, so it must always be one ahead of
        // currentPage().
        QCOMPARE(m_preview->findChild<QSpinBox *>(u"pageBox"_s)->value(), page + 1);
    }

    void pageBoxMoves()
    {
        // The opposite direction: typing 3 in the box selects page index 2.
        m_preview->findChild<QSpinBox *>(u"pageBox"_s)->setValue(3);
        QCOMPARE(m_preview->currentPage(), 2);
    }

    void outlineJumpsToHeaders()
    {
        action(*m_preview, u"actOutline"_s)->trigger();
        auto *tree = m_preview->findChild<QTreeWidget *>(u"outlineTree"_s);
        // One entry per header, not per page: three entries for four pages.
        QCOMPARE(tree->topLevelItemCount(), 3);
        QVERIFY(tree->topLevelItem(2)->text(0).contains(u"RUIZ ANA"_s));
        // Emitting the signal stands in for the user's double click or Enter. The jumps go forward
        // to 2 and then back to 1, so neither can pass by staying where it was.
        emit tree->itemActivated(tree->topLevelItem(2), 0);
        QCOMPARE(m_preview->currentPage(), 2);
        emit tree->itemActivated(tree->topLevelItem(1), 0);
        QCOMPARE(m_preview->currentPage(), 1);
    }

    void findText()
    {
        // Lower case on purpose: the report prints LOPEZ, so the search must ignore case. The
        // match is on the second header's page.
        m_dialogs.findAnswer = u"lopez"_s;
        action(*m_preview, u"actFind"_s)->trigger();
        QCOMPARE(m_preview->currentPage(), 1);
        QVERIFY(m_dialogs.infos.isEmpty());
        // The next match of a text repeated on later pages.
        QVERIFY(m_preview->findNext(u"CONCEPTO 139"_s));
        QCOMPARE(m_preview->currentPage(), 3);
        // The search goes on from the last match and does not wrap round, so asking again for the
        // same text finds nothing.
        QVERIFY(!m_preview->findNext(u"CONCEPTO 139"_s));
        m_dialogs.findAnswer = u"no existe"_s;
        action(*m_preview, u"actFind"_s)->trigger();
        // Exactly one message, from the action: the failed findNext() above returned false without
        // showing any.
        QCOMPARE(m_dialogs.infos.size(), 1);
        QVERIFY(m_dialogs.infos[0].contains(u"no existe"_s));
    }

    void saveAndOpen()
    {
        QTemporaryDir dir;
        // The name is given without an extension; the window is expected to add .cnmrep, as the
        // path checked below shows.
        m_dialogs.saveAnswer = dir.filePath(u"guardado"_s);
        action(*m_preview, u"actSave"_s)->trigger();
        QVERIFY(m_dialogs.errors.isEmpty());
        const QString file = dir.filePath(u"guardado.cnmrep"_s);
        QVERIFY(QFile::exists(file));

        FakeDialogs other;
        other.openAnswer = file;
        ReportPreview reopened(nullptr, &other);
        QCOMPARE(reopened.pageCount(), 0);
        action(reopened, u"actOpen"_s)->trigger();
        QVERIFY(other.errors.isEmpty());
        const PreparedReport &a = m_preview->report();
        const PreparedReport &b = reopened.report();
        QCOMPARE(reopened.pageCount(), 4);
        QCOMPARE(textsOf(b), textsOf(a));
        QCOMPARE(b.outline.size(), a.outline.size());
        QCOMPARE(b.title, a.title);
        int images = 0;
        for (size_t p = 0; p < a.pages.size(); ++p) {
            // Checked before the items are compared by index, so the inner loop cannot read past
            // the end of the reopened page.
            QCOMPARE(b.pages[p].items.size(), a.pages[p].items.size());
            for (size_t i = 0; i < a.pages[p].items.size(); ++i) {
                if (const auto *ia = std::get_if<PageImage>(&a.pages[p].items[i])) {
                    const auto *ib = std::get_if<PageImage>(&b.pages[p].items[i]);
                    QVERIFY(ib);
                    QCOMPARE(ib->rect, ia->rect);
                    // Both sides are brought to one pixel format first, since an image may come
                    // back from the file in another format with the same pixels.
                    QCOMPARE(ib->image.convertToFormat(QImage::Format_RGB32),
                             ia->image.convertToFormat(QImage::Format_RGB32));
                    ++images;
                }
            }
        }
        QCOMPARE(images, 4);  // the logo on every page
    }

    void openRefusesOtherFiles()
    {
        QTemporaryDir dir;
        // The name has the right extension, so the refusal must come from the content.
        const QString file = dir.filePath(u"otro.cnmrep"_s);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no es un reporte");
        f.close();
        m_dialogs.openAnswer = file;
        action(*m_preview, u"actOpen"_s)->trigger();
        QCOMPARE(m_dialogs.errors.size(), 1);
        // A failed open leaves the report that was already showing.
        QCOMPARE(m_preview->pageCount(), 4);
    }

    void exportAndQuickExport()
    {
        if (!PdfText::available())
            QSKIP("poppler's pdftotext is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"exportado.pdf"_s);
        m_dialogs.saveAnswer = pdf;
        action(*m_preview, u"actExport"_s)->trigger();
        QCOMPARE(m_dialogs.calls, QStringList{u"save"_s});
        QVERIFY(m_dialogs.errors.isEmpty());
        QStringList pages = PdfText::pages(pdf);
        QCOMPARE(pages.size(), 4);
        QVERIFY(pages[0].contains(u"Maestro Proyección Definitiva"_s));

        // Quick export writes the same file again without asking.
        QVERIFY(QFile::remove(pdf));
        action(*m_preview, u"actQuickExport"_s)->trigger();
        QCOMPARE(m_dialogs.calls, QStringList{u"save"_s});
        QCOMPARE(PdfText::pages(pdf), pages);
    }

    void cancelledExportWritesNothing()
    {
        m_dialogs.saveAnswer.clear();
        action(*m_preview, u"actExport"_s)->trigger();
        QCOMPARE(m_dialogs.calls, QStringList{u"save"_s});
        // A cancelled export must not leave a name behind, since quick export reuses the last one
        // without asking.
        QVERIFY(m_preview->exportFileName().isEmpty());
    }

    void print_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("printed") << true;
        QTest::newRow("dialog cancelled") << false;
    }
    void print()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"impreso.pdf"_s);
        m_dialogs.printTo = accept ? pdf : QString();
        action(*m_preview, u"actPrint"_s)->trigger();
        QCOMPARE(m_dialogs.calls, QStringList{u"print"_s});
        // Covers both rows: the file must exist after an accepted dialog and must not after a
        // cancelled one. Only the page count below needs poppler.
        QCOMPARE(QFile::exists(pdf), accept);
        if (accept && PdfText::available())
            QCOMPARE(PdfText::info(pdf, u"Pages"_s), u"4"_s);
    }

    void pageSetupThroughTheDialogs()
    {
        action(*m_preview, u"actPageSetup"_s)->trigger();
        QCOMPARE(m_dialogs.calls, QStringList{u"pageSetup"_s});
    }

    void progressBoxCancels()
    {
        QtReportProgress progress(nullptr, 0);
        progress.started(3);
        QProgressDialog *box = progressBox();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(box->maximum(), 3);
        QVERIFY(progress.progressed(1, 3));
        QCOMPARE(box->value(), 1);
        QVERIFY(box->labelText().contains(u"1 de 3"_s));
        box->cancel();
        // Cancelling does not stop the work by itself: progressed() returns false from then on,
        // and its caller has to stop. Before the cancel it returned true.
        QVERIFY(!progress.progressed(2, 3));
        progress.finished();
        // finished() must remove the box altogether, so the pointer held above is not to be used
        // after it.
        QVERIFY(!progressBox());
    }

private:
    // Declared before the window so that it is destroyed after it; the window holds a pointer to
    // it.
    FakeDialogs m_dialogs;
    std::unique_ptr<ReportPreview> m_preview;
};

CNM_TEST_MAIN(TstPreview)
#include "tst_preview.moc"
