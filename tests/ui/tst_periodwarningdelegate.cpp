// The warning mark's delegate over a plain model: its tooltip is the
// reasons as written, other rows keep the column's own tooltip, and the
// column still edits as before through the delegate it wraps.
#include "testsupport.h"

#include "periodwarningdelegate.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;

class TstPeriodWarningDelegate : public QObject
{
    Q_OBJECT

    QStandardItemModel m_model{2, 1};
    QTableView m_view;
    QStyledItemDelegate *m_inner = nullptr;
    PeriodWarningDelegate *m_marks = nullptr;

    // The tooltip the cell shows; empty when it shows none.
    QString tooltip(int row)
    {
        const QModelIndex index = m_model.index(row, 0);
        const QRect cell = m_view.visualRect(index);
        QHelpEvent help(QEvent::ToolTip, cell.center(), m_view.viewport()->mapToGlobal(cell.center()));
        QStyleOptionViewItem option;
        option.rect = cell;
        option.widget = &m_view;
        return m_marks->helpEvent(&help, &m_view, option, index) ? QToolTip::text() : QString();
    }

private slots:
    void initTestCase()
    {
        m_model.setItem(0, 0, new QStandardItem(u"uno"_s));
        auto *second = new QStandardItem(u"dos"_s);
        second->setToolTip(u"propio"_s);
        m_model.setItem(1, 0, second);
        m_view.setModel(&m_model);
        m_inner = new QStyledItemDelegate(&m_view);
        m_view.setItemDelegate(m_inner);
        m_marks = new PeriodWarningDelegate(m_inner, &m_view);
        m_view.setItemDelegateForColumn(0, m_marks);
        m_view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_view));
    }

    void tooltipIsPlainText()
    {
        m_marks->SetReasons({{u"<b>Días</b> & más"_s, u"segunda"_s}});
        const QString tip = tooltip(0);
        QVERIFY2(tip.contains(u"&lt;b&gt;Días&lt;/b&gt; &amp; más<br>segunda"_s), qPrintable(tip));
        QVERIFY(!tip.contains(u"<b>"_s));
        // a row without reasons keeps the column's own tooltip
        QCOMPARE(m_marks->ReasonsOf(1), QStringList());
        QCOMPARE(tooltip(1), u"propio"_s);
        m_marks->SetReasons({});
        QCOMPARE(tooltip(0), QString());
    }

    void editsThroughTheWrappedDelegate()
    {
        m_marks->SetReasons({{u"aviso"_s}});
        const QModelIndex index = m_model.index(0, 0);
        m_view.setCurrentIndex(index);
        m_view.edit(index);
        auto *editor = m_view.viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), u"uno"_s);
        editor->setText(u"nuevo"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the delegate commits on a queued call
        QCOMPARE(m_model.data(index).toString(), u"nuevo"_s);
    }
};

CNM_TEST_MAIN(TstPeriodWarningDelegate)
#include "tst_periodwarningdelegate.moc"
