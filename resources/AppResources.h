#pragma once

// Registers the application icons (":/Quillmarsh.ico", ":/icons/app_icon.png"). The bundle lives in
// a static library, so it must be registered before the first use; repeated calls are harmless.
void initAppResources();
