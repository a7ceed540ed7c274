#pragma once

#include "novedadescarga.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// "Vista previa de carga": the header's payroll novelties as the load would
// copy them, each marked new, already loaded alike, or already loaded with
// other values (those values side by side beneath it). Accepted through
// "Cargar nuevas", which is offered only when some row is new.
//
// Children: "TrvNovedades" (one top-level item per novelty, its mark in
// column 0, then concept, sequence, payment date and total; the differences
// of a row as its child items: field, stored value and value to load in
// columns 5 to 7), "LblResumen", "BtnCargarNuevas", "BtnCerrar".
class TFrmVistaCarga : public QDialog
{
    Q_OBJECT

public:
    TFrmVistaCarga(const QList<NovedadesCarga::Fila> &filas, const QString &concepto, const QString &secuencia,
                   const QString &fechaPago, const QString &valorTotal, QWidget *parent = nullptr);

    // The mark of a row as the list shows it.
    static QString TextoMarca(NovedadesCarga::Marca marca);

private:
    QTreeWidget *m_lista;
    QLabel *m_resumen;
    QPushButton *m_cargar;
};
