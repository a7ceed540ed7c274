#pragma once

#include "reportformat.h"

#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class IReportDataset;

// A value of an expression. A dataset field is read only when asked for, as
// a value for a display format or as the dataset's own text otherwise.
struct ReportValue
{
    QVariant value;
    const IReportDataset *source = nullptr;
    QString field;

    QVariant get() const;
    QString toText() const;
};

enum class ReportSystemValue { PageNumber, PrintDate, PrintTime };

// What an expression reads while it is evaluated; the engine's run provides it.
class IReportScope
{
public:
    virtual ~IReportScope() = default;
    virtual ReportValue field(const QString &dataset, const QString &field) = 0;
    virtual QVariant variable(const QString &name) = 0;
    virtual QVariant systemValue(ReportSystemValue which) = 0;
    virtual int bandCount(const QString &band) = 0;
};

// One expression of a template, parsed once:
//   Dataset."FIELD"          a field of the dataset's current row
//   Page#, Date, Time        page number, date and time of printing
//   COUNT(BandName)          rows the data band has printed so far
//   Trim(x)                  x without surrounding blanks
//   'text', 12, 1.5          literals
//   a + b, a - b             sum of numbers, or the texts joined
//   any other name           a variable, asked of the variable handler
// Variable names are case-sensitive, function names are not.
class ReportExpression
{
public:
    ReportExpression() = default;

    // Raises Exception naming the expression when it does not parse.
    static ReportExpression parse(const QString &source);

    bool isNull() const { return !m_root; }
    const QString &source() const { return m_source; }
    ReportValue evaluate(IReportScope &scope) const;
    void collectDatasets(QSet<QString> &names) const;

    struct Node;

private:
    std::shared_ptr<const Node> m_root;
    QString m_source;
};

// A text of a template: literal text with expressions in square brackets,
// "NIT: [QryGnEmpre."NIT_EMPR"]".
class ReportText
{
public:
    ReportText() = default;
    static ReportText parse(const QString &text);

    const QString &source() const { return m_source; }
    bool isConstant() const { return m_constant; }
    // Each expression's value goes through the display format when it is of
    // the format's kind; otherwise it prints as its own text.
    QString evaluate(IReportScope &scope, const DisplayFormat &format, const CurrencyFormat &currency) const;
    void collectDatasets(QSet<QString> &names) const;

private:
    struct Part
    {
        QString literal;
        ReportExpression expression;
    };
    std::vector<Part> m_parts;
    QString m_source;
    bool m_constant = true;
};
