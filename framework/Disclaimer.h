#pragma once

#include <QString>

// The notice that an answer was written by a model.
QString aiDisclaimerText();
// The text trimmed, or the notice when nothing is left.
QString textOrDisclaimer(const QString &text);
