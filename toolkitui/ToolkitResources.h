#pragma once

namespace ToolkitUI {

// Registers the toolkit's resource bundle (style sheets and check-box icons). The bundle sits in a
// static library, so nothing registers it unless this runs; repeated calls are harmless.
void initToolkitResources();

} // namespace ToolkitUI
