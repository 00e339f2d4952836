#pragma once

#include <QString>

struct WebPageText
{
    bool ok = false;
    QString html;
};

// Reads a page from the resources and puts the design-token values of the mode in front of every
// "</head>", so that they override the page's fall-back values from the first paint on.
WebPageText readWebPage(const QString &resourcePath, bool dark);
