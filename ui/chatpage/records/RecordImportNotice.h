#pragma once

#include "ui/chatpage/records/RecordImport.h"

#include <QString>

// What the person and the log are told after an import that read its file: how many records were
// imported, how many were already in the topic, and whether the file held more than the bound.
struct RecordImportNotice
{
    bool warning = false;
    QString title;
    QString text;
    QString logLine;

    // result.status is Imported; maxRecords is the bound on the records read from one file.
    static RecordImportNotice of(const RecordImport::Result &result, qsizetype maxRecords);
};
