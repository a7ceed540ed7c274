/*
 * Builds the whole preview in the constructor: one pass over the rows makes the tree items and
 * counts them by mark, and those counts then fill the summary and decide whether the accept button
 * is enabled. The row list is not kept, so later changes to it do not show. The dialog loads
 * nothing itself; it only ends accepted or rejected.
 */
#include "vistacarga.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

using NovedadesCarga::Fila;
using NovedadesCarga::Marca;

QString TFrmVistaCarga::TextoMarca(Marca marca)
{
    switch (marca) {
    case Marca::Nueva:
        return u"Nueva"_s;
    case Marca::Igual:
        return u"Ya cargada, igual"_s;
    case Marca::Distinta:
        return u"Ya cargada, con otros valores"_s;
    }
    // Reached only by a value outside the three marks; with no default case, compilers can warn
    // about a mark added later.
    return {};
}

TFrmVistaCarga::TFrmVistaCarga(const QList<Fila> &filas, const QString &concepto, const QString &secuencia,
                               const QString &fechaPago, const QString &valorTotal, QWidget *parent)
    : QDialog(parent), m_lista(new QTreeWidget(this)), m_resumen(new QLabel(this)), m_cargar(nullptr)
{
    setObjectName(u"FrmVistaCarga"_s);
    setWindowTitle(u"Vista previa de carga"_s);
    resize(900, 480);

    // Tree items and the label show their texts as they are: what comes
    // from the database is never read as markup.
    m_lista->setObjectName(u"TrvNovedades"_s);
    m_lista->setHeaderLabels(
        {u"Estado"_s, concepto, secuencia, fechaPago, valorTotal, u"Campo"_s, u"En la proyección"_s, u"A cargar"_s});
    m_lista->setRootIsDecorated(true);
    m_lista->setUniformRowHeights(true);
    m_lista->setSelectionMode(QAbstractItemView::SingleSelection);

    // Each row raises exactly one counter, so the three add up to filas.size(); a mark that is
    // neither Nueva nor Igual counts in distintas.
    int nuevas = 0;
    int iguales = 0;
    int distintas = 0;
    QList<QTreeWidgetItem *> items;
    items.reserve(filas.size());
    for (const Fila &f : filas) {
        auto *item = new QTreeWidgetItem({TextoMarca(f.marca), f.concepto, f.secuencia, f.fechaPago, f.valorTotal});
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        // Passing item as parent attaches the child and gives it an owner, so its pointer is not
        // kept.
        for (const NovedadesCarga::Diferencia &d : f.diferencias)
            new QTreeWidgetItem(item, {{}, {}, {}, {}, {}, d.campo, d.actual, d.nueva});
        items.append(item);
        (f.marca == Marca::Nueva ? nuevas : f.marca == Marca::Igual ? iguales : distintas)++;
    }
    // The items have no parent until this call hands them to the tree, which then deletes them.
    // Expanding comes afterwards because it reaches only items already in the tree.
    m_lista->addTopLevelItems(items);
    m_lista->expandAll();
    m_lista->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_resumen->setObjectName(u"LblResumen"_s);
    m_resumen->setTextFormat(Qt::PlainText);
    m_resumen->setText(
        u"Nuevas: %1. Ya cargadas iguales: %2. Ya cargadas con otros valores: %3."_s.arg(nuevas).arg(iguales).arg(
            distintas));

    auto *buttons = new QDialogButtonBox(this);
    m_cargar = buttons->addButton(u"Cargar nuevas"_s, QDialogButtonBox::AcceptRole);
    m_cargar->setObjectName(u"BtnCargarNuevas"_s);
    // With an empty list or no new row the count is 0, leaving only Cerrar usable.
    m_cargar->setEnabled(nuevas > 0);
    m_cargar->setToolTip(u"Carga las novedades nuevas; las ya cargadas no se tocan"_s);
    QPushButton *cerrar = buttons->addButton(u"Cerrar"_s, QDialogButtonBox::RejectRole);
    cerrar->setObjectName(u"BtnCerrar"_s);
    // Enter goes to Cerrar unless another button has the focus, so loading takes a deliberate
    // choice.
    cerrar->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lista);
    layout->addWidget(m_resumen);
    layout->addWidget(buttons);
}
