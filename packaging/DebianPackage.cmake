# The Debian package, made by CPack's DEB generator from the install rules of the project.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmarsh)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Orvelle)
set(CPACK_PACKAGE_CONTACT "${QM_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# quillmarsh_<version>_<arch>.deb; the version has no Debian revision: the project makes its own package.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QM_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[desktop client of an AI chat service, in Chinese
Quillmarsh (岚舟) is a Chinese-language desktop client of an AI chat service.
A person logs in, keeps conversations as topics, asks questions in a
rich-text editor with images, and reads answers that stream in, rendered
from markdown with code highlighting and formulas. It picks a service and
model per topic, and exports and imports records.
.
The conversations and settings are kept in the user's own data folder.]=])

# The libraries come from the binary (dpkg-shlibdeps); what the client loads by name does not show
# there: a CJK font for its Chinese texts, and Qt's own Chinese translation for the standard buttons.
# Either font draws the texts; WenQuanYi also keeps Chinese glyph shapes outside a Chinese locale.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei")

# Built with debug information (scripts/package.sh): CPack moves it into quillmarsh-dbgsym, found by
# the build id, for reading the stack traces of crash reports, and strips the packaged client.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_SOURCE_GENERATOR "")
include(CPack)
