#pragma once

#include "reportoutput.h"
#include "reportsink.h"

#include <QString>

#include <memory>
#include <vector>

class QIODevice;
class QPrinter;

// A built report kept for the preview: its pages as display lists, and the
// outline of its master rows. It can be saved and opened again in the
// engine's own file format, printed and exported without its data.
class PreparedReport : public IPageSink
{
public:
    QString name;
    QString title;
    std::vector<ReportPage> pages;
    std::vector<OutlineEntry> outline;

    void addPage(ReportPage &&page) override { pages.push_back(std::move(page)); }
    void addOutline(const OutlineEntry &entry) override { outline.push_back(entry); }

    // Raise Exception when the file cannot be written or is not a prepared
    // report of this engine.
    void save(const QString &fileName) const;
    void save(QIODevice &device) const;
    static std::unique_ptr<PreparedReport> load(const QString &fileName);
    static std::unique_ptr<PreparedReport> load(QIODevice &device);

    void exportPdf(const QString &fileName, const PdfSettings &settings = PdfSettings()) const;
    // On the printer as it is set up.
    void print(QPrinter &printer) const;

    // The next text containing what, case-insensitively, after the given
    // place (page, item), or {-1, -1}.
    struct Place
    {
        int page = -1;
        int item = -1;
    };
    Place find(const QString &what) const { return find(what, Place{-1, -1}); }
    Place find(const QString &what, Place after) const;

    static constexpr char FileSuffix[] = "cnmrep";
};
