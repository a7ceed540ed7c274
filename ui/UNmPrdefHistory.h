#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

class QAction;
class QLabel;
class QTableWidget;
class SClientDataSet;
class TDtmNmPrdef;
class TFrmNmPrdef;

// The list of what was stored for one projection: its header, novelties
// and periods, newest change first, one row per change. Read only.
class TFrmHistorialCambios : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmHistorialCambios(QWidget *parent = nullptr);

    QTableWidget *GrdHistorial() const { return m_grid; }

    // Column order of the list.
    enum Column { ColFecha, ColUsuario, ColOperacion, ColRegistro, ColClave, ColCambios, ColumnCount };
    void AddRow(const QStringList &cells);

private:
    QTableWidget *m_grid;
};

// The window's "Historial de cambios" item: shows the current header's
// history, read through the history provider. A child of the window, named
// "NmPrdefHistory"; the item is "HistorialCambios1" on the window's menu bar.
// The status and audit labels offer the same item: on their context menu and
// on a double-click, where a clerk looks for who changed the record; their
// tooltip says so when they have none of their own.
class TNmPrdefHistory : public QObject
{
    Q_OBJECT

public:
    TNmPrdefHistory(TFrmNmPrdef *window, TDtmNmPrdef *dtm);

    QAction *HistorialCambios1() const { return m_action; }
    // Reads the current header's history and shows it in the dialog.
    void Show();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void offerOn(QLabel *label);
    // Only a stored header has a history to show.
    void updateEnabled();
    // "Fecha Dejación: RV → JC; ..." for the changed columns of a table.
    QString changesText(const QString &table, const QString &json) const;
    SClientDataSet *datasetOf(const QString &table) const;

    TFrmNmPrdef *m_window;
    QPointer<TDtmNmPrdef> m_dtm;
    QAction *m_action;
    SClientDataSet *m_qryNmPrhis;
};
