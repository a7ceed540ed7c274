/*
 * Turns labels into links that tell the clerk the related program and the header's key values.
 * Linking puts this object on the labels as an event filter; a left press then looks up the
 * label's program, finds the dataset and builds the message. Text and keys are read at the press,
 * so the values come from the row current then.
 */
#include "tzinfoayuda.h"

#include "ui/dialogs.h"
#include "ui/dispatch.h"
#include "ui/plaintext.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

TZInfoAyuda::TZInfoAyuda(QObject *parent) : QObject(parent) {}

void TZInfoAyuda::AsignarEventosMouseDown(const QList<QLabel *> &labels, int highIndex, const QVariantList &entries)
{
    // The filter must come off first, or a label dropped from the new list would keep its hand
    // cursor and tooltip. Labels destroyed meanwhile read as null and are skipped.
    for (const auto &link : std::as_const(m_links)) {
        if (link.first) {
            link.first->removeEventFilter(this);
            link.first->unsetCursor();
            link.first->setToolTip(QString());
        }
    }
    m_links.clear();
    for (int i = 0; i <= highIndex && i < labels.size(); ++i) {
        QLabel *label = labels[i];
        // With highIndex 4, three labels and two entries, labels 0 and 1 are linked and label 2 is
        // passed over.
        if (!label || i >= entries.size())
            continue;
        const QString program = entries[i].toString();
        m_links.append({label, program});
        label->installEventFilter(this);
        label->setCursor(Qt::PointingHandCursor);
        label->setToolTip(PlainToolTip(QStringLiteral("Programa relacionado: %1").arg(program)));
    }
}

void TZInfoAyuda::CrearLlavesInformacion(const QString &fieldsLower, const QString &fieldsUpper, QLabel *label)
{
    m_keys = fieldsUpper.split(u';', Qt::SkipEmptyParts);
    // The upper-case list wins; the lower-case one is upper-cased and used when the former yields
    // no keys.
    if (m_keys.isEmpty())
        m_keys = fieldsLower.toUpper().split(u';', Qt::SkipEmptyParts);
    for (QString &k : m_keys)
        k = k.trimmed();
    m_keyLabel = label;
}

QString TZInfoAyuda::ProgramaDe(const QLabel *label) const
{
    for (const auto &link : m_links) {
        if (link.first == label)
            return link.second;
    }
    return {};
}

SClientDataSet *TZInfoAyuda::dataSet(const QLabel *near) const
{
    // A variant holding an object is used directly; otherwise its text is a name to look up,
    // "dtsFrm" when empty.
    TDataSource *src = qobject_cast<TDataSource *>(m_dataSource.value<QObject *>());
    if (!src) {
        const QString name = m_dataSource.toString().isEmpty() ? QStringLiteral("dtsFrm") : m_dataSource.toString();
        src = FindDataSource(near ? static_cast<const QObject *>(near) : this, name);
    }
    return src ? src->DataSet() : nullptr;
}

QString TZInfoAyuda::Texto(const QLabel *label) const
{
    QStringList lines;
    lines << QStringLiteral("%1: programa %2").arg(label ? label->text() : QString(), ProgramaDe(label));
    SClientDataSet *ds = dataSet(label);
    if (ds && ds->Active() && !ds->IsEmpty()) {
        for (const QString &key : m_keys) {
            if (const SField *f = ds->FindField(key))
                lines << QStringLiteral("%1: %2").arg(key, f->AsString());
        }
    }
    return lines.join(u'\n');
}

bool TZInfoAyuda::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto *label = qobject_cast<QLabel *>(watched);
        if (label && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !ProgramaDe(label).isEmpty()) {
            SuiteUi::Dispatch(label, [&] {
                Dialogs::MessageBox(Texto(label), QStringLiteral("Información"), Dialogs::Information, label->window());
            });
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
