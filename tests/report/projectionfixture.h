#pragma once

#include "memorydataset.h"

#include <QDateTime>
#include <QVariantMap>

class ReportEngine;

// The four datasets the projection report reads, in memory: headers whose
// after-scroll rule "re-queries" their two detail lists, and the company.
class ProjectionFixture
{
public:
    struct Header
    {
        double codEmpl = 0;
        QString nroCont;
        QString surnames;
        QString names;
        QString codMdej;
        QString reason;
        QDateTime fecDeja;
        QList<QVariantMap> novelties;  // by field name; the keys are filled in
        QList<QVariantMap> periods;
    };

    ProjectionFixture();

    void addHeader(const Header &header);
    // A novelty or a period with every printed field set, varied by n.
    static QVariantMap novelty(int n);
    static QVariantMap period(int n);
    static QByteArray logo(const char *format = "PNG");

    // Registers the datasets and a variable handler answering gStNomProg and
    // gStCodUsua.
    void bind(ReportEngine &engine);

    MemoryDataset headers;
    MemoryDataset company;
    MemoryDataset novelties;
    MemoryDataset periods;
    QList<int> requeried;  // header rows whose lists were re-queried, in order
    QString userCode = QStringLiteral("ADMIN");

private:
    QList<Header> m_headers;
};
