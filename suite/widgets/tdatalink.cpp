/*
 * Ties a widget to a data source, given directly or by name, and relays the signals of that
 * source's dataset to the widget. A name waits in m_pendingName until resolve finds it; SetSource,
 * DataSource, DataSet and the owner's polish and show events all try. attach then swaps the source
 * and connectDataSet the dataset, which also happens when the source changes dataset or is
 * destroyed. Const getters may therefore bind and emit signals, hence the mutable fields and
 * casts.
 */
#include "tdatalink.h"

#include "ui/dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

QList<const QObject *> NamedObjectScopes(const QObject *from)
{
    QList<const QObject *> scopes;
    for (const QObject *o = from; o; o = o->parent())
        scopes.append(o);
    if (QCoreApplication *app = QCoreApplication::instance())
        scopes.append(app);
    // Top-level widgets need a QApplication; a plain core application skips them.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *top : QApplication::topLevelWidgets())
            scopes.append(top);
    }
    return scopes;
}

bool ConfirmRecordDelete(QWidget *context)
{
    const Dialogs::Message m{QStringLiteral("Confirmar"), QStringLiteral("¿Desea borrar el registro?"),
                             Dialogs::Question, Dialogs::YesNo};
    // Anything but Yes comes back false, including the No given when there is no screen.
    return Dialogs::Show(m, context) == Dialogs::mrYes;
}

TWidgetDataLink::TWidgetDataLink(QWidget *owner) : QObject(owner), m_owner(owner)
{
    owner->installEventFilter(this);
}

TWidgetDataLink::~TWidgetDataLink()
{
    // Null when the source died first; otherwise it must let go of this link before the link is
    // gone.
    if (m_source)
        m_source->RemoveLink(this);
}

void TWidgetDataLink::SetSource(const QVariant &source)
{
    if (auto *obj = source.value<QObject *>()) {
        // An object of another type casts to null and so unbinds.
        SetDataSource(qobject_cast<TDataSource *>(obj));
        return;
    }
    const QString name = source.toString();
    if (name.isEmpty()) {
        SetDataSource(nullptr);
        return;
    }
    m_pendingName = name;
    resolve();
}

QVariant TWidgetDataLink::Source() const
{
    if (m_source)
        return m_source->objectName();
    return m_pendingName;
}

void TWidgetDataLink::SetDataSource(TDataSource *ds)
{
    // Dropped first, or a later show would replace this source with the one named earlier.
    m_pendingName.clear();
    attach(ds);
}

void TWidgetDataLink::resolve() const
{
    if (m_pendingName.isEmpty())
        return;
    if (TDataSource *ds = FindDataSource(m_owner, m_pendingName)) {
        // Cleared before attaching: attach emits signals, and a listener calling DataSource would
        // otherwise start resolving again.
        const_cast<TWidgetDataLink *>(this)->m_pendingName.clear();
        attach(ds);
    }
}

void TWidgetDataLink::attach(TDataSource *ds) const
{
    auto *self = const_cast<TWidgetDataLink *>(this);
    if (ds == m_source)
        return;
    if (m_source) {
        m_source->RemoveLink(self);
        disconnect(m_source, nullptr, self, nullptr);
    }
    m_source = ds;
    if (ds) {
        ds->AddLink(self);
        connect(ds, &TDataSource::dataSetChanged, self, [self](SClientDataSet *set) { self->connectDataSet(set); });
        // m_source empties itself; the dataset side has to be let go here.
        connect(ds, &QObject::destroyed, self, [self] { self->connectDataSet(nullptr); });
    }
    connectDataSet(ds ? ds->DataSet() : nullptr);
}

void TWidgetDataLink::connectDataSet(SClientDataSet *set) const
{
    auto *self = const_cast<TWidgetDataLink *>(this);
    for (const auto &c : std::as_const(m_dsConnections))
        disconnect(c);
    m_dsConnections.clear();
    m_dataSet = set;
    if (set) {
        auto changed = [self] { emit self->recordChanged(); };
        m_dsConnections << connect(set, &SClientDataSet::dataSetReset, self, changed)
                        << connect(set, &SClientDataSet::currentChanged, self, changed)
                        << connect(set, &SClientDataSet::rowChanged, self,
                                   [self](int index) {
                                       // With row 3 current, a change to row 5 is not passed on.
                                       if (self->m_dataSet && index == self->m_dataSet->CurrentIndex())
                                           emit self->recordChanged();
                                   })
                        << connect(set, &SClientDataSet::fieldWritten, self, &TWidgetDataLink::fieldWritten)
                        << connect(set, &SClientDataSet::stateChanged, self, [self](TDataSetState s) {
                               emit self->stateChanged(s);
                               emit self->recordChanged();
                           });
    }
    // m_dataSet is already the new one, and listeners hear of the switch before they are told to
    // refresh the record.
    emit self->dataSetChanged(set);
    emit self->recordChanged();
}

TDataSource *TWidgetDataLink::DataSource() const
{
    resolve();
    return m_source;
}

SClientDataSet *TWidgetDataLink::DataSet() const
{
    resolve();
    return m_dataSet;
}

void TWidgetDataLink::SetFieldName(const QString &name)
{
    m_fieldName = name;
    emit recordChanged();
}

SField *TWidgetDataLink::Field() const
{
    SClientDataSet *set = DataSet();
    if (!set || m_fieldName.isEmpty())
        return nullptr;
    return set->FindField(m_fieldName);
}

void TWidgetDataLink::UpdateData()
{
    if (onUpdateData)
        onUpdateData();
}

bool TWidgetDataLink::eventFilter(QObject *watched, QEvent *event)
{
    // The source may not exist yet when its name is set, so polish and show try again.
    if (watched == m_owner && (event->type() == QEvent::Show || event->type() == QEvent::Polish))
        resolve();
    // False lets the widget handle the event as usual.
    return false;
}
