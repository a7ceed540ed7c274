#include "tzdbedit.h"

#include "ui/dispatch.h"
#include "ui/plaintext.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

namespace {

// Upper- or lower-cases what is typed, as it is typed.
class CaseValidator : public QValidator
{
public:
    CaseValidator(TZDBEdit::TEditCharCase c, QObject *parent) : QValidator(parent), m_case(c) {}
    State validate(QString &input, int &) const override
    {
        input = m_case == TZDBEdit::ecUpperCase ? input.toUpper() : input.toLower();
        return Acceptable;
    }

private:
    TZDBEdit::TEditCharCase m_case;
};

}  // namespace

TZDBEdit::TZDBEdit(QWidget *parent) : QLineEdit(parent), m_link(new TWidgetDataLink(this))
{
    m_link->onUpdateData = [this] { UpdateRecord(); };
    connect(m_link, &TWidgetDataLink::recordChanged, this, [this] {
        SClientDataSet *ds = m_link->DataSet();
        // A cancel, a post or a move ends what was being typed.
        const bool editing = ds && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert);
        if (!editing)
            m_modified = false;
        load();
    });
    // A value written into the field from elsewhere (a pick from a value list,
    // a rule) replaces what was typed and refused: the box must not hold a
    // text that the next Tab would write back over the pick.
    connect(m_link, &TWidgetDataLink::fieldWritten, this, [this](SField *f) {
        if (f != Field() || m_writing)
            return;
        m_modified = false;
        load();
    });
    connect(this, &QLineEdit::textEdited, this, &TZDBEdit::edited);
    connect(this, &QLineEdit::returnPressed, this, [this] { SuiteUi::Dispatch(this, [this] { UpdateRecord(); }); });
}

TZDBEdit::~TZDBEdit() = default;

void TZDBEdit::SetCharCase(TEditCharCase c)
{
    m_charCase = c;
    setValidator(c == ecNormal ? nullptr : new CaseValidator(c, this));
}

void TZDBEdit::SetReadOnly(bool r)
{
    m_readOnly = r;
    applyReadOnly();
}

void TZDBEdit::applyReadOnly()
{
    const SField *f = Field();
    setReadOnly(m_readOnly || (f && (f->ReadOnly() || f->Calculated())));
}

void TZDBEdit::load()
{
    applyReadOnly();
    if (m_modified || m_writing)
        return;
    const SField *f = Field();
    if (f && (f->DataType() == ftString || f->DataType() == ftFixedChar))
        setMaxLength(f->Size());
    m_loading = true;
    setText(f ? f->DisplayText() : QString());
    // a box the clerk only reads is read from its start, however long
    if (!isEnabled() || isReadOnly())
        setCursorPosition(0);
    m_loading = false;
    setModified(false);
}

void TZDBEdit::edited(const QString &)
{
    if (m_loading)
        return;
    SClientDataSet *ds = m_link->DataSet();
    if (!ds || !ds->Active() || !Field()) {
        return;
    }
    // Marked first: the state change of Edit reloads every control that
    // holds nothing typed.
    const bool was = m_modified;
    m_modified = true;
    if (ds->State() == dsBrowse) {
        TDataSource *src = DataSource();
        const bool ok = src && src->AutoEdit() && SuiteUi::Dispatch(this, [&] { ds->Edit(); });
        if (!ok) {
            m_modified = was;
            load();
        }
    }
}

void TZDBEdit::UpdateRecord()
{
    if (!m_modified || m_writing)
        return;
    SField *f = Field();
    if (!f)
        return;
    m_writing = true;
    try {
        f->SetAsString(text());
    } catch (...) {
        m_writing = false;
        throw;
    }
    m_writing = false;
    m_modified = false;
    load();
}

// A box the clerk cannot type into and whose text does not fit shows the
// whole text as its tooltip, as written.
bool TZDBEdit::event(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange && !isEnabled())
        setCursorPosition(0);
    if (e->type() == QEvent::ToolTip && (!isEnabled() || isReadOnly()) && !text().isEmpty()) {
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        const int room = contentsRect().width() - 2 * frame - textMargins().left() - textMargins().right() - 4;
        if (fontMetrics().horizontalAdvance(text()) > room) {
            QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), PlainToolTip(text()), this);
            return true;
        }
    }
    return QLineEdit::event(e);
}

void TZDBEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    // Switching to another program or opening a menu is not leaving the edit.
    if (!m_modified || m_writing || e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason)
        return;
    // The box of a refusal takes the focus itself; the edit gets it back so
    // the clerk can correct what was typed.
    if (!SuiteUi::Dispatch(this, [this] { UpdateRecord(); }))
        QTimer::singleShot(0, this, [this] { setFocus(); });
}

void TZDBEdit::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && m_modified) {
        SClientDataSet *ds = m_link->DataSet();
        // Escape drops what was typed here; the navigator's cancel (or a
        // second Escape) leaves the editing.
        m_modified = false;
        load();
        if (ds && ds->Active() && !ds->Modified())
            SuiteUi::Dispatch(this, [&] { ds->Cancel(); });
        return;
    }
    QLineEdit::keyPressEvent(e);
}
