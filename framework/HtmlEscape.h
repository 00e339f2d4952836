#pragma once

#include <QString>

// The text with &, < and > written as entities, safe between tags.
QString escapeHtml(const QString &text);
