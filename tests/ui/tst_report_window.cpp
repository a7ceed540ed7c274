// The window's report controls on the demo database of each engine: preview,
// printer set-up and direct print, the progress box's cancel and a refusal
// while the report is built. Dialogs are answered through the dialog
// service; the printer is a PDF printer.
#include "testsupport.h"
#include "windowfixture.h"

#include "DNmPrdef.h"
#include "DNmPrdefReport.h"
#include "UNmPrdef.h"
#include "UNmPrdefReport.h"
#include "pdftext.h"
#include "session.h"

#include "db/sclientdataset.h"
#include "ui/dialogs.h"
#include "reportpreview.h"
#include "session/globals.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

class TstReportWindow : public QObject
{
    Q_OBJECT

    TestDatabase m_db;
    QTemporaryDir m_dir;
    QString m_user;
    int m_headers = 0;
    WindowFixture::ModuleWindow m_ui;
    QList<Dialogs::Message> m_messages;
    QStringList m_asked;  // class names of the dialogs run, in order
    bool m_acceptPrintDialog = true;
    QString m_printed;   // where the PDF printer writes
    QString m_exported;  // what the preview's export is told
    QString m_proposed;  // what the last file dialog proposed
    QString m_folder;    // what the folder dialog is told

    void open()
    {
        m_ui.create(WindowFixture::session(m_db.params(), m_user, u"1"_s));
        QVERIFY(m_ui.show());
        QVERIFY(hdr()->Active());
    }
    void close() { m_ui.close(); }

    SClientDataSet *hdr() const { return m_ui.dtm->QryNmPrdef(); }
    ReportPreview *shown() const { return m_ui.window->findChild<TNmPrdefReport *>()->PreviewWindow(); }
    int pages(const QString &pdf) const { return PdfText::info(pdf, u"Pages"_s).toInt(); }

    // The control, pressed as the clerk presses it.
    void press(const QString &control)
    {
        if (auto *button = m_ui.window->findChild<QToolButton *>(control))
            button->click();
        else if (auto *item = m_ui.window->findChild<QAction *>(control))
            item->trigger();
        else
            QFAIL(qPrintable(u"no control "_s + control));
    }

    void triggerInPreview(const char *action)
    {
        QAction *a = shown()->findChild<QAction *>(QString::fromLatin1(action));
        QVERIFY(a && a->isEnabled());
        a->trigger();
    }

    // The header the clerk stands on, with the detail lists shown for it.
    void standOn(int row)
    {
        hdr()->MoveTo(row);
        QCOMPARE(hdr()->CurrentIndex(), row);
    }
    void checkDetailsBelongTo(int row)
    {
        const double empl = hdr()->RowValue(row, m_ui.dtm->QryNmPrdefCOD_EMPL).toDouble();
        const QString cont = hdr()->RowValue(row, m_ui.dtm->QryNmPrdefNRO_CONT).toString();
        const int novelties = m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRNOV WHERE COD_EMPR = 1 AND COD_EMPL = :L "
                                              "AND NRO_CONT = :C"_s,
                                              {{u"L"_s, empl}, {u"C"_s, cont}})
                                  .toInt();
        QCOMPARE(m_ui.dtm->QryNmPrnov()->RecordCount(), novelties);
        for (int r = 0; r < novelties; ++r)
            QCOMPARE(m_ui.dtm->QryNmPrnov()->RowValue(r, m_ui.dtm->QryNmPrnovCOD_EMPL).toDouble(), empl);
        QCOMPARE(m_ui.window->findChild<QLabel *>(u"LblNroRegistros"_s)->text(),
                 u"Nro. Registros: %1"_s.arg(novelties));
    }

    // A novelty whose concept does not exist, under the second header.
    QVariantMap addRefusedNovelty()
    {
        const QVariantMap key{{u"L"_s, hdr()->RowValue(1, m_ui.dtm->QryNmPrdefCOD_EMPL)},
                              {u"C"_s, hdr()->RowValue(1, m_ui.dtm->QryNmPrdefNRO_CONT)},
                              {u"F"_s, QDate(2024, 5, 1).startOfDay()}};
        m_db.exec(u"INSERT INTO NM_PRNOV (COD_EMPR, RMT_NOVE, COD_EMPL, NRO_CONT, COD_CONC, SEC_CONC, FEC_PAGO, "
                  "TIP_NOVE, CAN_NOVE, VAL_CUOT, NUM_CUOT, VAL_TOTA, SAL_NOVE, ABR_APLI, EST_NOVE, ACT_USUA, "
                  "ACT_HORA, ACT_ESTA) VALUES (1, 0, :L, :C, 9999, 1, :F, 'V', 1, 1, 1, 1, 1, 'US', 'D', 'ADMIN', "
                  ":F, 'A')"_s,
                  key);
        return key;
    }
    void removeRefusedNovelty(const QVariantMap &key)
    {
        m_db.exec(u"DELETE FROM NM_PRNOV WHERE COD_EMPR = 1 AND COD_EMPL = :L AND NRO_CONT = :C AND COD_CONC = 9999"_s,
                  key);
    }

private slots:
    void initTestCase()
    {
        if (!PdfText::available())
            QSKIP("poppler's pdftotext, pdfinfo and pdfimages are not installed");
        QVERIFY(m_dir.isValid());
        m_db.createSchema();
        m_db.fillDemo();
        m_user = CnmTest::demoClerk(m_db);
        m_headers = m_db.queryValue(u"SELECT COUNT(*) FROM NM_PRDEF WHERE COD_EMPR = 1"_s).toInt();
        QVERIFY(m_headers > 10);
        // The clerk's documents folder, as the desktop names it.
        QDir(m_dir.path()).mkpath(u"config"_s);
        QDir(m_dir.path()).mkpath(u"Documentos"_s);
        QFile dirs(m_dir.filePath(u"config/user-dirs.dirs"_s));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + m_dir.filePath(u"Documentos"_s).toUtf8() + "\"\n");
        dirs.close();
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(u"config"_s).toUtf8());
        m_printed = m_dir.filePath(u"printed.pdf"_s);
        m_exported = m_dir.filePath(u"exported.pdf"_s);
        m_folder = m_dir.filePath(u"por proyeccion"_s);
        WindowFixture::answerMessages(m_messages);
        Dialogs::SetDialogHandler([this](QDialog *d) -> int {
            m_asked << QString::fromLatin1(d->metaObject()->className());
            if (auto *print = qobject_cast<QPrintDialog *>(d)) {
                if (!m_acceptPrintDialog)
                    return QDialog::Rejected;
                print->printer()->setOutputFormat(QPrinter::PdfFormat);
                print->printer()->setOutputFileName(m_printed);
                return QDialog::Accepted;
            }
            if (auto *file = qobject_cast<QFileDialog *>(d)) {
                m_proposed = QDir(file->directory()).filePath(file->selectedFiles().value(0).section(u'/', -1));
                file->selectFile(file->fileMode() == QFileDialog::Directory ? m_folder : m_exported);
                return QDialog::Accepted;
            }
            return QDialog::Rejected;
        });
    }
    void cleanupTestCase()
    {
        Dialogs::SetAnswerer({});
        Dialogs::SetDialogHandler({});
    }
    void init()
    {
        m_messages.clear();
        m_asked.clear();
        m_acceptPrintDialog = true;
        QFile::remove(m_printed);
        QFile::remove(m_exported);
        QDir(m_folder).removeRecursively();
        open();
    }
    void cleanup() { close(); }

    // spbPreview and "Vista preliminar" build the report anew into the
    // preview, which replaces the one before; the list is left on its last
    // header. The preview's export writes the same pages to PDF.
    void preview_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("speed button") << u"spbPreview"_s;
        QTest::newRow("File menu") << u"Imprimir1"_s;
    }
    void preview()
    {
        QFETCH(QString, control);
        press(control);
        QVERIFY(m_messages.isEmpty());
        QPointer<ReportPreview> first = shown();
        QVERIFY(first && first->isVisible() && first->isWindow());
        QCOMPARE(first->pageCount(), m_headers);
        QCOMPARE(first->zoomPercent(), 100);
        QVERIFY(!first->findChild<QAction *>(u"actTools"_s)->isEnabled());
        QVERIFY(!first->findChild<QAction *>(u"actEdit"_s)->isEnabled());
        QCOMPARE(hdr()->CurrentIndex(), m_headers - 1);
        checkDetailsBelongTo(m_headers - 1);
        QVERIFY(!QFile::exists(m_printed));

        standOn(2);
        press(control);
        QVERIFY(first.isNull());
        QVERIFY(shown());
        QCOMPARE(shown()->pageCount(), m_headers);

        triggerInPreview("actExport");
        QCOMPARE(m_asked, QStringList{u"QFileDialog"_s});
        QCOMPARE(pages(m_exported), m_headers);
        QCOMPARE(PdfText::info(m_exported, u"Author"_s), reportEngineName());
        const QStringList text = PdfText::pages(m_exported);
        const QString company = m_db.queryValue(u"SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1"_s).toString();
        QVERIFY(text.first().contains(company.trimmed()));
        QVERIFY(text.first().contains(u"Zibral: ZNmPrdef"_s));
        QVERIFY(text.first().contains(u"Usuario: "_s + gStCodiUsua));
    }

    // The first export proposes a name that says what the file holds, in the
    // clerk's documents folder; Escape closes the preview.
    void exportProposesANameAndEscapeCloses()
    {
        press(u"spbPreview"_s);
        QPointer<ReportPreview> preview = shown();
        QVERIFY(preview);
        triggerInPreview("actExport");
        const QString company = m_db.queryValue(u"SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1"_s).toString();
        const QFileInfo proposed(m_proposed);
        QCOMPARE(QDir::cleanPath(proposed.absolutePath()), QDir::cleanPath(m_dir.filePath(u"Documentos"_s)));
        QCOMPARE(proposed.fileName(), u"Proyección definitiva %1 %2.pdf"_s.arg(
                                          company.trimmed(), QDate::currentDate().toString(Qt::ISODate)));

        preview->activateWindow();
        QApplication::setActiveWindow(preview);
        QVERIFY(QTest::qWaitForWindowActive(preview));
        QTest::keyClick(preview, Qt::Key_Escape);
        QTRY_VERIFY(preview.isNull() || !preview->isVisible());
    }

    // The printer chosen through "Preparar página" holds; spbReporte and
    // "Imprimir..." print on it without a dialog, and from then on the
    // preview's print asks for none either.
    void printerSetUpAndDirectPrint()
    {
        press(u"PrepararPgina1"_s);
        QCOMPARE(m_asked, QStringList{u"QPrintDialog"_s});
        QVERIFY(!QFile::exists(m_printed));
        QVERIFY(!shown());

        // Before any direct print, the preview's print asks first.
        press(u"spbPreview"_s);
        m_acceptPrintDialog = false;
        triggerInPreview("actPrint");
        QCOMPARE(m_asked.size(), 2);
        QVERIFY(!QFile::exists(m_printed));
        m_asked.clear();

        for (const QString &control : {u"spbReporte"_s, u"Imprimir3"_s}) {
            QFile::remove(m_printed);
            press(control);
            QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
            QCOMPARE(pages(m_printed), m_headers);
        }
        QCOMPARE(m_asked, QStringList());
        QVERIFY(!m_ui.dtm->frxEstandar()->ShowPrintDialog());
        QCOMPARE(hdr()->CurrentIndex(), m_headers - 1);

        QFile::remove(m_printed);
        triggerInPreview("actPrint");
        QCOMPARE(m_asked, QStringList());
        QCOMPARE(pages(m_printed), m_headers);
    }

    // Cancelling the progress box leaves no preview and no file, and the
    // list back on the clerk's header with that header's details.
    void cancel_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("preview") << u"spbPreview"_s;
        QTest::newRow("direct print") << u"spbReporte"_s;
    }
    void cancel()
    {
        QFETCH(QString, control);
        press(u"PrepararPgina1"_s);
        standOn(3);
        checkDetailsBelongTo(3);

        // The clerk presses cancel while the sixth header is being built.
        SClientDataSet *list = hdr();
        const TDataSetNotifyEvent rule = list->AfterScroll;
        int moves = 0;
        Qt::WindowModality modality = Qt::NonModal;
        list->AfterScroll = [&](SClientDataSet *ds) {
            rule(ds);
            if (++moves == 6) {
                auto *box = m_ui.window->findChild<QProgressDialog *>();
                QVERIFY(box);
                modality = box->windowModality();
                box->cancel();
            }
        };
        press(control);
        list->AfterScroll = rule;

        QVERIFY(moves >= 6);
        QCOMPARE(modality, Qt::ApplicationModal);
        QVERIFY(m_messages.isEmpty());
        QVERIFY(!shown());
        QVERIFY(!QFile::exists(m_printed));
        QCOMPARE(hdr()->CurrentIndex(), 3);
        checkDetailsBelongTo(3);
        QVERIFY(!m_ui.window->findChild<QProgressDialog *>());
    }

    QStringList folderEntries() const
    {
        return QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The File menu's report options start off; switched on, the preview
    // closes with the exceptions page and its export writes PDF/A-1b;
    // switched off again, the report is the one it always was.
    void menuOptions()
    {
        QAction *totals = m_ui.window->findChild<QAction *>(u"ImprimirTotales"_s);
        QAction *pdfA = m_ui.window->findChild<QAction *>(u"ExportarPdfA"_s);
        QVERIFY(totals && pdfA);
        QVERIFY(totals->isCheckable() && !totals->isChecked());
        QVERIFY(pdfA->isCheckable() && !pdfA->isChecked());
        QVERIFY(m_ui.window->findChild<QMenu *>(u"Archivo1"_s)->actions().contains(totals));

        totals->setChecked(true);
        pdfA->setChecked(true);
        press(u"spbPreview"_s);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.value(0).text));
        QCOMPARE(shown()->pageCount(), m_headers + 1);
        triggerInPreview("actExport");
        QFile exported(m_exported);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QVERIFY(exported.readAll().contains("<pdfaid:part>1</pdfaid:part>"));
        exported.close();
        QVERIFY(PdfText::pages(m_exported).last().contains(u"Excepciones del reporte"_s));

        totals->setChecked(false);
        pdfA->setChecked(false);
        QFile::remove(m_exported);
        press(u"spbPreview"_s);
        QCOMPARE(shown()->pageCount(), m_headers);
        triggerInPreview("actExport");
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QVERIFY(!exported.readAll().contains("pdfaid"));
    }

    // "PDF por proyección..." asks for a folder and writes one file per
    // header there, then says how many.
    void perHeaderFromTheMenu()
    {
        press(u"ExportarPorProyeccion"_s);
        QCOMPARE(m_asked, QStringList{u"QFileDialog"_s});
        QCOMPARE(folderEntries().size(), m_headers);
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].icon, Dialogs::Information);
        QVERIFY2(m_messages[0].text.startsWith(u"Se escribieron %1 archivos PDF en "_s.arg(m_headers)),
                 qPrintable(m_messages[0].text));
        for (const QString &name : folderEntries())
            QCOMPARE(pages(QDir(m_folder).filePath(name)), 1);
    }

    // Cancelled in the progress box, it leaves no file at all and the list
    // back on the clerk's header.
    void perHeaderCancelled()
    {
        standOn(3);
        SClientDataSet *list = hdr();
        const TDataSetNotifyEvent rule = list->AfterScroll;
        int moves = 0;
        list->AfterScroll = [&](SClientDataSet *ds) {
            rule(ds);
            if (++moves == 6) {
                auto *box = m_ui.window->findChild<QProgressDialog *>();
                QVERIFY(box);
                box->cancel();
            }
        };
        press(u"ExportarPorProyeccion"_s);
        list->AfterScroll = rule;
        QVERIFY(moves >= 6);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(folderEntries(), QStringList());
        QCOMPARE(hdr()->CurrentIndex(), 3);
        checkDetailsBelongTo(3);
    }

    // A rule that refuses while the report is built stops it with the
    // standard error box: no preview of it and nothing printed.
    void refusalStops_data()
    {
        QTest::addColumn<QString>("control");
        // A direct print leaves the preview of an earlier build alone.
        QTest::addColumn<bool>("previewKept");
        QTest::newRow("preview") << u"spbPreview"_s << false;
        QTest::newRow("direct print") << u"spbReporte"_s << true;
    }
    void refusalStops()
    {
        QFETCH(QString, control);
        QFETCH(bool, previewKept);
        press(u"PrepararPgina1"_s);
        press(u"spbPreview"_s);
        QVERIFY(shown());
        const QVariantMap key = addRefusedNovelty();
        press(control);
        removeRefusedNovelty(key);

        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0].text, u"Concepto No existe."_s);
        QCOMPARE(m_messages[0].icon, Dialogs::Error);
        QCOMPARE(shown() != nullptr, previewKept);
        QVERIFY(!QFile::exists(m_printed));
        QVERIFY(!m_ui.window->findChild<QProgressDialog *>());
    }
};

CNM_TEST_MAIN(TstReportWindow)
#include "tst_report_window.moc"
