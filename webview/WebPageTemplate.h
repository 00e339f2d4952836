#pragma once

#include "platform/Result.h"

#include <QString>

// Reads a page from the resources and puts the design-token values of the mode in front of every
// "</head>", so that they override the page's fall-back values from the first paint on. A page that
// cannot be read fails with kind Io.
Platform::Result<QString> readWebPage(const QString &resourcePath, bool dark);
