#pragma once

#include "nmprdefexportlists.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class SReadSnapshot;
class TFrmNmPrdef;

// The window's exports to a spreadsheet (.xlsx) or comma-separated values
// (.csv): its menu "Exportar" in the window's menu bar, and a call by name
// for batch runs. A child of the window, named "NmPrdefExport".
//
// From the menu, the clerk picks the file in a save dialog; a long export
// shows an application-modal progress box whose cancel stops it. A
// finished export tells how many rows it wrote; a cancelled or failed one
// says so and leaves no file (an older file of the name stays as it was).
class TNmPrdefExport : public QObject
{
    Q_OBJECT

public:
    explicit TNmPrdefExport(TFrmNmPrdef *window);
    ~TNmPrdefExport() override;

    // Which lists an export holds.
    enum Lists { Company, Headers, Novelties, Periods, CurrentNovelties, CurrentPeriods };

    // The menu's items, each asking for a file and writing it.
    void ExportFromMenu(Lists lists);

    // For batch runs (zhost --export): writes the company's lists to the
    // file, with no dialog and no progress box. list is "headers",
    // "novelties" or "periods" for one list, empty for the three (a
    // workbook only). Returns the error's message, empty when the file is
    // written. Called by name through Qt's meta-object system, so a host
    // needs nothing beyond the module's entry points.
    Q_INVOKABLE QString Export(const QString &fileName, const QString &list);

    // How long an export from the menu runs before its progress box shows.
    int ProgressDelay() const { return m_progressDelay; }
    void SetProgressDelay(int ms) { m_progressDelay = ms; }

signals:
    // Rows written so far by the export under way.
    void rowsExported(qint64 rows);

private:
    std::vector<ExportList> listsOf(Lists lists);
    SReadSnapshot readSnapshot() const;
    // Empty when the header list is open; otherwise why the company's lists
    // cannot be exported.
    QString listClosedReason() const;
    QString askFileName(Lists lists);
    void addItem(QMenu *menu, const QString &name, const QString &text, Lists lists);

    TFrmNmPrdef *m_window;
    TNmPrdefExportLists *m_lists;
    int m_progressDelay = 500;
};
