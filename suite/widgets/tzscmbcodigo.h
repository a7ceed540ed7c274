#pragma once

#include <QComboBox>
#include <QStringList>

// A combo box that keeps a code beside each of its items: the clerk chooses
// by the item's text, the program reads the code.
class TZsCmbCodigo : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE SetCodigos)
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(int DropDownCount READ maxVisibleItems WRITE setMaxVisibleItems)

public:
    explicit TZsCmbCodigo(QWidget *parent = nullptr);

    QStringList &Codigos() { return m_codigos; }
    const QStringList &Codigos() const { return m_codigos; }
    void SetCodigos(const QStringList &c) { m_codigos = c; }
    QStringList Items() const;
    void SetItems(const QStringList &items);

    // Both lists emptied.
    void Limpiar();
    void Agregar(const QString &codigo, const QString &item);
    // The code of the chosen item; empty when none is chosen or it has none.
    QString Codigo() const { return m_codigos.value(currentIndex()); }

private:
    QStringList m_codigos;
};
