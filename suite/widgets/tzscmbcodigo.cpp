/*
 * Agregar and Limpiar change the codes and the combo's items in step, while SetItems replaces the
 * items alone.
 */
#include "tzscmbcodigo.h"

TZsCmbCodigo::TZsCmbCodigo(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
}

QStringList TZsCmbCodigo::Items() const
{
    QStringList r;
    for (int i = 0; i < count(); ++i)
        r.append(itemText(i));
    return r;
}

void TZsCmbCodigo::SetItems(const QStringList &items)
{
    clear();
    addItems(items);
}

void TZsCmbCodigo::Limpiar()
{
    m_codigos.clear();
    clear();
}

void TZsCmbCodigo::Agregar(const QString &codigo, const QString &item)
{
    // The code goes in first: adding the first item selects it, and a slot on that signal already
    // finds its code.
    m_codigos.append(codigo);
    addItem(item);
}
