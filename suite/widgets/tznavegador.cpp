/*
 * Shows a row of buttons that move through and edit a bound dataset, each backed by an action that
 * also carries its keyboard shortcuts. A press or shortcut goes through run, which calls the
 * dataset and then recomputes which actions are enabled; signals from the dataset and an optional
 * master do the same recomputation. Navigators share a registry, because several in one window
 * would claim the same keys. Focus, visibility and data source changes make assignShortcuts pick a
 * single owner per window.
 */
#include "tznavegador.h"

#include "ui/dispatch.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QMetaEnum>
#include <QPointer>
#include <QToolButton>

namespace {

struct ButtonLook
{
    const char16_t *glyph;
    const char16_t *hint;
};

// Glyphs scale with the font, so the bar reads at any DPI.
constexpr ButtonLook kLooks[] = {
    {u"|◀", u"Primero"}, {u"◀", u"Anterior"}, {u"▶", u"Siguiente"}, {u"▶|", u"Último"},  {u"+", u"Insertar"},
    {u"−", u"Borrar"},   {u"✎", u"Editar"},   {u"✔", u"Grabar"},    {u"✖", u"Cancelar"},
};

// Shared by the navigators of the program, in order of creation, which settles ties in
// assignShortcuts. The entries are guarded pointers, so a destroyed navigator reads as null.
QList<QPointer<TZNavegador>> &registry()
{
    static QList<QPointer<TZNavegador>> r;
    return r;
}

// The first key of a list is the one shown in the tooltip. Post has two because Qt tells the main
// Return key from the keypad Enter.
QList<QKeySequence> shortcutsOf(TZNavegador::TNavigateBtn b)
{
    switch (b) {
    case TZNavegador::nbInsert:
        return {QKeySequence(Qt::Key_Insert)};
    case TZNavegador::nbDelete:
        return {QKeySequence(Qt::CTRL | Qt::Key_Delete)};
    case TZNavegador::nbEdit:
        return {QKeySequence(Qt::Key_F2)};
    case TZNavegador::nbPost:
        return {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)};
    case TZNavegador::nbCancel:
        return {QKeySequence(Qt::Key_Escape)};
    default:
        return {};
    }
}

}  // namespace

TZNavegador::TZNavegador(QWidget *parent) : QWidget(parent), m_link(new TWidgetDataLink(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The index serves as enum value, as position in kLooks and as slot in m_actions and
    // m_buttons, so a new button must take the same place in all of them and in the enabled array
    // of updateButtons.
    for (int i = 0; i <= nbCancel; ++i) {
        const auto b = TNavigateBtn(i);
        auto *action = new QAction(QString::fromUtf16(kLooks[i].glyph), this);
        const QList<QKeySequence> keys = shortcutsOf(b);
        QString tip = QString::fromUtf16(kLooks[i].hint);
        if (!keys.isEmpty())
            tip += QStringLiteral(" (%1)").arg(keys.first().toString(QKeySequence::NativeText));
        action->setToolTip(tip);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setObjectName(QString::fromLatin1(QMetaEnum::fromType<TNavigateBtn>().valueToKey(i)));
        connect(action, &QAction::triggered, this, [this, b] { run(b); });
        addAction(action);
        m_actions[i] = action;

        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setAutoRaise(m_flat);
        // A click must not take the focus from the data control, since the focused control's data
        // source decides who owns the shortcuts.
        button->setFocusPolicy(Qt::NoFocus);
        button->setObjectName(action->objectName() + QStringLiteral("Btn"));
        button->setAccessibleName(QString::fromUtf16(kLooks[i].hint));
        layout->addWidget(button);
        m_buttons[i] = button;
    }
    layout->addStretch();

    connect(m_link, &TWidgetDataLink::recordChanged, this, &TZNavegador::updateButtons);
    connect(m_link, &TWidgetDataLink::dataSetChanged, this, [this](SClientDataSet *ds) {
        if (ds) {
            // The same dataset may be announced more than once; the unique connection keeps
            // updateButtons from running several times per signal.
            connect(ds, &SClientDataSet::rowsFetched, this, &TZNavegador::updateButtons, Qt::UniqueConnection);
            connect(ds, &SClientDataSet::rowInserted, this, &TZNavegador::updateButtons, Qt::UniqueConnection);
            connect(ds, &SClientDataSet::rowRemoved, this, &TZNavegador::updateButtons, Qt::UniqueConnection);
        }
        // A new dataset can come with a new data source, which may change the navigator that
        // matches the focused control.
        assignShortcuts(window());
    });

    registry().append(this);
    // Tied to this navigator, so the connection ends with it (and with the
    // module that holds its code).
    if (qApp) {
        connect(qApp, &QApplication::focusChanged, this, [](QWidget *, QWidget *now) {
            if (now)
                assignShortcuts(now->window());
        });
    }
    updateButtons();
}

TZNavegador::~TZNavegador()
{
    registry().removeAll(this);
    registry().removeAll(nullptr);
}

void TZNavegador::SetMaestro(SClientDataSet *maestro)
{
    // Disconnecting by stored handle drops just the master's connections and leaves those the
    // constructor made, even when both concern the same dataset.
    for (const auto &c : std::as_const(m_maestroConnections))
        disconnect(c);
    m_maestroConnections.clear();
    m_maestro = maestro;
    if (maestro) {
        m_maestroConnections << connect(maestro, &SClientDataSet::dataSetReset, this, &TZNavegador::updateButtons)
                             << connect(maestro, &SClientDataSet::currentChanged, this, &TZNavegador::updateButtons)
                             << connect(maestro, &SClientDataSet::rowInserted, this, &TZNavegador::updateButtons)
                             << connect(maestro, &SClientDataSet::rowRemoved, this, &TZNavegador::updateButtons)
                             << connect(maestro, &SClientDataSet::stateChanged, this, &TZNavegador::updateButtons);
    }
    updateButtons();
}

void TZNavegador::SetVisibleButtons(TButtonSets b)
{
    m_visible = b;
    // Button i corresponds to bit i of the set, so button 3 is shown when the flag 8 is present.
    for (int i = 0; i <= nbCancel; ++i)
        m_buttons[i]->setVisible(b.testFlag(TButtonSet(1 << i)));
    updateButtons();
}

void TZNavegador::SetVisibleButtonsProperty(const QVariant &v)
{
    // Accepts a comma-separated string or a list of enum names, or else a number taken as the bit
    // mask. Names with the values 0 and 3 give 1 | 8 = 9; spaces around a name are trimmed and
    // unknown names are ignored.
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QStringList) {
        QStringList names = v.typeId() == QMetaType::QString ? v.toString().split(u',') : v.toStringList();
        const QMetaEnum e = QMetaEnum::fromType<TNavigateBtn>();
        int flags = 0;
        for (const QString &n : names) {
            bool ok = false;
            const int value = e.keyToValue(n.trimmed().toLatin1().constData(), &ok);
            if (ok)
                flags |= 1 << value;
        }
        SetVisibleButtons(TButtonSets(flags));
        return;
    }
    SetVisibleButtons(TButtonSets(v.toInt()));
}

void TZNavegador::SetFlat(bool f)
{
    m_flat = f;
    for (QToolButton *b : m_buttons)
        b->setAutoRaise(f);
}

void TZNavegador::SetPrincipal(bool p)
{
    m_principal = p;
    assignShortcuts(window());
}

bool TZNavegador::ButtonEnabled(TNavigateBtn button) const
{
    return m_actions[button]->isEnabled();
}

void TZNavegador::updateButtons()
{
    SClientDataSet *ds = DataSet();
    const bool active = ds && ds->Active();
    const bool editing = active && (ds->State() == dsEdit || ds->State() == dsInsert);
    const int current = active ? ds->CurrentIndex() : -1;
    const int count = active ? ds->FetchedCount() : 0;
    const bool canPrior = active && current > 0;
    // The last fetched row is not the end while more rows can be read: at index 49 of 50 fetched
    // rows, Next stays enabled until AllFetched is true.
    const bool canNext = active && current >= 0 && (current < count - 1 || !ds->AllFetched());
    // Without a master, inserting depends on the dataset alone; with one, the master must be open
    // and have a row for the new record to belong to.
    const bool hasMaster = !m_maestro || (m_maestro->Active() && !m_maestro->IsEmpty());
    // Listed in the order of the button enum, since the loop below pairs entry i with action i.
    const bool enabled[] = {canPrior,           canPrior, canNext, canNext, active && hasMaster, active && count > 0,
                            active && !editing, editing,  editing};
    for (int i = 0; i <= nbCancel; ++i)
        m_actions[i]->setEnabled(enabled[i]);
}

// BeforeAction runs ahead of the dataset call and of the delete question, and Click follows once
// the call has returned. A declined delete therefore has had BeforeAction but emits no Click. The
// button states are refreshed afterwards in either case.
void TZNavegador::run(TNavigateBtn button)
{
    SuiteUi::Dispatch(this, [&] {
        SClientDataSet *ds = DataSet();
        if (!ds)
            return;
        if (BeforeAction)
            BeforeAction(button);
        switch (button) {
        case nbFirst:
            ds->First();
            break;
        case nbPrior:
            ds->Prior();
            break;
        case nbNext:
            ds->Next();
            break;
        case nbLast:
            ds->Last();
            break;
        case nbInsert:
            ds->Insert();
            break;
        case nbDelete:
            if (m_confirmDelete && !ConfirmRecordDelete(this))
                return;
            ds->Delete();
            break;
        case nbEdit:
            ds->Edit();
            break;
        case nbPost:
            ds->Post();
            break;
        case nbCancel:
            ds->Cancel();
            break;
        }
        emit Click(button);
    });
    updateButtons();
}

// Takes the same path as a press, hooks and delete question included, but run does not look at the
// enabled state; ButtonEnabled tells the caller that.
void TZNavegador::BtnClick(TNavigateBtn button)
{
    run(button);
}

void TZNavegador::giveShortcuts(bool on)
{
    if (on == m_hasShortcuts)
        return;
    m_hasShortcuts = on;
    for (int i = 0; i <= nbCancel; ++i)
        m_actions[i]->setShortcuts(on ? shortcutsOf(TNavigateBtn(i)) : QList<QKeySequence>());
}

// Gives the shortcuts to one navigator of the window and takes them from the rest, because Qt
// treats a key shared by two enabled actions as ambiguous and triggers neither. Preference goes to
// the one bound to the focused control's data source, then to a principal one, then to the first
// created, provided it is visible. With none visible, nobody holds the keys.
void TZNavegador::assignShortcuts(QWidget *window)
{
    if (!window)
        return;
    QList<TZNavegador *> candidates;
    for (const QPointer<TZNavegador> &n : std::as_const(registry())) {
        if (n && n->window() == window)
            candidates.append(n);
    }
    if (candidates.isEmpty())
        return;

    // The data source of the focused control, if it shows one.
    TDataSource *focused = nullptr;
    QWidget *focus = QApplication::focusWidget();
    // Climbs from the focused widget through its parents, because focus often sits in an inner
    // editor, such as a grid cell, whose ancestor knows the data source. Focus in another window
    // counts as none.
    for (QWidget *w = focus && focus->window() == window ? focus : nullptr; w && !focused; w = w->parentWidget()) {
        if (auto *aware = dynamic_cast<IDataAware *>(w); aware && !qobject_cast<TZNavegador *>(w))
            focused = aware->BoundDataSource();
    }
    TZNavegador *owner = nullptr;
    for (TZNavegador *n : std::as_const(candidates)) {
        // Visibility is asked relative to the window, so a navigator qualifies even before the
        // window itself is shown.
        if (focused && n->DataSource() == focused && n->isVisibleTo(window)) {
            owner = n;
            break;
        }
    }
    if (!owner) {
        for (TZNavegador *n : std::as_const(candidates)) {
            if (n->Principal() && n->isVisibleTo(window)) {
                owner = n;
                break;
            }
        }
    }
    if (!owner) {
        for (TZNavegador *n : std::as_const(candidates)) {
            if (n->isVisibleTo(window)) {
                owner = n;
                break;
            }
        }
    }
    for (TZNavegador *n : std::as_const(candidates))
        n->giveShortcuts(n == owner);
}

bool TZNavegador::event(QEvent *e)
{
    const bool r = QWidget::event(e);
    // Showing, hiding or moving to another parent changes the set of candidates, so the owner is
    // chosen again, for instance when a tab page with its own navigator comes to the front.
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        assignShortcuts(window());
        break;
    default:
        break;
    }
    return r;
}
