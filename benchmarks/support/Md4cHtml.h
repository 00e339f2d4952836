#pragma once

#include <QByteArray>

// md4c's HTML renderer over one UTF-8 markdown document with the given MD_FLAG_* flags.
QByteArray md4cHtml(const QByteArray &markdown, unsigned flags);
