/*
 * Reads a field of the current row: an unknown name raises even when there is no row, while a
 * position outside the rows or a row too short gives an invalid QVariant.
 */
#include "memorydataset.h"

#include "reportformat.h"

#include "core/exceptions.h"

using namespace Qt::StringLiterals;

QVariant MemoryDataset::value(const QString &field) const
{
    const qsizetype column = m_fields.indexOf(field);
    if (column < 0)
        throw EDatabaseError(u"%1: Field '%2' not found"_s.arg(m_name, field));
    if (m_row < 0 || m_row >= m_rows.size())
        return {};
    return m_rows[m_row].value(column);
}

QString MemoryDataset::displayText(const QString &field) const
{
    return ReportFormat::plainText(value(field));
}
