#pragma once

#include "reportpage.h"

// Receives the pages of a run one at a time, as each is finished. A sink that
// writes them out and forgets them keeps a long report's memory flat.
class IPageSink
{
public:
    virtual ~IPageSink() = default;
    virtual void addPage(ReportPage &&page) = 0;
    virtual void addOutline(const OutlineEntry &entry) { Q_UNUSED(entry); }
};
