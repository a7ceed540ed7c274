#pragma once

#include "listexport.h"

#include <QObject>
#include <QPair>
#include <QStringList>

class SClientDataSet;
class TDtmNmPrdef;

// The lists the window exports. The whole company's lists are read by
// datasets of their own, laid out as the data module's (same fields, types
// and labels), whose queries join in the names the window calculates row by
// row, so that a hundred thousand rows cost no lookup each; they are streamed,
// never held. The current header's detail lists are read from the data
// module's datasets as the window holds them.
class TNmPrdefExportLists : public QObject
{
    Q_OBJECT

public:
    // A column by field name and title; an empty title is the field's label.
    using Column = QPair<QString, QString>;

    TNmPrdefExportLists(TDtmNmPrdef *dtm, QObject *parent);

    // The company's headers, novelties and periods, under the conditions the
    // header list was opened with (the current company and the host's filter
    // clause). The novelties and periods are those of the headers listed,
    // each row with the employee and contract it belongs to.
    ExportList CompanyHeaders(const QList<Column> &columns);
    ExportList CompanyNovelties(const QList<Column> &columns);
    ExportList CompanyPeriods(const QList<Column> &columns);

    // The current header's rows, as the detail grids hold them.
    ExportList CurrentNovelties(const QList<Column> &columns);
    ExportList CurrentPeriods(const QList<Column> &columns);

    // The datasets of the company's lists, for what must read them directly.
    SClientDataSet *CompanyHeaderSet() const { return m_headers; }
    SClientDataSet *CompanyNoveltySet() const { return m_novelties; }
    SClientDataSet *CompanyPeriodSet() const { return m_periods; }

private:
    // Sends the header list's conditions, as they stand now, with each
    // dataset's own command.
    void prepare();
    SClientDataSet *likeDataSet(const QString &name, const SClientDataSet *model, const QStringList &sql);
    static QList<ExportColumn> columnsOf(const SClientDataSet *dataSet, const QList<Column> &columns);

    TDtmNmPrdef *m_dtm;
    SClientDataSet *m_headers;
    SClientDataSet *m_novelties;
    SClientDataSet *m_periods;
};

// The same condition over the header's columns renamed with the prefix, as a
// detail list that joins its header in names them.
SExpr PrefixColumns(const SExpr &condition, const QString &prefix);
