/*
 * Turns search values typed per field into a condition tree and reopens the dataset under it. A
 * click runs Ejecutar, which shows a TQbeDialog over CriteriaFields; the rows become TQbeCriterion
 * values, BuildCondition turns them into an SExpr, and reopen stores that through
 * ProviderConditions under a part name before closing and opening the dataset. BuildCondition runs
 * first as the dialog's check and again in Aplicar, so bad input is caught while the dialog is
 * still open. Kquery works beside this on the command text, and reopen takes its suffix off again.
 */
#include "tzsdbqbe.h"

#include "core/exceptions.h"
#include "core/sysutils.h"
#include "db/sclientdataset.h"
#include "net/conditionlimits.h"
#include "ui/dialogs.h"
#include "ui/dispatch.h"
#include "providerconditions.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

bool isText(const SField *f)
{
    return f->DataType() == ftString || f->DataType() == ftFixedChar;
}

// LIKE patterns are sent with '\' as their escape character: what the
// clerk types is matched literally, wildcards included.
QString likeLiteral(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        // The escape character needs escaping too: a\b_5% becomes a\\b\_5\%.
        if (c == u'\\' || c == u'%' || c == u'_')
            r += u'\\';
        r += c;
    }
    return r;
}

QVariant typedValue(const SField *f, const QString &typed, bool upper, const QString &dateFormat)
{
    if (isText(f)) {
        const QString s = SysUtils::Trim(typed);
        return upper ? s.toUpper() : s;
    }
    // With a format, the trimmed text must match it: under dd/MM/yyyy, 31/02/2024 gives an invalid
    // QDateTime and throws. Without one, the field's own Coerce does the conversion.
    if (f->DataType() == ftDateTime && !dateFormat.isEmpty()) {
        const QDateTime dt = QDateTime::fromString(SysUtils::Trim(typed), dateFormat);
        if (!dt.isValid())
            throw EConvertError(QCoreApplication::translate("CNmPrdef", "'%1' is not a valid date").arg(typed));
        return dt;
    }
    return f->Coerce(typed);
}

}  // namespace

// ----------------------------------------------------------------- dialog

QList<TQbeOperator> TQbeDialog::OperatorsFor(const SField *f)
{
    // The dialog fills its combo box in this order and maps the chosen index back through the same
    // list. A null field gets the list without the two text operators.
    QList<TQbeOperator> ops = {qoEqual, qoNotEqual, qoLess, qoLessEqual, qoGreater, qoGreaterEqual};
    if (f && isText(f))
        ops << qoContains << qoStartsWith;
    ops << qoIsNull << qoIsNotNull;
    return ops;
}

QString TQbeDialog::OperatorText(TQbeOperator op)
{
    switch (op) {
    case qoEqual:
        return QStringLiteral("=");
    case qoNotEqual:
        return QStringLiteral("<>");
    case qoLess:
        return QStringLiteral("<");
    case qoLessEqual:
        return QStringLiteral("<=");
    case qoGreater:
        return QStringLiteral(">");
    case qoGreaterEqual:
        return QStringLiteral(">=");
    case qoContains:
        return QStringLiteral("contiene");
    case qoStartsWith:
        return QStringLiteral("empieza por");
    case qoIsNull:
        return QStringLiteral("está vacío");
    case qoIsNotNull:
        return QStringLiteral("no está vacío");
    }
    return {};
}

TQbeDialog::TQbeDialog(const QList<SField *> &fields, const QList<TQbeCriterion> &criteria, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Consulta por ejemplo"));
    setObjectName(QStringLiteral("QbeDialog"));
    auto *outer = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("Escriba los valores buscados; los campos vacíos no se tienen en cuenta."),
                            this);
    hint->setWordWrap(true);
    outer->addWidget(hint);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    auto *grid = new QGridLayout(inner);
    grid->setColumnStretch(2, 1);
    int r = 0;
    for (SField *f : fields) {
        Row row;
        row.field = f->FieldName();
        row.ops = OperatorsFor(f);
        auto *label = new QLabel(f->DisplayName(), inner);
        label->setTextFormat(Qt::PlainText);
        row.op = new QComboBox(inner);
        row.op->setObjectName(QStringLiteral("cmbOp_") + f->FieldName());
        for (TQbeOperator op : std::as_const(row.ops))
            row.op->addItem(OperatorText(op));
        row.value = new QLineEdit(inner);
        row.value->setObjectName(QStringLiteral("edtVal_") + f->FieldName());
        label->setBuddy(row.value);
        // There is one row per field, so of several criteria on the same field the last one shows.
        // An operator the row doesn't offer, such as qoContains on a number, has indexOf -1 and
        // falls back to index 0, the equals sign.
        for (const TQbeCriterion &c : criteria) {
            if (c.FieldName.compare(row.field, Qt::CaseInsensitive) == 0) {
                row.op->setCurrentIndex(qMax(0, int(row.ops.indexOf(c.Operator))));
                row.value->setText(c.Value);
            }
        }
        // The operator list is captured by copy because row ends with this pass of the loop. Index
        // -1, no choice, disables the value as the null tests do.
        connect(row.op, &QComboBox::currentIndexChanged, row.value, [value = row.value, ops = row.ops](int i) {
            const bool needsValue = i >= 0 && ops[i] != qoIsNull && ops[i] != qoIsNotNull;
            value->setEnabled(needsValue);
        });
        // The index above was set before the connection existed, so the starting state is worked
        // out here.
        row.value->setEnabled(row.ops[row.op->currentIndex()] != qoIsNull
                              && row.ops[row.op->currentIndex()] != qoIsNotNull);
        grid->addWidget(label, r, 0);
        grid->addWidget(row.op, r, 1);
        grid->addWidget(row.value, r, 2);
        m_rows.append(row);
        ++r;
    }
    // r is now one past the last field row; the stretch there takes the spare height and keeps the
    // rows together at the top.
    grid->setRowStretch(r, 1);
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("&Aceptar"), QDialogButtonBox::AcceptRole);
    QPushButton *clear = buttons->addButton(QStringLiteral("&Limpiar"), QDialogButtonBox::ResetRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("btnAceptar"));
    clear->setObjectName(QStringLiteral("btnLimpiar"));
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    ok->setDefault(true);
    // accept is virtual, so this reaches TQbeDialog::accept and its check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A reset-role button neither accepts nor rejects by itself. m_cleared has to be set before
    // accept, which then skips the check, and it makes Criteria return an empty list.
    connect(clear, &QPushButton::clicked, this, [this] {
        m_cleared = true;
        accept();
    });
    outer->addWidget(buttons);
    if (!m_rows.isEmpty())
        m_rows.first().value->setFocus();
}

void TQbeDialog::accept()
{
    // When Dispatch returns false the dialog stays open with the typed values in place. Without a
    // Validate function it closes directly.
    if (!m_cleared && Validate && !SuiteUi::Dispatch(this, [this] { Validate(Criteria()); }))
        return;
    QDialog::accept();
}

QList<TQbeCriterion> TQbeDialog::Criteria() const
{
    QList<TQbeCriterion> r;
    if (m_cleared)
        return r;
    for (const Row &row : m_rows) {
        const TQbeOperator op = row.ops.value(row.op->currentIndex(), qoEqual);
        const bool needsValue = op != qoIsNull && op != qoIsNotNull;
        // Blank text means no criterion, unless the operator takes no value. Other text is passed
        // on as typed, since typedValue does the trimming.
        if (needsValue && SysUtils::Trim(row.value->text()).isEmpty())
            continue;
        r.append({row.field, op, needsValue ? row.value->text() : QString()});
    }
    return r;
}

// ----------------------------------------------------------------- button

TZSDBQbe::TZSDBQbe(QWidget *parent) : QToolButton(parent)
{
    setText(QStringLiteral("Consulta"));
    setToolTip(QStringLiteral("Consulta por ejemplo"));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { SuiteUi::Dispatch(this, [this] { Ejecutar(); }); });
}

void TZSDBQbe::SetDataset(SClientDataSet *ds)
{
    m_dataSet = ds;
    // The criteria and the text remembered by Kquery belong to the former dataset. A condition
    // already stored for the new one under this part counts as applied, although m_criteria starts
    // empty.
    m_queryText.clear();
    m_criteria.clear();
    m_applied = ds ? ProviderConditions::Get(ds, PartName()) : SExpr();
}

void TZSDBQbe::Kquery(const QString &condicion)
{
    if (!m_dataSet)
        return;
    // Matches a blank text or a constant false test: " WHERE 1=0" and "and 1 = 0" pass, while
    // "WHERE 1=1" throws before the dataset is touched.
    static const QRegularExpression constant(QStringLiteral("^\\s*(?:(?:WHERE|AND)\\s+1\\s*=\\s*0\\s*)?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!constant.match(condicion).hasMatch())
        throw EDatabaseError(QStringLiteral("%1: the condition '%2' is not allowed").arg(objectName(), condicion));
    // A text set since the last call is a new query.
    if (m_queryText.isEmpty() || m_dataSet->CommandText() != m_queryText)
        m_queryBase = m_dataSet->CommandText();
    if (m_dataSet->Active()) {
        m_dataSet->CheckBrowseMode();
        m_dataSet->Close();
    }
    // With the base SELECT * FROM T, " WHERE 1=0" opens SELECT * FROM T WHERE 1=0 and a blank
    // condition opens the base again. The text is appended as given, so the separating space must
    // come with it.
    m_queryText = SysUtils::Trim(condicion).isEmpty() ? m_queryBase : m_queryBase + condicion;
    m_dataSet->SetCommandText(m_queryText);
    m_dataSet->Open();
}

QList<SField *> TZSDBQbe::CriteriaFields() const
{
    QList<SField *> r;
    if (!m_dataSet)
        return r;
    for (SField *f : m_dataSet->Fields()) {
        if (f->Calculated() || !f->Visible() || f->DataType() == ftBlob)
            continue;
        // Excluded names match whatever their case and surrounding spaces.
        const bool excluded = std::any_of(m_excluded.begin(), m_excluded.end(), [&](const QString &x) {
            return x.trimmed().compare(f->FieldName(), Qt::CaseInsensitive) == 0;
        });
        if (!excluded)
            r.append(f);
    }
    return r;
}

// Gives a single term bare, several joined by And, and an empty SExpr when there are none or ds is
// null. A rejected criterion throws, so no partial condition comes out.
SExpr TZSDBQbe::BuildCondition(const SClientDataSet *ds, const QList<TQbeCriterion> &criteria, bool upperCase,
                               const QString &dateFormat)
{
    if (criteria.size() > ConditionLimits::MaxTerms)
        throw EConvertError(QStringLiteral("More than %1 criteria").arg(ConditionLimits::MaxTerms));
    QList<SExpr> terms;
    for (const TQbeCriterion &c : criteria) {
        const SField *f = ds ? ds->FieldByName(c.FieldName) : nullptr;
        if (!f)
            continue;
        // computed on the client: the server's answer has no such column
        if (f->Calculated())
            throw EConvertError(QStringLiteral("'%1' is calculated and cannot be queried").arg(f->DisplayName()));
        if (c.Value.size() > ConditionLimits::MaxLength)
            throw EConvertError(QStringLiteral("The value for '%1' is longer than %2 characters")
                                    .arg(f->DisplayName())
                                    .arg(ConditionLimits::MaxLength));
        const SExpr column = SExpr::column(f->FieldName());
        // The null tests are finished here and go on to the next criterion, before typedValue
        // would try to convert their empty value.
        switch (c.Operator) {
        case qoIsNull:
            terms.append(SExpr{SExpr::IsNull, {}, {}, {column}});
            continue;
        case qoIsNotNull:
            terms.append(SExpr{SExpr::Not, {}, {}, {SExpr{SExpr::IsNull, {}, {}, {column}}}});
            continue;
        default:
            break;
        }
        const QVariant v = typedValue(f, c.Value, upperCase, dateFormat);
        if (c.Operator == qoContains || c.Operator == qoStartsWith) {
            if (!isText(f))
                throw EConvertError(QStringLiteral("'%1' only compares as a whole value").arg(f->DisplayName()));
            // The outer wildcards are added after escaping, so they alone act as such: 50% becomes
            // %50\%% for qoContains and 50\%% for qoStartsWith.
            const QString pattern = (c.Operator == qoContains ? QStringLiteral("%") : QString())
                                    + likeLiteral(v.toString()) + QStringLiteral("%");
            terms.append(SExpr{SExpr::Like, {}, {}, {column, SExpr::literal(pattern)}});
            continue;
        }
        // Indexed by the operator's enum value, so this order must match the enum's six comparison
        // operators. The other four don't get this far.
        static const char *const ops[] = {"=", "<>", "<", "<=", ">", ">="};
        terms.append(SExpr::compare(QLatin1String(ops[c.Operator]), column, SExpr::literal(v)));
    }
    if (terms.isEmpty())
        return {};
    if (terms.size() == 1)
        return terms.first();
    return SExpr{SExpr::And, {}, {}, terms};
}

SExpr TZSDBQbe::Condition() const
{
    return BuildCondition(m_dataSet, m_criteria, m_upper, m_dateFormat);
}

// Sets a condition under a part name of the caller's choice; m_criteria and m_applied stay as they
// are and criteriaChanged is not emitted.
void TZSDBQbe::AplicarParte(const QString &part, const SExpr &condition)
{
    if (!m_dataSet)
        return;
    if (m_dataSet->Active())
        m_dataSet->CheckBrowseMode();
    reopen(part, condition);
}

void TZSDBQbe::reopen(const QString &part, const SExpr &condition)
{
    // Criteria apply to the query itself, not to the empty opening Kquery
    // gave it.
    if (!m_queryText.isEmpty() && m_dataSet->CommandText() == m_queryText && m_queryText != m_queryBase) {
        m_dataSet->SetCommandText(m_queryBase);
        m_queryText = m_queryBase;
    }
    // Kept for going back if the reopening fails. The new condition is stored before the return
    // below, so it is set even when nothing is reopened.
    const SExpr previous = ProviderConditions::Get(m_dataSet, part);
    ProviderConditions::Set(m_dataSet, part, condition);
    // A closed list stays closed: its owner knows why it is.
    if (!m_refrescar || !m_dataSet->Active())
        return;
    try {
        m_dataSet->Close();
        m_dataSet->Open();
    } catch (...) {
        // The former condition goes back first, so that the second opening runs under it. An error
        // from that opening is dropped, and the throw below passes on the first one, which belongs
        // to the new condition.
        ProviderConditions::Set(m_dataSet, part, previous);
        try {
            if (!m_dataSet->Active())
                m_dataSet->Open();
        } catch (...) {
        }
        throw;
    }
}

void TZSDBQbe::Aplicar()
{
    if (!m_dataSet)
        return;
    // Built first, so a value that fails to convert throws before the dataset is touched.
    // m_applied and the signal come after reopen, so a failed opening leaves m_applied on the old
    // condition.
    const SExpr condition = Condition();
    if (m_dataSet->Active())
        m_dataSet->CheckBrowseMode();
    reopen(PartName(), condition);
    m_applied = condition;
    emit criteriaChanged();
}

void TZSDBQbe::Limpiar()
{
    m_criteria.clear();
    if (!m_dataSet)
        return;
    if (m_dataSet->Active())
        m_dataSet->CheckBrowseMode();
    reopen(PartName(), SExpr());
    m_applied = SExpr();
    emit criteriaChanged();
}

void TZSDBQbe::Ejecutar()
{
    if (!m_dataSet)
        return;
    TQbeDialog dialog(CriteriaFields(), m_criteria, window());
    // The result is dropped, as the call is made for the errors it throws. It takes the same
    // settings as Condition, so Aplicar converts the values the same way.
    dialog.Validate = [this](const QList<TQbeCriterion> &criteria) {
        BuildCondition(m_dataSet, criteria, m_upper, m_dateFormat);
    };
    if (Dialogs::Exec(&dialog) != QDialog::Accepted)
        return;
    if (dialog.Cleared()) {
        Limpiar();
        return;
    }
    // If Aplicar throws, the stored condition is still the old one or has been put back by reopen.
    // Restoring the criteria keeps the next dialog in line with it.
    const QList<TQbeCriterion> previous = m_criteria;
    m_criteria = dialog.Criteria();
    try {
        Aplicar();
    } catch (...) {
        m_criteria = previous;
        throw;
    }
}
