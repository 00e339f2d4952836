#pragma once

#include <QString>

// True when the text starts with a block-level HTML tag.
bool isBlockHtml(const QString &text);
